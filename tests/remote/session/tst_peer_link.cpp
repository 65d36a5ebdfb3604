/*
 * Tests a pair of peer links, host and viewer, joined inside one process: label lookup, channel
 * opening and messaging, acceptance of remote descriptions, and closing. Most tests build a fresh
 * pair, attach signal spies, negotiate, and then wait on the event loop, because opening, delivery
 * and teardown finish asynchronously. Two description tests skip the full negotiation and hand the
 * host's offer to the viewer themselves, so they can look at the states in between. The leave test
 * also watches the process-wide Qt log, and the last test compares thread and descriptor counts
 * over repeated sessions.
 */
#include "core/async.h"
#include "remote/session/peer_link.h"
#include "remote/session/rtc/data_channel.h"
#include "remote/session/rtc/peer_connection.h"
#include "support/await.h"
#include "support/peer_link_pair.h"
#include "support/process_resources.h"

#include <QSignalSpy>
#include <QTest>

#include <QMutex>
#include <QStringList>

#include <memory>

using namespace lumo;

namespace {

using ChannelSet = QList<PeerChannel>;

// Must stay in ascending enum order, because it is compared for equality with the sorted list from
// opened().
const ChannelSet kAllChannels = {PeerChannel::inputReliable, PeerChannel::inputRealtime, PeerChannel::files,
                                 PeerChannel::clipboard};

using LinkPair = test::PeerLinkPair;

// Collects warnings and errors from any thread while it lives.
class WarningCapture final {
public:
    WarningCapture()
    {
        // Set before the handler is installed, so a message arriving right after installation
        // finds its collector. The one static pointer allows a single live capture at a time: a
        // second would take over the first one's messages and clear the pointer when destroyed.
        s_active = this;
        m_previous = qInstallMessageHandler(&WarningCapture::handle);
    }
    ~WarningCapture()
    {
        // The old handler goes back first, so new messages stop coming here before the pointer is
        // cleared.
        qInstallMessageHandler(m_previous);
        s_active = nullptr;
    }
    [[nodiscard]] QStringList lines() const
    {
        // Messages may be appended from another thread, so the list is copied under the lock.
        const QMutexLocker lock(&m_mutex);
        return m_lines;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        // Debug and info messages are not recorded; warnings, criticals and fatals are.
        if (type != QtDebugMsg && type != QtInfoMsg && s_active != nullptr) {
            const QMutexLocker lock(&s_active->m_mutex);
            s_active->m_lines.append(text);
        }
        // Every type is passed on, so the usual test output stays complete. The lock has already
        // been released here, so the previous handler never runs while it is held.
        if (s_active != nullptr && s_active->m_previous != nullptr) {
            s_active->m_previous(type, context, text);
        }
    }

    // Qt takes a plain function pointer without user data, so the static handler reaches its
    // object through this.
    static inline WarningCapture *s_active = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    QStringList m_lines;
};

// Reads the channel from each recorded signal. Channels may open in any order, so the result is
// sorted; duplicates are kept, so a channel announced twice gives five entries and no longer
// equals the four in kAllChannels.
ChannelSet opened(const QSignalSpy &spy)
{
    ChannelSet channels;
    for (const QList<QVariant> &arguments : spy) {
        channels.append(arguments.at(0).value<PeerChannel>());
    }
    std::sort(channels.begin(), channels.end());
    return channels;
}

} // namespace

class TestPeerLink final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void labelsNameChannels_data();
    void labelsNameChannels();
    void channelsOpenOnceAndCarryMessagesByRole();
    void secondDescriptionWhileFirstAppliesIsIgnored();
    void refusedDescriptionGivesItsClaimBack();
    void closedLinkGoesQuiet();
    void normalLeaveLogsNoError_data();
    void normalLeaveLogsNoError();
    void closedLinksReleaseThreadsAndSockets();
};

void TestPeerLink::labelsNameChannels_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("channel"); // -1: not a channel of ours

    QTest::newRow("reliable input") << "inputReliable" << int(PeerChannel::inputReliable);
    QTest::newRow("older name of reliable input") << "input" << int(PeerChannel::inputReliable);
    QTest::newRow("realtime input") << "inputRealtime" << int(PeerChannel::inputRealtime);
    QTest::newRow("files") << "files" << int(PeerChannel::files);
    QTest::newRow("clipboard") << "clipboard" << int(PeerChannel::clipboard);
    QTest::newRow("unknown label") << "chat" << -1;
    QTest::newRow("case matters") << "Files" << -1;
}

void TestPeerLink::labelsNameChannels()
{
    QFETCH(QString, label);
    QFETCH(int, channel);
    const std::optional<PeerChannel> found = peerChannelForLabel(label);
    // An empty optional becomes -1 to match the data rows: "chat" finds nothing and compares as
    // -1.
    QCOMPARE(found ? int(*found) : -1, channel);
}

