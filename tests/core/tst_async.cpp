/*
 * Runs coroutines through spawn, awaitAtMost and Liveness and checks where failures go and when
 * tasks end. The two throwing helpers fail after and before their first suspension, and both
 * messages must arrive in errors(). That list comes from a collector that init() creates anew and
 * cleanup() destroys, so one test's failure cannot satisfy another. Checks that depend on a timer
 * use the QTRY macros, which run the event loop while they wait.
 */
#include "core/async.h"
#include "support/await.h"
#include "support/uncaught_errors.h"

#include <QTest>
#include <QTimer>

#include <optional>

#include <qcoro/qcorotimer.h>

using namespace lumo;
using namespace std::chrono_literals;

namespace {

QCoro::Task<> throwAfterAwait(bool *reachedAwait)
{
    *reachedAwait = true;
    co_await QCoro::sleepFor(10ms);
    throw std::runtime_error("late failure");
}

QCoro::Task<> throwAtOnce()
{
    // The co_return below is never reached, but it makes this a coroutine: the exception ends up
    // in the task instead of leaving the call itself.
    throw std::logic_error("early failure");
    co_return;
}

} // namespace

class TestAsync final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { m_uncaught.emplace(); }

    void cleanup() { m_uncaught.reset(); }

    void spawnedTaskFailureReachesTheHandler()
    {
        bool reachedAwait = false;
        spawn(throwAfterAwait(&reachedAwait));
        QVERIFY(reachedAwait); // started eagerly, before spawn returned
        QVERIFY(errors().isEmpty());
        QTRY_COMPARE(errors(), QStringList{QStringLiteral("late failure")});
    }

    void failureBeforeTheFirstAwaitIsCaughtToo()
    {
        spawn(throwAtOnce());
        QCOMPARE(errors(), QStringList{QStringLiteral("early failure")});
    }

    void spawnedTaskRunsToTheEndWithoutAnOwner()
    {
        bool finished = false;
        // The flag goes in as a parameter, not a capture: parameters are kept in the coroutine
        // frame, while the temporary lambda is gone when the task resumes.
        spawn([](bool *done) -> QCoro::Task<> {
            co_await QCoro::sleepFor(10ms);
            *done = true;
        }(&finished));
        QTRY_VERIFY(finished);
        QVERIFY(errors().isEmpty());
    }

    void awaitAtMostStopsWaitingButNotTheTask_data()
    {
        QTest::addColumn<int>("taskMs");
        QTest::addColumn<int>("limitMs");
        QTest::addColumn<bool>("inTime");
        QTest::newRow("finishes at once") << 0 << 50 << true;
        QTest::newRow("finishes in time") << 10 << 2000 << true;
        QTest::newRow("too slow") << 400 << 20 << false;
    }

    void awaitAtMostStopsWaitingButNotTheTask()
    {
        QFETCH(int, taskMs);
        QFETCH(int, limitMs);
        QFETCH(bool, inTime);
        bool finished = false;
        auto task = [](int ms, bool *done) -> QCoro::Task<> {
            if (ms > 0) {
                co_await QCoro::sleepFor(std::chrono::milliseconds(ms));
            }
            *done = true;
        }(taskMs, &finished);
        // In the slow row the limit of 20 ms passes long before the 400 ms task ends, so the
        // result and the flag are both false here.
        QCOMPARE(test::await(awaitAtMost(std::move(task), std::chrono::milliseconds(limitMs))), inTime);
        QCOMPARE(finished, inTime);
        QTRY_VERIFY(finished); // the slow one still runs to its end
        QVERIFY(errors().isEmpty());
    }

    void livenessTokensDieWithTheirOwnerOrOnInvalidate()
    {
        auto owner = std::make_unique<Liveness>();
        const auto before = owner->token();
        QVERIFY(before);
        owner->invalidate();
        QVERIFY(!before);
        const auto after = owner->token();
        QVERIFY(after);
        owner.reset();
        QVERIFY(!after);
    }

private:
    [[nodiscard]] const QStringList &errors() const { return m_uncaught->errors(); }

    std::optional<test::UncaughtErrors> m_uncaught;
};

QTEST_GUILESS_MAIN(TestAsync)
#include "tst_async.moc"
