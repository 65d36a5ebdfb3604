/*
 * Checks the ad settings in three stages: parsing the settings group into named placements,
 * deciding what a slot shows, and loading the group once for all callers. The parse and decision
 * tables call free functions without a network. The registry tests talk to a local DevServer:
 * asking for a placement or adding a listener starts the load, and the reply is handled while
 * QTRY_VERIFY runs the event loop. describe() turns placements into text so that parsed and loaded
 * results can be compared in the same form.
 */
#include "core/ad_registry.h"
#include "core/api_client.h"
#include "support/test_env.h"
#include "support/backend_fixture.h"

#include <QTcpServer>
#include <QTest>

using namespace lumo;
using lumo::test::DevServer;

namespace {

// Used both to script replies and to count requests, so it has to equal the path the registry asks
// for.
const QString kAdsPath = QStringLiteral("/api/settings/group/ads");

// One line per placement, "name|type|code|imageUrl|linkUrl", in name order.
QStringList describe(const std::map<QString, AdSlotConfig> &placements)
{
    // std::map iterates by key, so expected lists are written alphabetically, whatever order the
    // items arrive in.
    QStringList lines;
    for (const auto &[name, config] : placements) {
        lines.append(
            QStringList{name, config.type, config.code, config.imageUrl, config.linkUrl}.join(QLatin1Char('|')));
    }
    return lines;
}

// Builds an item the way the backend sends it, with the configuration as JSON text inside a
// string. An object is dumped to text first, while a string passes through unchanged, which lets a
// row supply broken JSON.
Json item(const char *key, const Json &value)
{
    return Json{{"key", key}, {"value", value.is_string() ? value : Json(dumpJson(value))}};
}

const Json kBannerValue = {
    {"Type", "banner"}, {"ImageUrl", "https://cdn.example/a.png"}, {"LinkUrl", "https://example.com"}};

} // namespace