void TestPeerLink::channelsOpenOnceAndCarryMessagesByRole()
{
    LinkPair pair;
    // The spies are attached before negotiation, so no early signal is missed.
    QSignalSpy hostOpened(pair.host.get(), &PeerLink::channelOpened);
    QSignalSpy viewerOpened(pair.viewer.get(), &PeerLink::channelOpened);
    QSignalSpy hostReceived(pair.host.get(), &PeerLink::messageReceived);
    QSignalSpy viewerReceived(pair.viewer.get(), &PeerLink::messageReceived);
    test::await(pair.negotiate());

    QTRY_COMPARE_WITH_TIMEOUT(opened(hostOpened), kAllChannels, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(opened(viewerOpened), kAllChannels, 15000);
    for (PeerChannel which : kAllChannels) {
        QVERIFY(pair.host->isOpen(which));
        QVERIFY(pair.viewer->isOpen(which));
    }

    QVERIFY(pair.viewer->send(PeerChannel::inputReliable, QStringLiteral("{\"type\":\"keyDown\"}")));
    QVERIFY(pair.host->send(PeerChannel::clipboard, QStringLiteral("pano")));
    QTRY_COMPARE(hostReceived.size(), 1);
    QCOMPARE(hostReceived.at(0).at(0).value<PeerChannel>(), PeerChannel::inputReliable);
    QCOMPARE(hostReceived.at(0).at(1).toByteArray(), QByteArray("{\"type\":\"keyDown\"}"));
    QTRY_COMPARE(viewerReceived.size(), 1);
    QCOMPARE(viewerReceived.at(0).at(0).value<PeerChannel>(), PeerChannel::clipboard);

    // Open was announced once per channel, also for the answerer's channels that came already open.
    QTest::qWait(100);
    // The comparisons above stop at the first match; counting again after a pause catches a
    // repeated announcement that arrives later.
    QCOMPARE(hostOpened.size(), kAllChannels.size());
    QCOMPARE(viewerOpened.size(), kAllChannels.size());
}

void TestPeerLink::secondDescriptionWhileFirstAppliesIsIgnored()
{
    LinkPair pair;
    pair.host->createChannels();
    const rtc::SessionDescription offer = test::await(pair.host->peer()->createOffer());
    test::await(pair.host->peer()->setLocalDescription(offer));

    std::optional<bool> first;
    // The lambda is a named local because its coroutine reads the captures through the closure
    // object after suspending; a temporary closure would be gone by then.
    auto applyFirst = [&]() -> QCoro::Task<> { first = co_await pair.viewer->applyRemoteDescription(offer); };
    // A QCoro task starts running at once and returns here at its first suspension, so the pending
    // flag can be checked before the event loop turns.
    auto running = applyFirst();
    QVERIFY(pair.viewer->remoteDescriptionPending());
    QCOMPARE(test::await(pair.viewer->applyRemoteDescription(offer)), false);
    QTRY_VERIFY(first.has_value());
    QCOMPARE(*first, true);
    QVERIFY(pair.viewer->remoteDescriptionSet());
    // With the first description in place, a further one is still turned down with false, not with
    // an exception.
    QCOMPARE(test::await(pair.viewer->applyRemoteDescription(offer)), false);
}

void TestPeerLink::refusedDescriptionGivesItsClaimBack()
{
    LinkPair pair;
    pair.host->createChannels();
    const rtc::SessionDescription offer = test::await(pair.host->peer()->createOffer());
    test::await(pair.host->peer()->setLocalDescription(offer));

    // The second line lacks the "type=value" form that SDP requires, so parsing fails.
    const rtc::SessionDescription broken{QStringLiteral("offer"), QStringLiteral("v=0\r\nthis is no sdp\r\n")};
    QVERIFY_THROWS_EXCEPTION(std::exception, test::await(pair.viewer->applyRemoteDescription(broken)));
    QVERIFY(!pair.viewer->remoteDescriptionPending());
    QVERIFY(!pair.viewer->remoteDescriptionSet());
    // The same link takes a good offer after the failure, which shows that the failed attempt left
    // no claim behind.
    QCOMPARE(test::await(pair.viewer->applyRemoteDescription(offer)), true);
}

void TestPeerLink::closedLinkGoesQuiet()
{
    LinkPair pair;
    QSignalSpy viewerOpened(pair.viewer.get(), &PeerLink::channelOpened);
    test::await(pair.negotiate());
    QTRY_COMPARE_WITH_TIMEOUT(viewerOpened.size(), kAllChannels.size(), 15000);

    // These spies start after the channels have opened, so they count only what arrives from
    // close() onwards.
    QSignalSpy hostReceived(pair.host.get(), &PeerLink::messageReceived);
    QSignalSpy hostClosed(pair.host.get(), &PeerLink::channelClosed);
    QSignalSpy hostIce(pair.host.get(), &PeerLink::iceConnectionStateChanged);
    pair.host->close();
    // Closing twice must be harmless.
    pair.host->close();
    QVERIFY(pair.host->isClosed());
    QCOMPARE(pair.host->peer(), nullptr);
    for (PeerChannel which : kAllChannels) {
        QCOMPARE(pair.host->channel(which), nullptr);
        QVERIFY(!pair.host->send(which, QStringLiteral("x")));
    }
    // The viewer's messages and the connection's last events find nobody on the closed side.
    pair.viewer->send(PeerChannel::inputReliable, QStringLiteral("late"));
    // Silence cannot be polled for, so the test waits a fixed time and then expects zero signals.
    QTest::qWait(300);
    QCOMPARE(hostReceived.size(), 0);
    QCOMPARE(hostClosed.size(), 0);
    QCOMPARE(hostIce.size(), 0);
    const rtc::SessionDescription any{QStringLiteral("answer"), QStringLiteral("v=0\r\n")};
    // A closed link answers false and does not throw.
    QCOMPARE(test::await(pair.host->applyRemoteDescription(any)), false);
}

void TestPeerLink::normalLeaveLogsNoError_data()
{
    QTest::addColumn<bool>("viewerFirst");
    QTest::newRow("viewer closes, then the host") << true;
    QTest::newRow("host closes, then the viewer") << false;
}

void TestPeerLink::normalLeaveLogsNoError()
{
    // The side that closes last keeps sending into a path whose other end is gone until the leave
    // reaches it: that is how every session ends, not an engine fault.
    QFETCH(bool, viewerFirst);
    LinkPair pair;
    pair.host->peer()->addVideoTrack(
        rtc::VideoSourceSpec{QStringLiteral("videotestsrc is-live=true"), QSize(320, 240), 30}, QStringLiteral("s"));
    QSignalSpy viewerOpened(pair.viewer.get(), &PeerLink::channelOpened);
    bool hasTrack = false;
    connect(pair.viewer.get(), &PeerLink::remoteTrackChanged, this, [&hasTrack] { hasTrack = true; });
    test::await(pair.negotiate());
    QTRY_COMPARE_WITH_TIMEOUT(viewerOpened.size(), kAllChannels.size(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(hasTrack, 15000);
    QVERIFY(pair.host->send(PeerChannel::clipboard, QStringLiteral("x")));
    QVERIFY(pair.viewer->send(PeerChannel::inputReliable, QStringLiteral("y")));

    // Capturing starts once the session is up, so messages from negotiation do not count.
    WarningCapture capture;
    PeerLink &first = viewerFirst ? *pair.viewer : *pair.host;
    PeerLink &second = viewerFirst ? *pair.host : *pair.viewer;
    QSignalSpy secondIce(&second, &PeerLink::iceConnectionStateChanged);
    first.close();
    // The leave message takes a while; the remaining side keeps streaming meanwhile.
    QTest::qWait(1500);
    // The result is ignored because the other end is already closed; only what gets logged
    // matters.
    second.send(PeerChannel::clipboard, QStringLiteral("late"));
    QTest::qWait(500);
    second.close();
    // Gives messages from the teardown time to arrive before the lines are read.
    QTest::qWait(200);
    QVERIFY2(capture.lines().isEmpty(), qPrintable(capture.lines().join(u'\n')));
}

void TestPeerLink::closedLinksReleaseThreadsAndSockets()
{
    // A host runs share after share: each ended link must give back its engine threads and sockets.
    const auto connectAndClose = [] {
        LinkPair pair;
        pair.host->peer()->addVideoTrack(
            rtc::VideoSourceSpec{QStringLiteral("videotestsrc is-live=true"), QSize(320, 240), 30},
            QStringLiteral("s"));
        QSignalSpy viewerOpened(pair.viewer.get(), &PeerLink::channelOpened);
        bool hasTrack = false;
        QObject::connect(pair.viewer.get(), &PeerLink::remoteTrackChanged, pair.viewer.get(),
                         [&hasTrack] { hasTrack = true; });
        test::await(pair.negotiate());
        QTRY_COMPARE_WITH_TIMEOUT(viewerOpened.size(), kAllChannels.size(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(hasTrack, 15000);
        pair.viewer->close();
        pair.host->close();
        // The peers go on a later turn of the event loop.
        QTest::qWait(50);
    };
    connectAndClose(); // loads the plugins and starts GStreamer's shared threads
    // Measured after one full round, so resources that are loaded once and kept do not look like a
    // leak.
    const auto baseline = test::ProcessResources::now();
    for (int i = 0; i < 4; ++i) {
        connectAndClose();
    }
    // Absorbs small fluctuations yet stays below one leak per round: from a baseline of 20
    // threads, four rounds losing one each end at 24, above the allowed 22.
    constexpr int kSlack = 2;
    const auto released = [&baseline] {
        const auto now = test::ProcessResources::now();
        return now.fds <= baseline.fds + kSlack && now.threads <= baseline.threads + kSlack;
    };
    // Threads and sockets may end a little after close(), so fresh counts are taken until they fit
    // or ten seconds pass.
    QTRY_VERIFY_WITH_TIMEOUT(released(), 10000);
}

// Runs with a core application: an event loop is needed, a display is not.
QTEST_GUILESS_MAIN(TestPeerLink)
#include "tst_peer_link.moc"
