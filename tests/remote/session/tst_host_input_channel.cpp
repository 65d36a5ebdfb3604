/*
 * Feeds raw input-channel messages to the host's handlers and checks both places they can end up:
 * recorded input events and the settings callback. Most tests send through the fixture's deliver()
 * and then compare the records, the settings gathered by recorder() and the captured log lines.
 * The flood test drives a HostInputRoute and the bound test a HostInputQueue directly, and both
 * must let the event loop turn until the queued messages have been injected. init() and cleanup()
 * run around every data row, so no row sees the records or settings of another.
 */
#include "remote/session/host_input_channel.h"
#include "remote/session/recorded_input.h"

#include "core/log_rate_limiter.h"
#include "remote/session/host_input_queue.h"

#include <QTest>
#include <QTimer>

#include <memory>
#include <stdexcept>

using lumo::Json;
using lumo::test::describeAll;
using lumo::test::InjectorFixture;
using lumo::test::LogCapture;

class TestHostInputChannel final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_fixture = std::make_unique<InjectorFixture>();
        m_applied.clear();
    }

    // Runs after each row, so every test here also checks the contract on sent input, whatever
    // else it looks at.
    void cleanup()
    {
        // The violation is read while the fixture still owns the input, and the fixture is
        // destroyed before the check, because a failing QVERIFY2 returns at once and would skip
        // the reset.
        const QString violation = lumo::test::sendContractViolation(m_fixture->input);
        m_fixture.reset();
        QVERIFY2(violation.isEmpty(), qPrintable(violation));
    }

    void controlMessages_data()
    {
        QTest::addColumn<QString>("text");
        // True means the message was consumed as a control message and must not go on to the input
        // path. This says nothing about whether settings were applied: several rows are handled
        // with nothing applied.
        QTest::addColumn<bool>("handled");
        QTest::addColumn<QStringList>("applied");

        QTest::newRow("keep-alive is consumed") << R"({"type":"session-keepalive","at":12})" << true << QStringList();
        QTest::newRow("settings object is applied")
            << R"({"type":"session-settings","settings":{"quality":"high","fps":30}})" << true
            << QStringList{R"({"quality":"high","fps":30})"};
        QTest::newRow("empty settings object is applied")
            << R"({"type":"session-settings","settings":{}})" << true << QStringList{"{}"};
        QTest::newRow("settings without settings are consumed")
            << R"({"type":"session-settings"})" << true << QStringList();
        QTest::newRow("settings that are not an object are consumed")
            << R"({"type":"session-settings","settings":[1,2]})" << true << QStringList();
        QTest::newRow("null settings are consumed")
            << R"({"type":"session-settings","settings":null})" << true << QStringList();
        QTest::newRow("input message is not a control message")
            << R"({"type":"mouseMove","x":0.5})" << false << QStringList();
        QTest::newRow("no type") << R"({"settings":{}})" << false << QStringList();
        QTest::newRow("type as number") << R"({"type":1})" << false << QStringList();
        QTest::newRow("type differs in case") << R"({"type":"Session-Keepalive"})" << false << QStringList();
        // The closing brace is missing. The handler answers false rather than throwing, which
        // leaves the report of the parse error to the input path.
        QTest::newRow("invalid JSON") << R"({"type":"session-keepalive")" << false << QStringList();
        QTest::newRow("not an object") << R"(["session-keepalive"])" << false << QStringList();
    }

    void controlMessages()
    {
        QFETCH(QString, text);
        QFETCH(bool, handled);
        QFETCH(QStringList, applied);

        QCOMPARE(lumo::handleHostControlMessage(text, recorder()), handled);
        QCOMPARE(m_applied, applied);
        // Control handling alone never injects, not even for the mouseMove row, which it only
        // declines.
        QCOMPARE(describeAll(m_fixture->input), QStringList());
    }

    // Settings that can't be applied leave the message unhandled instead of throwing out of the handler.
    void settingsErrorIsNotHandled()
    {
        const auto failing = [](const Json &) { throw std::runtime_error("bad settings"); };
        QVERIFY(!lumo::handleHostControlMessage(R"({"type":"session-settings","settings":{}})", failing));

        // On the channel it falls through to the input path, which has nothing to inject for it.
        const LogCapture log;
        // deliver() gets the same throwing callback, so an exception that escaped the handler
        // would fail the test here.
        m_fixture->deliver(R"({"type":"session-settings","settings":{}})", false, failing);
        QCOMPARE(describeAll(m_fixture->input), QStringList());
        QCOMPARE(log.linesStartingWith("[InputHandler]"), QStringList());
    }

    void channelRouting_data()
    {
        QTest::addColumn<QByteArray>("data");
        // Text and binary frames carry the same JSON. The rows differ in that the malformed byte
        // sequences are sent as binary, where the bytes have to be checked as UTF-8 before
        // parsing.
        QTest::addColumn<bool>("isBinary");
        QTest::addColumn<QStringList>("records");
        QTest::addColumn<int>("appliedCount");
        QTest::addColumn<bool>("logsError");

        const QByteArray move = R"({"type":"mouseMove","x":0.5,"y":0.5})";
        const QStringList moved{"mouse 32768,32768 data 0 flags 0xc001"};
        QTest::newRow("text input is injected") << move << false << moved << 0 << false;
        QTest::newRow("binary input is injected") << move << true << moved << 0 << false;
        QTest::newRow("binary with non-ASCII UTF-8 is injected")
            << QByteArray(R"({"type":"keyDown","key":"a","note":"ğüş"})") << true << QStringList{"key 65 down"} << 0
            << false;
        QTest::newRow("keep-alive reaches no injector")
            << QByteArray(R"({"type":"session-keepalive"})") << false << QStringList() << 0 << false;
        QTest::newRow("settings reach the settings only")
            << QByteArray(R"({"type":"session-settings","settings":{"x":1}})") << true << QStringList() << 1 << false;
        QTest::newRow("settings without settings reach neither")
            << QByteArray(R"({"type":"session-settings","x":0.5})") << false << QStringList() << 0 << false;
        // In this and the next two rows the JSON around the bad bytes is a complete move. Only the
        // encoding can be the reason that nothing is injected.
        QTest::newRow("binary with a malformed byte is dropped")
            << QByteArray("{\"type\":\"mouseMove\",\"x\":0.5,\"y\":0.5,\"n\":\"\xff\"}") << true << QStringList() << 0
            << true;
        QTest::newRow("binary with an overlong encoding is dropped")
            << QByteArray("{\"type\":\"mouseMove\",\"x\":0.5,\"y\":0.5,\"n\":\"\xc0\xaf\"}") << true << QStringList()
            << 0 << true;
        QTest::newRow("binary with an encoded surrogate is dropped")
            << QByteArray("{\"type\":\"mouseMove\",\"x\":0.5,\"y\":0.5,\"n\":\"\xed\xa0\x80\"}") << true
            << QStringList() << 0 << true;
        // The encoding is checked before the message is told apart as control or input, so
        // settings with a bad byte don't reach the callback either.
        QTest::newRow("binary settings with a malformed byte are dropped")
            << QByteArray("{\"type\":\"session-settings\",\"settings\":{\"n\":\"\xfe\"}}") << true << QStringList() << 0
            << true;
        QTest::newRow("malformed text is logged") << QByteArray("{nope") << false << QStringList() << 0 << true;
    }

    void channelRouting()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, isBinary);
        QFETCH(QStringList, records);
        QFETCH(int, appliedCount);
        QFETCH(bool, logsError);

        const LogCapture log;
        m_fixture->deliver(data, isBinary, recorder());

        QCOMPARE(describeAll(m_fixture->input), records);
        QCOMPARE(m_applied.size(), appliedCount);
        // An exact count: a bad message logs one error, not one per stage it passes through, and a
        // good one logs none.
        QCOMPARE(log.linesStartingWith("[InputHandler] Error: ").size(), logsError ? 1 : 0);
    }

    void sizeLimit_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("isBinary");
        QTest::addColumn<QStringList>("records");

        // A valid move padded with trailing blanks: only its size decides whether it is read.
        const auto padded = [](qsizetype size) {
            QByteArray data = R"({"type":"mouseMove","x":0.5,"y":0.5})";
            // leftJustified() only appends blanks, which JSON allows after the value, so the
            // padded message stays valid at any size.
            return data.leftJustified(size, ' ');
        };
        const QStringList moved{"mouse 32768,32768 data 0 flags 0xc001"};
        // The limit is inclusive: a message of exactly kMaxInputMessageBytes is still read.
        QTest::newRow("text at the limit is injected") << padded(lumo::kMaxInputMessageBytes) << false << moved;
        QTest::newRow("text one byte over is dropped")
            << padded(lumo::kMaxInputMessageBytes + 1) << false << QStringList();
        QTest::newRow("binary one byte over is dropped")
            << padded(lumo::kMaxInputMessageBytes + 1) << true << QStringList();
        // Shows that the size check also comes before control handling: these settings are valid,
        // yet sizeLimit() expects the callback to stay unused.
        QByteArray settings = R"({"type":"session-settings","settings":{"quality":"high"}})";
        QTest::newRow("settings over the limit are dropped")
            << settings.leftJustified(lumo::kMaxInputMessageBytes * 16, ' ') << false << QStringList();
    }

    // An oversized message is dropped unread, and the next normal one still goes through.
    void sizeLimit()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, isBinary);
        QFETCH(QStringList, records);

        const LogCapture log;
        m_fixture->deliver(data, isBinary, recorder());
        QCOMPARE(describeAll(m_fixture->input), records);
        QCOMPARE(m_applied, QStringList());
        // An oversized message isn't logged as an error. Its log line starts with "[InputHandler]
        // Dropped" instead, as badInputFloodLogsFewLines() shows.
        QCOMPARE(log.linesStartingWith("[InputHandler] Error: "), QStringList());

        m_fixture->deliver(R"({"type":"scroll","dy":1})", isBinary, recorder());
        // A scroll of dy 1 becomes data -120: one notch is 120 units and the sign is turned round.
        // The new record is appended to whatever the row's first message left.
        QCOMPARE(describeAll(m_fixture->input), records + QStringList{"mouse 0,0 data -120 flags 0x800"});
    }

    // The channel keeps working after a dropped message.
    void nextMessageAfterAnErrorIsHandled()
    {
        const LogCapture log;
        // Two different failures in a row: bytes that aren't UTF-8, then valid JSON whose x is a
        // string instead of a number. Each accounts for one of the two expected error lines.
        m_fixture->deliver("\xff\xfe", true, recorder());
        m_fixture->deliver(R"({"type":"mouseMove","x":"1"})", false, recorder());
        m_fixture->deliver(R"({"type":"scroll","dy":1})", true, recorder());

        QCOMPARE(log.linesStartingWith("[InputHandler] Error: ").size(), 2);
        QCOMPARE(describeAll(m_fixture->input), QStringList{"mouse 0,0 data -120 flags 0x800"});
    }

    // A viewer floods the input channel while a probe timer ticks on the same loop: the loop keeps
    // turning, each burst of moves or wheel turns is injected as one bounded event, the backlog
    // stays bounded, and every release arrives in order.
    void floodIsCoalescedAndBounded_data()
    {
        QTest::addColumn<QByteArray>("flood"); // %1 is 1 or -1, switching every chunk
        // The flags a merged flood record carries. They differ from those of the presses, which is
        // how the records are told apart at the end.
        QTest::addColumn<int>("mouseFlags");

        QTest::newRow("wheel turns of a billion notches") << QByteArray(R"({"type":"scroll","dy":%1e9})") << 0x800;
        QTest::newRow("wheel turns of one notch") << QByteArray(R"({"type":"scroll","dy":%1})") << 0x800;
        QTest::newRow("sideways wheel turns") << QByteArray(R"({"type":"scroll","dx":%1e9})") << 0x1000;
        QTest::newRow("relative moves") << QByteArray(R"({"type":"mouseMoveRelative","dx":%1e-2,"dy":0.001})") << 0x1;
        QTest::newRow("absolute moves") << QByteArray(R"({"type":"mouseMove","x":%1e-1,"y":0.5})") << 0xc001;
    }

    void floodIsCoalescedAndBounded()
    {
        QFETCH(QByteArray, flood);
        QFETCH(int, mouseFlags);

        constexpr int kChunks = 100;
        constexpr int kChunkSize = 100;
        constexpr int kPressEvery = 37;
        lumo::HostInputRoute route(m_fixture->injector);

        int probeTicks = 0;
        QTimer probe;
        // A zero interval fires once per turn of the event loop, so the tick count measures how
        // often the loop got to run.
        probe.setInterval(0);
        connect(&probe, &QTimer::timeout, [&probeTicks] { ++probeTicks; });
        probe.start();

        // Each chunk arrives in one go, as the engine's posted messages do; between chunks the loop turns.
        int chunks = 0;
        int sent = 0;
        // The upper limit for flood records. Chunk 0 has presses at 0, 37 and 74, giving 3 runs;
        // chunk 1 starts at 100 with presses at 111, 148 and 185, giving 4.
        int floodRuns = 0; // uninterrupted runs of flood messages within one chunk
        QStringList presses;
        QTimer feeder;
        feeder.setInterval(0);
        connect(&feeder, &QTimer::timeout, [&] {
            // Starts over with each chunk, because the loop may inject the queue between chunks
            // and the next flood message then can't join the earlier one.
            bool inRun = false;
            for (int i = 0; i < kChunkSize; ++i, ++sent) {
                // Presses alternate between key and right button: message 0 is preceded by the
                // key, 37 by the button, 74 by the key again. Over 10000 flood messages that makes
                // 271 pairs.
                if (sent % kPressEvery == 0) {
                    const bool isKey = (sent / kPressEvery) % 2 == 0;
                    const QByteArray down =
                        isKey ? R"({"type":"keyDown","key":"a"})" : R"({"type":"mouseDown","button":2})";
                    const QByteArray up = isKey ? R"({"type":"keyUp","key":"a"})" : R"({"type":"mouseUp","button":2})";
                    route.onMessage(down, false, recorder());
                    route.onMessage(up, false, recorder());
                    presses << (isKey ? "key 65 down" : "mouse 0,0 data 0 flags 0xc009")
                            << (isKey ? "key 65 up" : "mouse 0,0 data 0 flags 0xc011");
                    // A press or release must not be overtaken, so flood messages on either side
                    // of it can't be merged and a new run begins.
                    inRun = false;
                }
                // The sign is constant within a chunk and flips for the next, so "%1e9" gives 1e9
                // in chunk 0 and -1e9 in chunk 1.
                const QString sign = chunks % 2 == 0 ? QStringLiteral("1") : QStringLiteral("-1");
                route.onMessage(QString::fromLatin1(flood).arg(sign).toUtf8(), false, recorder());
                if (!inRun) {
                    ++floodRuns;
                    inRun = true;
                }
            }
            if (++chunks == kChunks) {
                feeder.stop();
            }
        });
        feeder.start();
        QVERIFY(QTest::qWaitFor([&] { return chunks == kChunks; }, 60000));
        // Taken before the wait below, which would add ticks from after the flood.
        const int ticksWhileFeeding = probeTicks;
        // An end marker: releases aren't dropped and order is kept, so once "key 90 up" is the
        // last record, everything queued before it has been dealt with.
        route.onMessage(R"({"type":"keyUp","key":"z"})", false, recorder());
        QVERIFY(QTest::qWaitFor([&] { return describeAll(m_fixture->input).endsWith("key 90 up"); }, 60000));

        // 100 chunks have 99 gaps between them, and the probe must have run in each. Fewer ticks
        // would mean the flood starved the loop.
        QVERIFY2(ticksWhileFeeding >= kChunks - 1, qPrintable(QString::number(ticksWhileFeeding)));
        QVERIFY2(route.queueHighWaterMark() <= lumo::HostInputQueue::kMaxQueued,
                 qPrintable(QString::number(route.queueHighWaterMark())));

        int floodRecords = 0;
        QStringList pressRecords;
        for (const auto &record : m_fixture->input.records()) {
            const QString line = lumo::test::describe(record);
            // The right button's 0xc009 and 0xc011 don't equal the 0xc001 of absolute moves, so
            // presses fall through to the other branch.
            if (record.type == lumo::platform::kInputMouse && record.mi.dwFlags == std::uint32_t(mouseFlags)) {
                ++floodRecords;
                // Only wheel records carry a distance in mouseData. It is an unsigned field
                // holding a signed value, hence the cast, and even a turn of a billion notches
                // must come out as 8 notches (960) or less.
                if (mouseFlags != 0xc001 && mouseFlags != 0x1) {
                    QVERIFY2(std::abs(std::int32_t(record.mi.mouseData)) <= 8 * 120, qPrintable(line));
                }
            } else if (line != "key 90 up") {
                pressRecords << line;
            }
        }
        QVERIFY2(floodRecords <= floodRuns, qPrintable(QStringLiteral("%1 of %2").arg(floodRecords).arg(floodRuns)));
        // Without this, a queue that dropped the whole flood would satisfy the upper limits above.
        QVERIFY(floodRecords > 0);
        // No press or release is lost or reordered.
        QCOMPARE(pressRecords, presses);
    }

    // Presses and releases alone can't be merged: past the bound presses go, releases stay.
    void queueBoundKeepsEveryRelease()
    {
        QStringList injected;
        // The sink stores each message as text. `injected` is declared before the queue, so it
        // outlives the callback that refers to it.
        lumo::HostInputQueue queue(
            [&injected](const Json &message) { injected << QString::fromStdString(message.dump()); });
        constexpr int kKeys = 1000;
        for (int i = 0; i < kKeys; ++i) {
            queue.push(Json{{"type", "keyDown"}, {"key", std::to_string(i)}});
            // The move separates each press from its release, so the queue also has to give up
            // mergeable messages that aren't next to each other.
            queue.push(Json{{"type", "mouseMove"}, {"x", 0.5}, {"y", 0.5}});
            queue.push(Json{{"type", "keyUp"}, {"key", std::to_string(i)}});
        }
        // 3000 messages were pushed without a turn of the loop, and at most 1000 may remain, which
        // is as many as there are releases.
        QVERIFY(queue.size() <= kKeys);
        QVERIFY(QTest::qWaitFor([&] { return queue.size() == 0; }, 10000));

        QStringList releases;
        for (int i = 0; i < kKeys; ++i) {
            // The text has "type" before "key", as pushed above. The comparison depends on Json
            // keeping the order of insertion.
            releases << QStringLiteral(R"({"type":"keyUp","key":"%1"})").arg(i);
        }
        QCOMPARE(injected.filter(QStringLiteral("keyUp")), releases);
        // Beyond the 1000 releases, at most one queue's worth of presses and moves may have got
        // through.
        QVERIFY(injected.size() <= kKeys + int(lumo::HostInputQueue::kMaxQueued));
    }

    // A peer sending nothing but bad input gets a few lines in the log, not one per message.
    void badInputFloodLogsFewLines()
    {
        const LogCapture log;
        for (int i = 0; i < 1000; ++i) {
            m_fixture->deliver("{nope", false, recorder());
            // The second message of each round is over the size limit, so two kinds of bad input
            // alternate and each is held to its own limit below.
            m_fixture->deliver(QByteArray(lumo::kMaxInputMessageBytes + 1, ' '), true, recorder());
        }
        // Limiting must not mean silence: at least one line of each kind has to appear, and no
        // more than the limiter's burst.
        QVERIFY(!log.linesStartingWith("[InputHandler] Error: ").isEmpty());
        QVERIFY(log.linesStartingWith("[InputHandler] Error: ").size() <= lumo::LogRateLimiter::kDefaultBurst);
        QVERIFY(!log.linesStartingWith("[InputHandler] Dropped").isEmpty());
        QVERIFY(log.linesStartingWith("[InputHandler] Dropped").size() <= lumo::LogRateLimiter::kDefaultBurst);
    }

private:
    std::function<void(const Json &)> recorder()
    {
        // The callback holds `this` and writes to m_applied, so it must not be called after the
        // test object is gone. dump() without arguments gives compact text, which is the form the
        // expected lists use.
        return [this](const Json &settings) { m_applied << QString::fromStdString(settings.dump()); };
    }

    std::unique_ptr<InjectorFixture> m_fixture;
    QStringList m_applied;
};

QTEST_GUILESS_MAIN(TestHostInputChannel)
#include "tst_host_input_channel.moc"
