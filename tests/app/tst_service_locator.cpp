/*
 * Pins down how ServiceLocator hands out services. A builder registered with registerLazySingleton
 * runs at the first get() and its result is shared from then on, while one registered with
 * registerFactory runs for each get(). The last test runs the real registration functions on an
 * empty locator and checks that they agree on one ApiClient and one network manager. Each test
 * makes its own locator, so no registration carries over.
 */
#include "app/register_services.h"
#include "app/service_locator.h"
#include "core/api_client.h"

#include <QNetworkAccessManager>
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
    void sharedEntriesAreBuiltLazilyOnce()
    {
        // The counter and the network manager are declared before the locator, so they outlive it
        // and the builder that captures them by reference.
        int built = 0;
        QNetworkAccessManager network;
        ServiceLocator locator;
        locator.registerLazySingleton<ApiClient>([&built, &network] {
            ++built;
            return std::make_shared<ApiClient>(network);
        });
        // This builder asks the locator for its client only when it runs, so one get<Store>()
        // takes the count from 0 to 1.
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
        // Both results live until the whole expression ends, so the second object can't reuse the
        // first one's address.
        QVERIFY(locator.get<Lookup>() != locator.get<Lookup>());
    }

    void misuseIsAnError()
    {
        ServiceLocator locator;
        QVERIFY_THROWS_EXCEPTION(ServiceLocatorError, (void)locator.get<Lookup>());
        locator.registerFactory<Lookup>([] { return std::make_shared<Lookup>(); });
        // The type already has its entry from the line above; a second registration must throw,
        // not replace it.
        QVERIFY_THROWS_EXCEPTION(ServiceLocatorError,
                                 locator.registerFactory<Lookup>([] { return std::make_shared<Lookup>(); }));
    }

    void registerServicesSharesOneHttpClient()
    {
        ServiceLocator locator;
        registerNetworkServices(locator);
        registerServices(locator);
        // Positions 0 and 1 hold because the network services are registered first.
        const std::vector<std::type_index> &order = locator.registrationOrder();
        QCOMPARE(order.at(0), std::type_index(typeid(QNetworkAccessManager)));
        QCOMPARE(order.at(1), std::type_index(typeid(ApiClient)));
        const auto client = locator.get<ApiClient>();
        QCOMPARE(locator.get<ApiClient>(), client);
        // It is a backend client (JSON and the 20 s time-out) on the one manager of the process.
        QCOMPARE(client->timeout(), std::chrono::milliseconds(20000));
        QCOMPARE(client->network(), locator.get<QNetworkAccessManager>().get());
        QVERIFY_THROWS_EXCEPTION(ServiceLocatorError, registerNetworkServices(locator));
        QVERIFY_THROWS_EXCEPTION(ServiceLocatorError, registerServices(locator));
    }
};

QTEST_GUILESS_MAIN(TestServiceLocator)
#include "tst_service_locator.moc"
