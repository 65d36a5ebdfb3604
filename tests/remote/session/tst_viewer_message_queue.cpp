/*
 * Pushes numbered JSON messages into a bounded queue and checks what is left, in which order, and
 * what comes out. The overflow tests fill it past its capacity and compare the survivors with a
 * list built by hand, so both a wrong victim and a wrong order show. The drain tests act from
 * inside the send callback, pushing again or clearing, because the queue has to cope with being
 * changed while it empties.
 */
#include "remote/session/viewer_message_queue.h"

#include <QStringList>
#include <QTest>

using lumo::ViewerMessageQueue;

namespace {

QString move(int index)
{
    // The index goes into "x", so every move has its own text and a missing or swapped entry is
    // seen in a plain string comparison.
    return QStringLiteral(R"({"type":"mouseMove","x":%1,"y":0.5})").arg(index);
}

QStringList contents(const ViewerMessageQueue &queue)
{
    QStringList list;
    for (const QString &entry : queue.entries()) {
        list.append(entry);
    }
    return list;
}

} // namespace

class TestViewerMessageQueue final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void overflowKeepsTheNewestInOrder()
    {
        ViewerMessageQueue queue;
        QStringList expected;
        // 450 pushes against a capacity of 400: the first 50 have to go, which leaves move(50) to
        // move(449).
        for (int i = 0; i < 450; ++i) {
            queue.push(move(i));
            if (i >= 50) {
                expected.append(move(i));
            }
        }
        QCOMPARE(queue.size(), ViewerMessageQueue::kCapacity);
        QCOMPARE(contents(queue), expected);
    }

    void overflowSparesReleases_data()
    {
        QTest::addColumn<QString>("oldest");
        QTest::addColumn<bool>("survives");

        QTest::newRow("key release survives") << R"({"type":"keyUp","key":"A","keyCode":97})" << true;
        QTest::newRow("button release survives") << R"({"type":"mouseUp","x":0.1,"y":0.2,"button":0})" << true;
        QTest::newRow("key press is dropped") << R"({"type":"keyDown","key":"A","keyCode":97})" << false;
        QTest::newRow("button press is dropped") << R"({"type":"mouseDown","x":0.1,"y":0.2,"button":0})" << false;
        // "keyUpper" begins with "keyUp", so a check of the prefix alone would wrongly spare it.
        QTest::newRow("type that only starts like a release is dropped") << R"({"type":"keyUpper"})" << false;
        QTest::newRow("release named in a later field is dropped") << R"({"type":"scroll","note":"keyUp"})" << false;
    }

    void overflowSparesReleases()
    {
        QFETCH(QString, oldest);
        QFETCH(bool, survives);

        ViewerMessageQueue queue;
        queue.push(oldest);
        // The oldest entry plus a full capacity of moves is one too many, so exactly one entry
        // gives way, on the last push.
        for (int i = 0; i < ViewerMessageQueue::kCapacity; ++i) {
            queue.push(move(i));
        }

        // A surviving release makes the oldest move give way instead.
        QStringList expected;
        if (survives) {
            expected.append(oldest);
        }
        for (int i = survives ? 1 : 0; i < ViewerMessageQueue::kCapacity; ++i) {
            expected.append(move(i));
        }
        QCOMPARE(contents(queue), expected);
    }

    void releasesBetweenPressesKeepTheirOrder()
    {
        ViewerMessageQueue queue;
        const QString keyUp = R"({"type":"keyUp","key":"Shift","keyCode":8589934850})";
        const QString mouseUp = R"({"type":"mouseUp","x":0.5,"y":0.5,"button":2})";
        queue.push(keyUp);
        queue.push(move(0));
        queue.push(mouseUp);
        // The loop adds 399 moves to the three entries above, 402 in all, so move(0) and move(1)
        // go and the two releases end up side by side.
        for (int i = 1; i < ViewerMessageQueue::kCapacity; ++i) {
            queue.push(move(i));
        }
        // Two moves had to go: the two oldest, from around the releases.
        QCOMPARE(queue.size(), ViewerMessageQueue::kCapacity);
        QCOMPARE(queue.entries()[0], keyUp);
        QCOMPARE(queue.entries()[1], mouseUp);
        QCOMPARE(queue.entries()[2], move(2));
    }

    void queueOfOnlyReleasesDropsTheOldest()
    {
        ViewerMessageQueue queue;
        // The "<=" makes it 401 pushes, one over the capacity. With nothing but releases to choose
        // from, key "0" is dropped and "1" to "400" stay.
        for (int i = 0; i <= ViewerMessageQueue::kCapacity; ++i) {
            queue.push(QStringLiteral(R"({"type":"keyUp","key":"%1"})").arg(i));
        }
        QCOMPARE(queue.size(), ViewerMessageQueue::kCapacity);
        QCOMPARE(queue.entries().front(), QStringLiteral(R"({"type":"keyUp","key":"1"})"));
        QCOMPARE(queue.entries().back(), QStringLiteral(R"({"type":"keyUp","key":"400"})"));
    }

    void drainSendsOldestFirstAndEmpties()
    {
        ViewerMessageQueue queue;
        for (int i = 0; i < 5; ++i) {
            queue.push(move(i));
        }
        QStringList sent;
        queue.drain([&](const QString &entry) {
            // Each entry is gone from the queue before it goes out.
            QVERIFY(std::find(queue.entries().begin(), queue.entries().end(), entry) == queue.entries().end());
            sent.append(entry);
        });
        QCOMPARE(sent, (QStringList{move(0), move(1), move(2), move(3), move(4)}));
        QVERIFY(queue.isEmpty());
    }

    void drainEndsWhenSendQueuesAgain()
    {
        // A channel that closes during the flush sends everything back to the queue.
        ViewerMessageQueue queue;
        for (int i = 0; i < 3; ++i) {
            queue.push(move(i));
        }
        // A drain that ran until the queue was empty would loop forever here. It has to stop after
        // the three entries it began with.
        queue.drain([&](const QString &entry) { queue.push(entry); });
        QCOMPARE(contents(queue), (QStringList{move(0), move(1), move(2)}));
    }

    void clearDuringDrainStopsIt()
    {
        ViewerMessageQueue queue;
        for (int i = 0; i < 3; ++i) {
            queue.push(move(i));
        }
        QStringList sent;
        queue.drain([&](const QString &entry) {
            sent.append(entry);
            // With the queue emptied from inside the first send, move(1) and move(2) must not go
            // out any more.
            queue.clear();
        });
        QCOMPARE(sent, QStringList{move(0)});
        QVERIFY(queue.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestViewerMessageQueue)
#include "tst_viewer_message_queue.moc"
