/*
 * Checks how long SendPacer makes a sender wait before its next message. The expected delays
 * follow a bucket of bytes that starts full, refills at the given rate and holds at most the
 * burst. Each row reports earlier messages through sent() and then asks delayFor() about the next,
 * with setRate() in between in the second test. Time points are passed in as arguments, so the
 * tests neither sleep nor read a clock.
 */
#include "remote/session/rtc/send_pacer.h"

#include <QTest>

using lumo::rtc::SendPacer;
using namespace std::chrono;

class TestSendPacer final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void waitsFollowTheBucket_data();
    void waitsFollowTheBucket();
    void newRateKeepsTheBucket_data();
    void newRateKeepsTheBucket();
};

void TestSendPacer::waitsFollowTheBucket_data()
{
    QTest::addColumn<qint64>("rate"); // bytes per second
    QTest::addColumn<qint64>("burst");
    // The list is flat, with a time at each even index and its byte count right after it, so its
    // length must be even.
    QTest::addColumn<QList<qint64>>("sends"); // pairs: milliseconds from the start, bytes
    QTest::addColumn<qint64>("askAtMs");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<qint64>("expectedDelayUs");

    const qint64 k64 = 64 * 1024;
    QTest::newRow("the first burst goes at once")
        << qint64(1'000'000) << k64 << QList<qint64>{} << qint64(0) << k64 << qint64(0);
    // At 1,000,000 bytes per second one byte costs one microsecond. The bucket is empty, so 10,000
    // bytes wait 10,000 µs.
    QTest::newRow("a spent bucket waits for the bytes")
        << qint64(1'000'000) << k64 << QList<qint64>{0, k64} << qint64(0) << qint64(10'000) << qint64(10'000);
    // Four milliseconds bring back 4,000 bytes, which leaves 6,000 of the 10,000 to wait for.
    QTest::newRow("time refills the bucket")
        << qint64(1'000'000) << k64 << QList<qint64>{0, k64} << qint64(4) << qint64(10'000) << qint64(6'000);
    // Ten seconds would earn 10,000,000 bytes, but the bucket stops at 65,536. The second send
    // empties it again, so 1,000 bytes wait 1,000 µs.
    QTest::newRow("an idle spell buys no more than the burst")
        << qint64(1'000'000) << k64 << QList<qint64>{0, k64, 10'000, k64} << qint64(10'000) << qint64(1'000)
        << qint64(1'000);
    // A bucket of 1,000 can never hold 5,000 bytes, so the wait ends once it is full, after 1,000
    // µs.
    QTest::newRow("a message over the burst waits for a full bucket, not forever")
        << qint64(1'000'000) << qint64(1'000) << QList<qint64>{0, 1'000} << qint64(0) << qint64(5'000) << qint64(1'000);
    // Sending 5,000 bytes from a full 1,000 leaves the bucket at -4,000. Reaching +1,000 takes
    // 5,000 µs.
    QTest::newRow("the debt of a message over the burst is paid first")
        << qint64(1'000'000) << qint64(1'000) << QList<qint64>{0, 5'000} << qint64(0) << qint64(1'000) << qint64(5'000);
    // One byte waits a full second, as it would at one byte per second, so there is no division by
    // zero or endless wait.
    QTest::newRow("a rate of zero still lets data through")
        << qint64(0) << qint64(10) << QList<qint64>{0, 10} << qint64(0) << qint64(1) << qint64(1'000'000);
}

void TestSendPacer::waitsFollowTheBucket()
{
    QFETCH(qint64, rate);
    QFETCH(qint64, burst);
    QFETCH(QList<qint64>, sends);
    QFETCH(qint64, askAtMs);
    QFETCH(qint64, bytes);
    QFETCH(qint64, expectedDelayUs);

    const SendPacer::Clock::time_point start{};
    SendPacer pacer(rate, burst);
    // Testing i + 1 keeps the pair inside the list and skips the loop when the list is empty.
    for (qsizetype i = 0; i + 1 < sends.size(); i += 2) {
        pacer.sent(sends[i + 1], start + milliseconds(sends[i]));
    }
    const microseconds delay = pacer.delayFor(bytes, start + milliseconds(askAtMs));
    QCOMPARE(delay.count(), expectedDelayUs);
}

void TestSendPacer::newRateKeepsTheBucket_data()
{
    // The pacer's rate follows the estimate many times a second: a new rate must not hand out a
    // fresh burst each time. Before the change the bucket (1 MB/s, 64 KiB) has sent `spent`.
    QTest::addColumn<qint64>("spent");
    QTest::addColumn<qint64>("newRate");
    QTest::addColumn<qint64>("newBurst");
    QTest::addColumn<qint64>("sentAfter");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<qint64>("expectedDelayUs");
    // The bucket is empty at the change, and 10,000 bytes at two per microsecond take 5,000 µs. A
    // refilled bucket would give 0.
    QTest::newRow("a spent bucket stays spent at a new rate")
        << qint64(64 * 1024) << qint64(2'000'000) << qint64(64 * 1024) << qint64(0) << qint64(10'000) << qint64(5'000);
    // The full 65,536 bytes are cut to 1,000, which the next send uses up. Without the cap 64,536
    // would remain and the delay would be 0.
    QTest::newRow("a smaller burst caps what the bucket holds")
        << qint64(0) << qint64(1'000'000) << qint64(1'000) << qint64(1'000) << qint64(1'000) << qint64(1'000);
}

void TestSendPacer::newRateKeepsTheBucket()
{
    QFETCH(qint64, spent);
    QFETCH(qint64, newRate);
    QFETCH(qint64, newBurst);
    QFETCH(qint64, sentAfter);
    QFETCH(qint64, bytes);
    QFETCH(qint64, expectedDelayUs);

    const SendPacer::Clock::time_point start{};
    SendPacer pacer(1'000'000, 64 * 1024);
    // All calls use the same instant, so no refill by time can blur the effect of setRate().
    pacer.sent(spent, start);
    pacer.setRate(newRate, newBurst, start);
    pacer.sent(sentAfter, start);
    QCOMPARE(pacer.delayFor(bytes, start).count(), expectedDelayUs);
}

QTEST_GUILESS_MAIN(TestSendPacer)
#include "tst_send_pacer.moc"
