/*
 * Loads dashboard stats from the dev server into a DashboardStore and checks what each reply
 * leaves in the counters, the session history and the changed signal. The load tests script a
 * reply, wait for the load and read the store back, apart from the account test, which uses the
 * server's own route. The last two tests start their loads through DashboardPageState, and the
 * range test is a plain table that makes no request. One fixture is started once and reset before
 * each test, so a script must be set after that reset and before the load it should answer.
 */
#include "account/account_fixture.h"
#include "core/access_token.h"
#include "core/api_client.h"
#include "core/async.h"
#include "portal/dashboard_api.h"
#include "portal/dashboard_store.h"
#include "support/await.h"
#include "support/backend_fixture.h"

#include <QSignalSpy>
#include <QTest>

using namespace lumo;
using lumo::test::DevServer;

namespace {

const QString kStatsPath = QStringLiteral("/api/dashboard/stats");

// What a reply leaves behind: none when the load changed nothing.
struct Applied {
    int connectedDevices = 0;
    int activeSessions = 0;
};

} // namespace

Q_DECLARE_METATYPE(std::optional<QByteArray>)
Q_DECLARE_METATYPE(QList<int>)
Q_DECLARE_METATYPE(QList<QPointF>)

class TestDashboardStore final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // If the server does not start, the failed check here makes Qt Test run none of the test
    // functions.
    void initTestCase() { QVERIFY2(m_accounts.start(), qPrintable(m_accounts.backend.server.errorString())); }
    // Qt Test calls this before each data row as well, so every row starts from a reset fixture.
    void init() { m_accounts.reset(); }

    void repliesAppliedOrKept_data();
    void repliesAppliedOrKept();
    void historyKeepsTheLatestTwelve();
    void seriesForRange_data();
    void seriesForRange();
    void backendCountsOnlyForASignedInAccount();
    void refreshCycleLoadsAtOnceAndStopsWhenDisposed();
    void loadInFlightWhenThePageGoesStillLands();

private:
    // Each call gives a store with an empty history. The account client comes from the fixture, so
    // a login made later also applies to a store that was built before it.
    [[nodiscard]] std::shared_ptr<DashboardStore> newStore() const
    {
        return std::make_shared<DashboardStore>(std::make_shared<DashboardApi>(m_accounts.backend.accountClient()));
    }
    // One good reading first, so that a failed reply has something to keep.
    void seed(DashboardStore &store, int devices, int sessions)
    {
        // The script has to be in place before the load starts. Each call adds one reading to the
        // history, which the history test uses to fill it.
        m_accounts.backend.server.script("GET", kStatsPath, 200,
                                         Json{{"connectedDevices", devices}, {"activeSessions", sessions}});
        test::await(store.loadDashboardStats());
    }

    test::AccountFixture m_accounts;
};

void TestDashboardStore::repliesAppliedOrKept_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body"); // raw reply text
    // applied and throws are separate because a load can end in three ways: applied, quietly
    // ignored, or ended by an exception with the old values kept.
    QTest::addColumn<bool>("applied");
    QTest::addColumn<bool>("throws");
    QTest::addColumn<int>("devices");
    QTest::addColumn<int>("sessions");

    QTest::newRow("both counters") << 200 << QByteArray(R"({"connectedDevices":7,"activeSessions":2})") << true << false
                                   << 7 << 2;
    QTest::newRow("extra keys ignored") << 200 << QByteArray(R"({"activeSessions":1,"x":"y","connectedDevices":4})")
                                        << true << false << 4 << 1;
    QTest::newRow("missing active sessions is 0")
        << 200 << QByteArray(R"({"connectedDevices":5})") << true << false << 5 << 0;
    QTest::newRow("null counters are 0") << 200 << QByteArray(R"({"connectedDevices":null,"activeSessions":null})")
                                         << true << false << 0 << 0;
    // 99999999999999 does not fit an int, whose maximum is 2147483647 here, so the counter stops
    // at that maximum instead of wrapping or failing the load.
    QTest::newRow("huge integer clamped")
        << 200 << QByteArray(R"({"connectedDevices":99999999999999,"activeSessions":1})") << true << false
        << std::numeric_limits<int>::max() << 1;
    // A failed refresh keeps the last values.
    QTest::newRow("status 500") << 500 << QByteArray(R"({"connectedDevices":1,"activeSessions":1})") << false << false
                                << 3 << 2;
    // The 3 and 2 expected in the rows that keep their values are the ones seeded by the test
    // body; change both places together.
    QTest::newRow("status 401") << 401 << QByteArray(R"({"message":"no"})") << false << false << 3 << 2;
    QTest::newRow("array body") << 200 << QByteArray("[1,2]") << false << false << 3 << 2;
    QTest::newRow("text body") << 200 << QByteArray("\"stats\"") << false << false << 3 << 2;
    QTest::newRow("empty body") << 200 << QByteArray() << false << false << 3 << 2;
    // A mistyped field fails the load and applies neither counter.
    QTest::newRow("devices as text") << 200 << QByteArray(R"({"connectedDevices":"5","activeSessions":9})") << false
                                     << true << 3 << 2;
    // The device count 9 is valid here, yet 3 stays: both fields must be read before either is
    // stored.
    QTest::newRow("sessions as real") << 200 << QByteArray(R"({"connectedDevices":9,"activeSessions":1.5})") << false
                                      << true << 3 << 2;
}

