#include "remote/session/reconnect_backoff.h"

#include <QList>
#include <QTest>

#include <chrono>

using lumo::ReconnectBackoff;
using std::chrono::milliseconds;

// The reconnect schedule of both session sides: a fault here means a hammering retry loop, a
// session that gives up too early or one that never gives up.
class TestReconnectBackoff final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void scheduleDoublesUpToItsCeiling_data();
    void scheduleDoublesUpToItsCeiling();
    void successStartsTheSeriesAgain();
};

void TestReconnectBackoff::scheduleDoublesUpToItsCeiling_data()
{
    QTest::addColumn<int>("firstMs");
    QTest::addColumn<int>("maxMs");
    QTest::addColumn<int>("maxAttempts");
    QTest::addColumn<QList<int>>("delaysMs"); // every delay handed out before it gives up (-1: none left)

    QTest::newRow("viewer: 2, 4, 8, 16, 30 s, then the final error")
        << 2000 << 30000 << 5 << QList<int>{2000, 4000, 8000, 16000, 30000, -1};
    QTest::newRow("host signaling: 1 s doubling to 30 s, never giving up")
        << 1000 << 30000 << 0 << QList<int>{1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000};
    QTest::newRow("shortened for tests") << 10 << 40 << 3 << QList<int>{10, 20, 40, -1, -1};
    QTest::newRow("a ceiling below the first delay keeps the first") << 500 << 100 << 2 << QList<int>{500, 500, -1};
    QTest::newRow("a negative delay waits nothing") << -5 << 0 << 1 << QList<int>{0, -1};
}

void TestReconnectBackoff::scheduleDoublesUpToItsCeiling()
{
    QFETCH(int, firstMs);
    QFETCH(int, maxMs);
    QFETCH(int, maxAttempts);
    QFETCH(QList<int>, delaysMs);
    ReconnectBackoff backoff(milliseconds(firstMs), milliseconds(maxMs), maxAttempts);
    QList<int> handedOut;
    for (qsizetype i = 0; i < delaysMs.size(); ++i) {
        const auto delay = backoff.nextDelay();
        handedOut.append(delay ? int(delay->count()) : -1);
    }
    QCOMPARE(handedOut, delaysMs);
    QCOMPARE(backoff.exhausted(), delaysMs.contains(-1));
}

void TestReconnectBackoff::successStartsTheSeriesAgain()
{
    ReconnectBackoff backoff(milliseconds(2000), milliseconds(30000), 2);
    QVERIFY(backoff.nextDelay().has_value());
    QVERIFY(backoff.nextDelay().has_value());
    QVERIFY(!backoff.nextDelay().has_value());
    backoff.reset();
    QCOMPARE(backoff.nextDelay(), std::optional<milliseconds>(milliseconds(2000)));
    // A series far beyond the ceiling stays at it instead of overflowing.
    QCOMPARE(ReconnectBackoff(milliseconds(1000), milliseconds(30000), 0).delayOf(1000), milliseconds(30000));
}

QTEST_GUILESS_MAIN(TestReconnectBackoff)
#include "tst_reconnect_backoff.moc"
