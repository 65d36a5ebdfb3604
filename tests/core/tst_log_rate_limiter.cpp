/*
 * Feeds timed log events to a LogRateLimiter and compares the complete list of results with the
 * expected one. Each table row gets a fresh limiter and a clock the test sets by hand, so
 * ten-second intervals pass without waiting. The text of each line carries the index of its event,
 * which shows exactly which events were let through.
 */
#include "core/log_rate_limiter.h"

#include <QTest>

#include <chrono>

using lumo::LogRateLimiter;

class TestLogRateLimiter final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void linesPerKind_data()
    {
        QTest::addColumn<int>("burst");
        QTest::addColumn<QStringList>("events"); // "<ms> <kind>": one line of that kind at that time
        QTest::addColumn<QStringList>("expected"); // what is logged for each event; "-" when nothing

        QTest::newRow("a burst is logged whole")
            << 3 << QStringList{"0 a", "1 a", "2 a"} << QStringList{"a0", "a1", "a2"};
        QTest::newRow("past the burst nothing until the interval ends")
            << 2 << QStringList{"0 a", "1 a", "2 a", "3 a", "9999 a"} << QStringList{"a0", "a1", "-", "-", "-"};
        // Events 2 and 3 exceed the burst of 2. Event 4, exactly 10000 ms after the first, is let
        // through and reports those 2; event 5 uses up the new burst and carries no count.
        QTest::newRow("the next line after the interval counts what was held back")
            << 2 << QStringList{"0 a", "1 a", "2 a", "3 a", "10000 a", "10001 a"}
            << QStringList{"a0", "a1", "-", "-", "a4 (2 more like this not logged)", "a5"};
        // The count starts over once reported: event 4 says 1 for event 3 alone, not 2.
        QTest::newRow("a new interval starts a new burst")
            << 1 << QStringList{"0 a", "5 a", "10005 a", "10006 a", "20005 a"}
            << QStringList{"a0", "-", "a2 (1 more like this not logged)", "-", "a4 (1 more like this not logged)"};
        QTest::newRow("nothing held back: no count") << 1 << QStringList{"0 a", "10000 a"} << QStringList{"a0", "a1"};
        QTest::newRow("kinds are counted apart")
            << 1 << QStringList{"0 a", "1 b", "2 a", "3 b", "4 c"} << QStringList{"a0", "b1", "-", "-", "c4"};
        QTest::newRow("a flood of one kind leaves others alone")
            << 2 << QStringList{"0 a", "0 a", "0 a", "0 a", "0 a", "1 b", "2 b"}
            << QStringList{"a0", "a1", "-", "-", "-", "b5", "b6"};
    }

    void linesPerKind()
    {
        QFETCH(int, burst);
        QFETCH(QStringList, events);
        QFETCH(QStringList, expected);

        // The limiter's clock lambda holds a reference to this variable, so it has to outlive the
        // limiter.
        std::chrono::steady_clock::time_point now{};
        LogRateLimiter limiter(burst, std::chrono::milliseconds(10000), [&now] { return now; });
        QStringList logged;
        for (int i = 0; i < events.size(); ++i) {
            const QStringList parts = events.at(i).split(u' ');
            now = std::chrono::steady_clock::time_point{} + std::chrono::milliseconds(parts.at(0).toInt());
            const QString &kind = parts.at(1);
            logged << limiter.admit(kind, kind + QString::number(i)).value_or(QStringLiteral("-"));
        }
        QCOMPARE(logged, expected);
    }
};

QTEST_GUILESS_MAIN(TestLogRateLimiter)
#include "tst_log_rate_limiter.moc"
