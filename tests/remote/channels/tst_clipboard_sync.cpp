/*
 * Drives ClipboardSync by hand at both ends of a PeerLinkPair: a test copies a text into a fake
 * clipboard, calls poll() as the tick, and looks at the frames on the channel and the writes on
 * the far side. To show that nothing was sent, a test sends a marker after the tick, and Heard
 * cuts its record at that marker. SyncSide answers the sync's question about directions from a
 * mode that the test can change. Where a pair is negotiated, the sides are attached beforehand and
 * polled by the test once both channel ends are open.
 */
#include "core/async.h"
#include "platform/clipboard/fake/fake_text_clipboard.h"
#include "remote/channels/clipboard_sync.h"
#include "remote/session/peer_link.h"
#include "remote/session/rtc/data_channel.h"
#include "remote/session/rtc/peer_connection.h"
#include "support/await.h"
#include "support/peer_link_pair.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <stdexcept>

using namespace lumo;
using platform::FakeTextClipboard;

namespace {

constexpr int kTimeoutMs = 15000;
// Not a clipboard frame: the sync at the far end receives it too, yet the writes() lists checked
// below stay without it.
const QString kMarker = QStringLiteral("marker");

// The pair of links, and whether both ends of the clipboard channel are open.
using LinkPair = test::PeerLinkPair;

// Each end opens on its own, so one open end does not mean that the other can already send.
bool clipboardOpen(const LinkPair &pair)
{
    return pair.host->isOpen(PeerChannel::clipboard) && pair.viewer->isOpen(PeerChannel::clipboard);
}

// Everything one link heard on its clipboard channel, in order.
struct Heard {
    // The connection keeps this object's address, so a Heard must stay where it was built while
    // the link delivers messages.
    explicit Heard(PeerLink &link)
    {
        QObject::connect(&link, &PeerLink::messageReceived, &link,
                         [this](PeerChannel which, const QByteArray &data, bool) {
                             if (which == PeerChannel::clipboard) {
                                 frames.append(data);
                             }
                         });
    }
    // The channel is ordered: once a marker sent after something has arrived, that something has too.
    [[nodiscard]] bool waitForMarker() const
    {
        return QTest::qWaitFor([&] { return frames.contains(kMarker.toUtf8()); }, kTimeoutMs);
    }
    // Frames [A, marker] give [A]. Call it after waitForMarker(): with no marker indexOf() is -1,
    // and mid(0, -1) returns the whole list.
    [[nodiscard]] QList<QByteArray> beforeMarker() const { return frames.mid(0, frames.indexOf(kMarker.toUtf8())); }

    QList<QByteArray> frames;
};

// One side of a session as the rtc test plays it: a clipboard, a mode and the sync on a link.
struct SyncSide {
    // The callback reads mode when it is called, so a test may set it after construction. It also
    // holds this object's address, so a SyncSide must not be moved.
    explicit SyncSide(bool isHost)
        : sync(&clipboard, [this, isHost] {
              // The host side passes its word on as it is, known or not. The viewer side
              // dereferences the parsed mode, so its word must be one that
              // clipboardSyncModeFromName() knows.
              return isHost ? hostClipboardDirections(mode)
                            : viewerClipboardDirections(*clipboardSyncModeFromName(mode));
          })
    {
    }

    // Declared before sync, which points to it: the clipboard is built first and destroyed last.
    FakeTextClipboard clipboard;
    QString mode = QStringLiteral("bidirectional");
    ClipboardSync sync;
};

} // namespace

class TestClipboardSync final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void textCrossesByMode_data();
    void textCrossesByMode();
    void binaryFrameIsWrittenLikeText();
    void nothingIsResentOverANewLink();
    void textOverTheLimitNeverLeaves();
    void pollFollowsTheLink();
};

void TestClipboardSync::textCrossesByMode_data()
{
    QTest::addColumn<QString>("viewerMode");
    QTest::addColumn<QString>("hostMode");
    QTest::addColumn<bool>("viewerGets");
    // Sending and writing are separate columns to show which side stops a text. In the row with
    // the unknown word the viewer's frame does arrive (true), but the host does not write it
    // (false).
    QTest::addColumn<bool>("viewerSends");
    QTest::addColumn<bool>("hostGets");

    QTest::newRow("bidirectional") << "bidirectional"
                                   << "bidirectional" << true << true << true;
    QTest::newRow("hostToViewer") << "hostToViewer"
                                  << "hostToViewer" << true << false << false;
    QTest::newRow("viewerToHost") << "viewerToHost"
                                  << "viewerToHost" << false << true << true;
    QTest::newRow("disabled") << "disabled"
                              << "disabled" << false << false << false;
    // A host whose mode word it doesn't know neither sends nor writes what the viewer sends.
    QTest::newRow("host with an unknown mode word") << "bidirectional"
                                                    << "both" << false << true << false;
}

