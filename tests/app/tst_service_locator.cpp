#include "app/register_services.h"
#include "app/service_locator.h"
#include "core/api_client.h"

#include <QTest>

using namespace lumo;

namespace {

struct Store {
    explicit Store(std::shared_ptr<ApiClient> c) : client(std::move(c)) { }
    std::shared_ptr<ApiClient> client;
};

struct Lookup { };

} // namespace

class TestServiceLocator final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { serviceLocator().reset(); }

    void sharedEntriesAreBuiltLazilyOnce()
    {
        int built = 0;
        ServiceLocator locator;
        locator.registerLazySingleton<ApiClient>([&built] {
            ++built;
            return std::make_shared<ApiClient>();
        });
        locator.registerLazySingleton<Store>([&locator] { return std::make_shared<Store>(locator.get<ApiClient>()); });
        QCOMPARE(built, 0);
        const auto store = locator.get<Store>();
        QCOMPARE(built, 1);
        QCOMPARE(locator.get<Store>(), store);
        QCOMPARE(store->client, locator.get<ApiClient>());
        QCOMPARE(built, 1);
    }

    void factoryEntriesBuildAnewEachTime()
    {
        ServiceLocator locator;
        locator.registerFactory<Lookup>([] { return std::make_shared<Lookup>(); });
        QVERIFY(locator.get<Lookup>() != locator.get<Lookup>());
    }

    void misuseIsAnError()
    {
        ServiceLocator locator;
        QVERIFY_THROWS_EXCEPTION(ServiceLocatorError, (void)locator.get<Lookup>());
        locator.registerFactory<Lookup>([] { return std::make_shared<Lookup>(); });
        QVERIFY_THROWS_EXCEPTION(ServiceLocatorError,
                                 locator.registerFactory<Lookup>([] { return std::make_shared<Lookup>(); }));
    }

    void registerServicesSharesOneHttpClient()
    {
        registerServices();
        QCOMPARE(serviceLocator().registrationOrder().front(), std::type_index(typeid(ApiClient)));
        const auto client = serviceLocator().get<ApiClient>();
        QCOMPARE(serviceLocator().get<ApiClient>(), client);
        // It is a backend client: JSON and the 20 s time-out.
        QCOMPARE(client->timeout(), std::chrono::milliseconds(20000));
        QVERIFY_THROWS_EXCEPTION(ServiceLocatorError, registerServices());
    }
};

QTEST_GUILESS_MAIN(TestServiceLocator)
#include "tst_service_locator.moc"
