#include "core/async.h"
#include "support/await.h"

#include <QTest>
#include <QTimer>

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
    throw std::logic_error("early failure");
    co_return;
}

} // namespace

class TestAsync final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_errors.clear();
        setUncaughtErrorHandler([this](const QString &error, const QString &) { m_errors.append(error); });
    }

    void cleanup() { setUncaughtErrorHandler({}); }

    void spawnedTaskFailureReachesTheHandler()
    {
        bool reachedAwait = false;
        spawn(throwAfterAwait(&reachedAwait));
        QVERIFY(reachedAwait); // started eagerly, before spawn returned
        QVERIFY(m_errors.isEmpty());
        QTRY_COMPARE(m_errors, QStringList{QStringLiteral("late failure")});
    }

    void failureBeforeTheFirstAwaitIsCaughtToo()
    {
        spawn(throwAtOnce());
        QCOMPARE(m_errors, QStringList{QStringLiteral("early failure")});
    }

    void spawnedTaskRunsToTheEndWithoutAnOwner()
    {
        bool finished = false;
        spawn([](bool *done) -> QCoro::Task<> {
            co_await QCoro::sleepFor(10ms);
            *done = true;
        }(&finished));
        QTRY_VERIFY(finished);
        QVERIFY(m_errors.isEmpty());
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
        QCOMPARE(test::await(awaitAtMost(std::move(task), std::chrono::milliseconds(limitMs))), inTime);
        QCOMPARE(finished, inTime);
        QTRY_VERIFY(finished); // the slow one still runs to its end
        QVERIFY(m_errors.isEmpty());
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
    QStringList m_errors;
};

QTEST_GUILESS_MAIN(TestAsync)
#include "tst_async.moc"