void TestClipboardSync::textCrossesByMode()
{
    QFETCH(QString, viewerMode);
    QFETCH(QString, hostMode);
    QFETCH(bool, viewerGets);
    QFETCH(bool, viewerSends);
    QFETCH(bool, hostGets);

    LinkPair pair;
    SyncSide host(true);
    SyncSide viewer(false);
    host.mode = hostMode;
    viewer.mode = viewerMode;
    host.sync.attach(pair.host.get());
    viewer.sync.attach(pair.viewer.get());
    // Listening starts before the negotiation, so no frame can come ahead of it.
    Heard hostHeard(*pair.host);
    Heard viewerHeard(*pair.viewer);
    test::await(pair.negotiate());
    QVERIFY(QTest::qWaitFor([&] { return clipboardOpen(pair); }, kTimeoutMs));

    host.clipboard.copy(u"  from the host  ");
    host.sync.poll();
    QVERIFY(pair.host->send(PeerChannel::clipboard, kMarker));
    QVERIFY(viewerHeard.waitForMarker());
    // The marker came after any frame from the tick, so that frame has been handled by now and the
    // list can be compared without a further wait.
    QCOMPARE(viewer.clipboard.writes(),
             viewerGets ? std::vector<std::u16string>{u"from the host"} : std::vector<std::u16string>{});

    // The viewer's tick finds the written text and does not send it back.
    viewer.sync.poll();
    // Copied only after a tick of its own, so an echo of "from the host" would stand as a separate
    // frame before this text.
    viewer.clipboard.copy(u"from the viewer");
    viewer.sync.poll();
    QVERIFY(pair.viewer->send(PeerChannel::clipboard, kMarker));
    QVERIFY(hostHeard.waitForMarker());
    QCOMPARE(hostHeard.beforeMarker(),
             viewerSends ? QList<QByteArray>{ClipboardExchange::frameFor(QStringLiteral("from the viewer"))}
                         : QList<QByteArray>{});
    QCOMPARE(host.clipboard.writes(),
             hostGets ? std::vector<std::u16string>{u"from the viewer"} : std::vector<std::u16string>{});

    // Nor does the host send back what it wrote, or resend its own text.
    host.sync.poll();
    // Removes the marker of the first round, on which waitForMarker() would otherwise return at
    // once.
    viewerHeard.frames.clear();
    QVERIFY(pair.host->send(PeerChannel::clipboard, kMarker));
    QVERIFY(viewerHeard.waitForMarker());
    QCOMPARE(viewerHeard.beforeMarker(), QList<QByteArray>{});
}

void TestClipboardSync::binaryFrameIsWrittenLikeText()
{
    LinkPair pair;
    SyncSide host(true);
    host.sync.attach(pair.host.get());
    test::await(pair.negotiate());
    QVERIFY(QTest::qWaitFor([&] { return clipboardOpen(pair); }, kTimeoutMs));

    // Goes to the channel itself, whose send() takes the frame's bytes; the link's send() is given
    // a QString in the other tests.
    rtc::DataChannel *viewerChannel = pair.viewer->channel(PeerChannel::clipboard);
    QVERIFY(viewerChannel != nullptr);
    // The last letter takes two bytes in UTF-8, so an equal UTF-16 text on the host shows that the
    // bytes were decoded and not widened one by one.
    QVERIFY(viewerChannel->send(ClipboardExchange::frameFor(QString::fromUtf8("ikili ğ"))));
    QVERIFY(QTest::qWaitFor([&] { return !host.clipboard.writes().empty(); }, kTimeoutMs));
    QCOMPARE(host.clipboard.writes(), std::vector<std::u16string>{u"ikili ğ"});
}