class TestAdRegistry final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // If this check fails, Qt Test skips the test functions, so a server that did not start gives
    // one clear failure instead of many.
    void initTestCase() { QVERIFY2(m_backend.start(), qPrintable(m_backend.server.errorString())); }

    // Qt Test calls this before each data row too, so scripts and request counts from one row do
    // not reach the next.
    void init() { m_backend.reset(); }

    void parsesGroup_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("placements");
        // An error does not imply an empty result: a row may expect placements and a failure
        // together.
        QTest::addColumn<bool>("fails");

        const auto row = [](const char *name, const Json &body, QStringList placements, bool fails = false) {
            QTest::newRow(name) << QByteArray::fromStdString(dumpJson(body)) << placements << fails;
        };

        row("banner with image and link", Json::array({item("ads.viewer_top", kBannerValue)}),
            {QStringLiteral("viewer_top|banner||https://cdn.example/a.png|https://example.com")});
        // Member names must match in exact case. viewer_top loses both texts, while host_top keeps
        // "Type" and loses just "imageurl". It is sent second but expected first because of the
        // name order.
        row("lower-case member names give empty texts",
            Json::array({item("ads.viewer_top", Json{{"type", "banner"}, {"imageUrl", "https://cdn.example/a.png"}}),
                         item("ads.host_top", Json{{"Type", "banner"}, {"imageurl", "https://cdn.example/a.png"}})}),
            {QStringLiteral("host_top|banner|||"), QStringLiteral("viewer_top||||")});
        row("adsense keeps its code",
            Json::array({item("ads.host_bottom", Json{{"Type", "adsense"}, {"Code", "<ins>"}})}),
            {QStringLiteral("host_bottom|adsense|<ins>||")});
        // Null and the list under LinkUrl both read as empty, whereas 7 and true become "7" and
        // "true".
        row("null members read as empty, scalars as text",
            Json::array({item("ads.a", Json{{"Type", nullptr}, {"Code", 7}, {"ImageUrl", true}, {"LinkUrl", {1}}})}),
            {QStringLiteral("a||7|true|")});
        // The key must begin with exactly "ads."; even a leading space makes the item drop out.
        row("prefix in capitals or missing is ignored",
            Json::array({item("ADS.host_top", kBannerValue), item("host_top", kBannerValue),
                         item(" ads.host_top", kBannerValue)}),
            {});
        row("capitalised item members are ignored",
            Json::array({Json{{"Key", "ads.host_top"}, {"Value", dumpJson(kBannerValue)}}}), {});
        row("key that is not text is ignored", Json::array({Json{{"key", 5}, {"value", dumpJson(kBannerValue)}}}), {});
        // A broken value costs only its own details: the name "a" is still registered with empty
        // texts, and "b" after it is read normally.
        row("value that is not JSON gives an empty configuration",
            Json::array({item("ads.a", Json("{Type: banner")), item("ads.b", kBannerValue)}),
            {QStringLiteral("a||||"), QStringLiteral("b|banner||https://cdn.example/a.png|https://example.com")});
        // These texts parse, but a list or a string has no members to take the four texts from.
        row("value that is JSON but not an object gives an empty configuration",
            Json::array({item("ads.list", Json("[1]")), item("ads.text", Json("\"banner\""))}),
            {QStringLiteral("list||||"), QStringLiteral("text||||")});
        // Built without item() so that the value stays an object. Its members look right, yet they
        // are not used because the value has to be text.
        row("value that is an object rather than its text gives an empty configuration",
            Json::array({Json{{"key", "ads.a"}, {"value", kBannerValue}}}), {QStringLiteral("a||||")});
        row("value absent or null gives an empty configuration",
            Json::array({Json{{"key", "ads.a"}}, Json{{"key", "ads.b"}, {"value", nullptr}}}),
            {QStringLiteral("a||||"), QStringLiteral("b||||")});
        // The later item replaces the earlier one as a whole. Nothing is merged, so the first
        // item's image and link are gone.
        row("later item wins",
            Json::array({item("ads.a", kBannerValue), item("ads.a", Json{{"Type", "adsense"}, {"Code", "x"}})}),
            {QStringLiteral("a|adsense|x||")});
        // The number 3 ends the read with an error. "a" came before it and is kept; "b" came after
        // it and is not reached.
        row("item that is not an object stops the read, earlier ones stay",
            Json::array({item("ads.a", kBannerValue), Json(3), item("ads.b", kBannerValue)}),
            {QStringLiteral("a|banner||https://cdn.example/a.png|https://example.com")}, true);
        // A single item without the surrounding list is an error, not a list of one.
        row("body that is an object fails", Json{{"key", "ads.a"}, {"value", dumpJson(kBannerValue)}}, {}, true);
        row("body that is text fails", Json("<html>"), {}, true);
        // No placements and no error: an empty group is a valid answer, unlike the two bodies
        // above.
        row("empty list is fine", Json::array(), {});
    }

    void parsesGroup()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, placements);
        QFETCH(bool, fails);

        const AdGroupParse parsed = parseAdGroup(Json::parse(body.toStdString()));
        // Placements are compared in failing rows too, which is what checks that a partial result
        // survives an error.
        QCOMPARE(describe(parsed.placements), placements);
        QCOMPARE(parsed.error.has_value(), fails);
    }

    void decidesView_data()
    {
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<QStringList>("config"); // type, code, imageUrl, linkUrl
        QTest::addColumn<AdSlotView>("view");

        const QStringList banner{QStringLiteral("banner"), {}, QStringLiteral("https://cdn.example/a.png"), {}};
        const QStringList empty{{}, {}, {}, {}};
        // Being logged in decides first: not even space is reserved while the load is running.
        QTest::newRow("logged in while loading") << true << false << empty << AdSlotView::nothing;
        QTest::newRow("logged in with a banner") << true << true << banner << AdSlotView::nothing;
        QTest::newRow("guest while loading") << false << false << empty << AdSlotView::reserved;
        // For a guest the running load outranks the configuration, so a banner that is already
        // known still shows as reserved.
        QTest::newRow("guest while loading, banner known") << false << false << banner << AdSlotView::reserved;
        QTest::newRow("guest, banner") << false << true << banner << AdSlotView::banner;
        QTest::newRow("guest, not configured") << false << true << empty << AdSlotView::nothing;
        // The remaining rows each break one condition. A guest sees a banner only when loading is
        // over, the type is exactly "banner" and there is an image; a link or a code does not make
        // up for a missing one.
        QTest::newRow("guest, only a link")
            << false << true << QStringList{{}, {}, {}, QStringLiteral("https://example.com")} << AdSlotView::nothing;
        QTest::newRow("guest, banner without image")
            << false << true << QStringList{QStringLiteral("banner"), {}, {}, QStringLiteral("https://example.com")}
            << AdSlotView::nothing;
        QTest::newRow("guest, adsense with code")
            << false << true << QStringList{QStringLiteral("adsense"), QStringLiteral("<ins>"), {}, {}}
            << AdSlotView::nothing;
        QTest::newRow("guest, adsense without code but with image")
            << false << true
            << QStringList{QStringLiteral("adsense"), {}, QStringLiteral("https://cdn.example/a.png"), {}}
            << AdSlotView::nothing;
        QTest::newRow("guest, type in other case")
            << false << true
            << QStringList{QStringLiteral("Banner"), {}, QStringLiteral("https://cdn.example/a.png"), {}}
            << AdSlotView::nothing;
    }

    void decidesView()
    {
        QFETCH(bool, loggedIn);
        QFETCH(bool, loaded);
        QFETCH(QStringList, config);
        QFETCH(AdSlotView, view);

        // The positions are type, code, imageUrl, linkUrl, so each row's list needs four entries,
        // empty ones included.
        QCOMPARE(decideAdSlot(loggedIn, loaded, AdSlotConfig{config[0], config[1], config[2], config[3]}), view);
    }

    // Whatever the reply, the load ends loaded with the listeners run once, so no slot stays reserved.
    void loadEndsLoadedAndNotifiesOnce_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body"); // JSON; empty: the dev backend's own sample group
        QTest::addColumn<QStringList>("placements");

        // Nothing is scripted for this row, so the server answers with its own sample, a banner
        // without image or link.
        QTest::newRow("dev backend sample") << 200 << QByteArray() << QStringList{QStringLiteral("host_top|banner|||")};
        QTest::newRow("scripted banner")
            << 200 << QByteArray::fromStdString(dumpJson(Json::array({item("ads.viewer_top", kBannerValue)})))
            << QStringList{QStringLiteral("viewer_top|banner||https://cdn.example/a.png|https://example.com")};
        // A failed reply still counts as loaded, just with no placements, so guests' slots
        // collapse instead of waiting.
        QTest::newRow("error reply") << 500 << QByteArray(R"({"message":"down"})") << QStringList{};
        QTest::newRow("body not a list") << 200 << QByteArray(R"({"ads.host_top":"{}"})") << QStringList{};
        // The null element stops the parse, but "a" was read before it and reaches the registry.
        QTest::newRow("broken element keeps earlier placements")
            << 200
            << QByteArray::fromStdString(dumpJson(Json::array({item("ads.a", Json{{"Type", "x"}}), Json(nullptr)})))
            << QStringList{QStringLiteral("a|x|||")};
    }

    void loadEndsLoadedAndNotifiesOnce()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QStringList, placements);

        if (!body.isEmpty()) {
            // Must be in place before the listener is added below, since that starts the request.
            m_backend.server.script("GET", kAdsPath, status, Json::parse(body.toStdString()));
        }
        AdRegistry registry(m_backend.accountClient(), m_backend.config.token);
        QObject listener;
        int runs = 0;
        // Records what a listener sees from inside its call: the loaded state has to be set before
        // listeners run, or a slot would redraw itself as still loading.
        bool loadedWhenRun = false;
        registry.addAdListener(&listener, [&] {
            ++runs;
            loadedWhenRun = registry.loaded();
        });
        // The load is already under way when addAdListener() returns, but its reply cannot be
        // handled until the event loop runs.
        QVERIFY(registry.loading());
        QVERIFY(!registry.loaded());

        // Keeps processing events until the condition holds or the macro's timeout passes.
        QTRY_VERIFY(registry.loaded());
        QCOMPARE(runs, 1);
        QVERIFY(loadedWhenRun);
        QVERIFY(!registry.loading());
        QCOMPARE(describe(registry.placements()), placements);

        // A slot built later finds the registry loaded and starts nothing.
        QObject later;
        registry.addAdListener(&later, [] {});
        (void)registry.adConfigFor(QStringLiteral("host_top"));
        // A second load would show up here at once, and as a second request in the count below.
        QVERIFY(!registry.loading());
        QCOMPARE(m_backend.server.requests(kAdsPath).size(), 1);
    }

    void unreachableServerMeansNoAdsForGood()
    {
        const quint16 closedPort = test::closedLoopbackPort();
        // A zero port means that no closed one was found, and the test would prove nothing.
        QVERIFY(closedPort != 0);
        // The registry shares this client, so changing the address later also affects what the
        // registry would send.
        const std::shared_ptr<ApiClient> client = m_backend.accountClient();
        client->setBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(closedPort));

        AdRegistry registry(client, m_backend.config.token);
        QObject listener;
        int runs = 0;
        registry.addAdListener(&listener, [&] { ++runs; });
        // A refused connection finishes the load just as an error reply does.
        QTRY_VERIFY(registry.loaded());
        QCOMPARE(runs, 1);
        QVERIFY(registry.placements().empty());

        // The server is back: still no second load, whoever asks.
        client->setBaseUrl(m_backend.server.baseUrl());
        QObject second;
        registry.addAdListener(&second, [] {});
        QVERIFY(registry.adConfigFor(QStringLiteral("host_top")).isEmpty());
        QVERIFY(!registry.loading());
        // The one attempt went to the closed port, so a single request here would already be a
        // second load.
        QCOMPARE(m_backend.server.requests(kAdsPath).size(), 0);
        QCOMPARE(runs, 1);
    }

    void concurrentCallersShareOneLoad()
    {
        // The delay of 300 ms keeps the load in flight while the four calls below arrive.
        m_backend.server.script("GET", kAdsPath, 200, Json::array({item("ads.host_top", kBannerValue)}), 300);
        AdRegistry registry(m_backend.accountClient(), m_backend.config.token);

        // Returns an empty configuration at once instead of waiting for the reply, and starts the
        // load on the way.
        QVERIFY(registry.adConfigFor(QStringLiteral("host_top")).isEmpty());
        QVERIFY(registry.loading());
        QVERIFY(registry.adConfigFor(QStringLiteral("host_bottom")).isEmpty());
        QObject first;
        QObject second;
        registry.addAdListener(&first, [] {});
        registry.addAdListener(&second, [] {});
        QVERIFY(m_backend.server.waitForRequests(kAdsPath, 1));

        QTRY_VERIFY(registry.loaded());
        // The same question that got an empty answer during the load now gets the loaded one.
        QCOMPARE(registry.adConfigFor(QStringLiteral("host_top")).type, QStringLiteral("banner"));
        QCOMPARE(m_backend.server.requests(kAdsPath).size(), 1);
    }

    void listenersRunInOrderUntilRemovedOrDestroyed()
    {
        // The reply is held back for 200 ms so that the list of listeners can be changed before it
        // is run.
        m_backend.server.script("GET", kAdsPath, 200, Json::array(), 200);
        AdRegistry registry(m_backend.accountClient(), m_backend.config.token);
        QStringList runs;
        QObject a;
        QObject b;
        QObject c;
        // Lives on the heap so that it can be destroyed before the reply comes; the others last
        // until the test ends.
        auto d = std::make_unique<QObject>();
        registry.addAdListener(&a, [&] { runs.append(QStringLiteral("a")); });
        registry.addAdListener(&b, [&] { runs.append(QStringLiteral("b")); });
        registry.addAdListener(&c, [&] { runs.append(QStringLiteral("c")); });
        registry.addAdListener(d.get(), [&] { runs.append(QStringLiteral("d")); });
        // Adding again replaces the action instead of running it twice.
        registry.addAdListener(&a, [&] { runs.append(QStringLiteral("a2")); });
        registry.removeAdListener(&b);
        d.reset();
        // Four were added: b was removed by hand and d left by being destroyed, without a call to
        // removeAdListener().
        QCOMPARE(registry.listenerCount(), 2);

        QTRY_VERIFY(registry.loaded());
        // Adding "a" again also moved it to the end, so "c" now runs first.
        QCOMPARE(runs, (QStringList{QStringLiteral("c"), QStringLiteral("a2")}));
        QCOMPARE(m_backend.server.requests(kAdsPath).size(), 1);
    }

private:
    // One server for the whole class; its client and token are what the registries are built from.
    test::BackendFixture m_backend;
};

QTEST_GUILESS_MAIN(TestAdRegistry)
#include "tst_ad_registry.moc"