void TestDashboardStore::repliesAppliedOrKept()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, applied);
    QFETCH(bool, throws);
    QFETCH(int, devices);
    QFETCH(int, sessions);

    const auto store = newStore();
    seed(*store, 3, 2);
    QCOMPARE(store->activeSessionsHistory(), QList<int>{2});

    DevServer::Script script;
    script.path = kStatsPath;
    script.status = status;
    // For the empty body row both the raw body and its content type are left unset.
    if (!body.isEmpty()) {
        script.rawBody = body;
        script.headers.insert("Content-Type", "application/json");
    }
    m_accounts.backend.server.script(script);
    // The spy is attached after seeding, so the change made by the seed is not counted.
    QSignalSpy changed(store.get(), &DashboardStore::changed);
    bool threw = false;
    try {
        test::await(store->loadDashboardStats());
    } catch (const JsonReadError &) {
        threw = true;
    }
    QCOMPARE(threw, throws);
    QCOMPARE(changed.count(), applied ? 1 : 0);
    QCOMPARE(store->connectedDevices(), devices);
    QCOMPARE(store->activeSessions(), sessions);
    // The history length shows a load that changed no value. In the "both counters" row the
    // sessions stay at 2, so only {2, 2} against {2} proves that the reply was applied.
    QCOMPARE(store->activeSessionsHistory(), applied ? (QList<int>{2, sessions}) : QList<int>{2});
}

void TestDashboardStore::historyKeepsTheLatestTwelve()
{
    const auto store = newStore();
    QCOMPARE(store->activeSessions(), 0);
    QVERIFY(store->activeSessionsHistory().isEmpty());
    QList<int> expected;
    for (int reading = 1; reading <= 13; ++reading) {
        seed(*store, 20, reading);
        expected.append(reading);
    }
    // Thirteen readings go in and the oldest falls out, so 2 to 13 remain, oldest first.
    expected.removeFirst();
    QCOMPARE(store->activeSessionsHistory(), expected);
    QCOMPARE(m_accounts.backend.server.requests(kStatsPath).size(), 13);
}

void TestDashboardStore::seriesForRange_data()
{
    QTest::addColumn<QList<int>>("history");
    QTest::addColumn<int>("range");
    QTest::addColumn<QList<QPointF>>("points");

    const QList<int> five{4, 8, 15, 16, 23};
    QList<int> twelve;
    for (int i = 1; i <= 12; ++i) {
        twelve.append(i * 10);
    }
    // With no readings the series is still one point at the origin, not an empty list.
    QTest::newRow("empty history, any range") << QList<int>{} << 4 << QList<QPointF>{{0, 0}};
    // The window is cut from the end and x restarts at 0: of 4, 8, 15, 16, 23 the first reading is
    // dropped and 8 lands at x = 0.
    QTest::newRow("1D takes the last 4") << five << 0 << QList<QPointF>{{0, 8}, {1, 15}, {2, 16}, {3, 23}};
    QTest::newRow("1W with fewer readings takes all")
        << five << 1 << QList<QPointF>{{0, 4}, {1, 8}, {2, 15}, {3, 16}, {4, 23}};
    // Range 2 keeps eight of the twelve readings, so the first four are dropped and the series
    // starts at 50.
    QTest::newRow("1M of twelve") << twelve << 2 << QList<QPointF>{{0, 50}, {1, 60},  {2, 70},  {3, 80},
                                                                   {4, 90}, {5, 100}, {6, 110}, {7, 120}};
    QTest::newRow("1Y of twelve") << twelve << 3 << QList<QPointF>{{0, 30}, {1, 40}, {2, 50},  {3, 60},  {4, 70},
                                                                   {5, 80}, {6, 90}, {7, 100}, {8, 110}, {9, 120}};
    QList<QPointF> all;
    for (int i = 0; i < 12; ++i) {
        all.append(QPointF(i, (i + 1) * 10));
    }
    QTest::newRow("MAX of twelve") << twelve << 4 << all;
    QTest::newRow("unknown index draws up to 12") << twelve << 17 << all;
    QTest::newRow("negative index draws up to 12") << twelve << -1 << all;
}