void TestClipboardSync::nothingIsResentOverANewLink()
{
    // The syncs live outside the block of the first link, since what they remember has to survive
    // it.
    SyncSide host(true);
    SyncSide viewer(false);
    {
        LinkPair first;
        host.sync.attach(first.host.get());
        viewer.sync.attach(first.viewer.get());
        test::await(first.negotiate());
        QVERIFY(QTest::qWaitFor([&] { return clipboardOpen(first); }, kTimeoutMs));
        host.clipboard.copy(u"before");
        host.sync.poll();
        QVERIFY(QTest::qWaitFor([&] { return !viewer.clipboard.writes().empty(); }, kTimeoutMs));
        // Both syncs let go while the links still exist; the links are destroyed at the end of
        // this block.
        viewer.sync.detach();
        host.sync.detach();
        first.host->close();
        first.viewer->close();
    }

    // A reconnect: new links, the same syncs, both clipboards still holding the text.
    LinkPair second;
    host.sync.attach(second.host.get());
    viewer.sync.attach(second.viewer.get());
    Heard hostHeard(*second.host);
    Heard viewerHeard(*second.viewer);
    test::await(second.negotiate());
    QVERIFY(QTest::qWaitFor([&] { return clipboardOpen(second); }, kTimeoutMs));
    QVERIFY(host.sync.isPolling());
    QVERIFY(viewer.sync.isPolling());
    host.sync.poll();
    viewer.sync.poll();
    QVERIFY(second.host->send(PeerChannel::clipboard, kMarker));
    QVERIFY(second.viewer->send(PeerChannel::clipboard, kMarker));
    QVERIFY(hostHeard.waitForMarker());
    QVERIFY(viewerHeard.waitForMarker());
    // Both ticks found "before" on their clipboard: the host had sent it and the viewer had
    // written it, and each sync must still know that on the new link.
    QCOMPARE(hostHeard.beforeMarker(), QList<QByteArray>{});
    QCOMPARE(viewerHeard.beforeMarker(), QList<QByteArray>{});

    // Something new still goes.
    viewer.clipboard.copy(u"after");
    viewer.sync.poll();
    QVERIFY(QTest::qWaitFor([&] { return host.clipboard.current() == u"after"; }, kTimeoutMs));
}

void TestClipboardSync::textOverTheLimitNeverLeaves()
{
    LinkPair pair;
    SyncSide viewer(false);
    viewer.sync.attach(pair.viewer.get());
    Heard hostHeard(*pair.host);
    test::await(pair.negotiate());
    QVERIFY(QTest::qWaitFor([&] { return clipboardOpen(pair); }, kTimeoutMs));

    viewer.clipboard.copy(u"small");
    viewer.sync.poll();
    // Each x is one byte in UTF-8, so the text alone takes up all of kMaxFrameBytes and leaves no
    // room for anything a frame adds.
    viewer.clipboard.copy(std::u16string(ClipboardExchange::kMaxFrameBytes, u'x'));
    viewer.sync.poll();
    // A second tick on the same oversized text must not send it either.
    viewer.sync.poll();
    QVERIFY(pair.viewer->send(PeerChannel::clipboard, kMarker));
    QVERIFY(hostHeard.waitForMarker());
    QCOMPARE(hostHeard.beforeMarker(), QList<QByteArray>{ClipboardExchange::frameFor(QStringLiteral("small"))});
    // A text that was held back does not count as sent, so the last one that left is still
    // remembered.
    QCOMPARE(viewer.sync.exchange().lastSentText(), QStringLiteral("small"));
}

void TestClipboardSync::pollFollowsTheLink()
{
    SyncSide viewer(false);
    QVERIFY(!viewer.sync.isPolling());
    {
        LinkPair pair;
        viewer.sync.attach(pair.viewer.get());
        // Polling starts with attach(), not with an open channel: this pair is never negotiated.
        QVERIFY(viewer.sync.isPolling());
        // No channel yet: the tick reads nothing and remembers nothing.
        viewer.clipboard.copy(u"early");
        viewer.sync.poll();
        // Had the tick remembered "early", the text would count as sent without having left.
        QCOMPARE(viewer.sync.exchange().lastSentText(), QString());
        pair.viewer->close();
        viewer.sync.poll();
        QCOMPARE(viewer.sync.exchange().lastSentText(), QString());
    }
    // The link went away under the sync: ticks find nothing, and detach stops them.
    viewer.sync.poll();
    viewer.sync.detach();
    QVERIFY(!viewer.sync.isPolling());

    // No system clipboard here: nothing polls.
    ClipboardSync none(nullptr, [] { return ClipboardDirections{.maySend = true, .mayWrite = true}; });
    LinkPair pair;
    none.attach(pair.viewer.get());
    QVERIFY(!none.isPolling());
    // An incoming frame has nowhere to be written; the call only has to return.
    none.onMessage(ClipboardExchange::frameFor(QStringLiteral("x")));
}

QTEST_GUILESS_MAIN(TestClipboardSync)
#include "tst_clipboard_sync.moc"