void TestDashboardStore::seriesForRange()
{
    QFETCH(QList<int>, history);
    QFETCH(int, range);
    QFETCH(QList<QPointF>, points);
    // The namespace is needed: inside this class the bare name finds the test slot, not the
    // function under test.
    QCOMPARE(lumo::seriesForRange(history, range), points);
}

void TestDashboardStore::backendCountsOnlyForASignedInAccount()
{
    // The dev backend's own route, not a script: a guest gets 401, which the store keeps out.
    const auto store = newStore();
    test::await(store->loadDashboardStats());
    QVERIFY(store->activeSessionsHistory().isEmpty());

    m_accounts.createAccount(QStringLiteral("dash@example.com"), QStringLiteral("Dash"), QStringLiteral("Secret123!"));
    const LoginResult login =
        test::await(m_accounts.store->logIn(QStringLiteral("dash@example.com"), QStringLiteral("Secret123!")));
    QVERIFY(login.session.has_value());
    test::await(store->loadDashboardStats());
    // A session count of 0 equals the store's initial value, so the one history entry is what
    // shows that this reply was applied.
    QCOMPARE(store->activeSessionsHistory(), QList<int>{0});
    const auto requests = m_accounts.backend.server.requests(kStatsPath);
    // Both loads reached the server, so the guest's was refused there and not held back by the
    // client. The header is what differs between the two.
    QCOMPARE(requests.size(), 2);
    QVERIFY(!requests[0].headers.contains("authorization"));
    QVERIFY(requests[1].headers.value("authorization").startsWith("Bearer "));
}

void TestDashboardStore::refreshCycleLoadsAtOnceAndStopsWhenDisposed()
{
    const auto store = newStore();
    m_accounts.backend.server.script("GET", kStatsPath, 200, Json{{"connectedDevices", 2}, {"activeSessions", 1}});
    {
        DashboardPageState state(store);
        QVERIFY(!state.isRefreshing());
        state.initDashboardPage();
        QVERIFY(state.isRefreshing());
        // The spy may be attached after the load has started because the reply is delivered by the
        // event loop, which runs inside wait below.
        QSignalSpy changed(store.get(), &DashboardStore::changed);
        QVERIFY(changed.wait(5000));
        state.disposeDashboardPage();
        QVERIFY(!state.isRefreshing());
    }
    QCOMPARE(store->activeSessionsHistory(), QList<int>{1});
}

void TestDashboardStore::loadInFlightWhenThePageGoesStillLands()
{
    const auto store = newStore();
    m_accounts.backend.server.script("GET", kStatsPath, 200, Json{{"connectedDevices", 4}, {"activeSessions", 3}}, 300);
    QSignalSpy changed(store.get(), &DashboardStore::changed);
    {
        // disposeDashboardPage is not called here: the page state simply goes out of scope while
        // its load is under way.
        DashboardPageState state(store);
        state.initDashboardPage();
        // Without this wait the scope could end before the request was sent, and the test would
        // not cover a load in flight.
        QVERIFY(m_accounts.backend.server.waitForRequests(kStatsPath, 1));
    }
    // wait needs a signal that comes after it begins, so the scripted reply must be slow enough
    // not to arrive during waitForRequests.
    QVERIFY(changed.wait(5000));
    QCOMPARE(store->connectedDevices(), 4);
    QCOMPARE(store->activeSessionsHistory(), QList<int>{3});
}

// Nothing here needs a GUI, so a core application with an event loop is enough.
QTEST_GUILESS_MAIN(TestDashboardStore)
#include "tst_dashboard_store.moc"
