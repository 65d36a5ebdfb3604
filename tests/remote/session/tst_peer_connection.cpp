/*
 * Runs two peer connections, a host and a viewer, against each other in one process and checks
 * what each side observes of channels, video, statistics and teardown. Each test builds its own
 * peers, adds channels or a video track on the host, hooks the viewer's arrival signals and only
 * then exchanges offer and answer, so that no arrival is missed. After that it polls with the QTRY
 * macros, which keep the event loop turning while the engine's threads work. The text helpers at
 * the top take session descriptions apart or damage them, so tests can check or spoil single
 * lines. Two things outlast a test: the process-wide GStreamer registry, which the decoder test
 * edits and puts back, and the threads and descriptors that the last test counts.
 */
#include "remote/session/host_data_channels.h"
#include "remote/session/rtc/gst_handles.h"
#include "remote/session/rtc/peer_connection.h"

#include "core/async.h"
#include "support/await.h"
#include "support/process_resources.h"
#include "support/rtc_peer_pair.h"

#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gst/gst.h>

#include <atomic>
#include <memory>

using namespace lumo::rtc;
using lumo::test::await;

namespace {

// The lines of the first m-section of `kind` ("video", "application"), without line ends.
QStringList sectionLines(const QString &sdp, const QString &kind)
{
    // One pass over the lines: nothing is kept until the wanted m= line, and the next m= line ends
    // the scan. Session-level lines before the first section are therefore left out, and the
    // result is empty when there is no such section, which callers must check before using
    // first().
    QStringList section;
    bool inside = false;
    for (const QString &line : sdp.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        if (line.startsWith(QStringLiteral("m="))) {
            if (inside) {
                break;
            }
            // The space after the kind makes it match the whole media name: "m=video 9 ..." fits
            // "video", while a longer name that starts the same way does not.
            inside = line.startsWith(QStringLiteral("m=") + kind + u' ');
        }
        if (inside) {
            section.append(line);
        }
    }
    return section;
}

// Returns the first match only, or a null string that callers detect with isEmpty(). Callers
// looking for a payload type end the prefix with a space, so that "a=fmtp:96 " can't match a
// longer number.
QString lineStarting(const QStringList &lines, const QString &prefix)
{
    for (const QString &line : lines) {
        if (line.startsWith(prefix)) {
            return line;
        }
    }
    return {};
}

// Applies (pattern, replacement) pairs in order; a pattern that matches nothing is a broken row.
QString mutated(QString sdp, const QStringList &edits)
{
    // The list is flat: entries 0 and 1 are the first pair, 2 and 3 the second. Each pattern runs
    // on the text left by the pairs before it, and a last entry without a partner is ignored.
    for (qsizetype i = 0; i + 1 < edits.size(); i += 2) {
        const QRegularExpression pattern(edits.at(i));
        if (!pattern.match(sdp).hasMatch()) {
            // An empty result makes the caller's isEmpty() check fail the row. Without it, a
            // pattern that no longer fits would quietly test an undamaged description.
            return {};
        }
        // Replaces each match in the text, not just the first, so a line repeated in several
        // sections changes in all of them. Replacements may refer to captured groups with \1.
        sdp.replace(pattern, edits.at(i + 1));
    }
    return sdp;
}

// ICE may already have moved on from connected to completed when a poll looks, so both count as a
// working path.
bool isConnected(IceConnectionState state)
{
    return state == IceConnectionState::connected || state == IceConnectionState::completed;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, once per row where a slot of the
// same name with the suffix _data exists.
class TestPeerConnection final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void channelsArriveWithOptionsAndOpenOnce();
    void messagesCrossBothWays();
    void everythingThePeerSendsIsCounted_data();
    void everythingThePeerSendsIsCounted();
    void oversizeMessageRefused();
    void awaitedSendDrainsBacklog();
    void videoFramesReachGuiThread();
    void everyH264DecoderShowsThePicture_data();
    void everyH264DecoderShowsThePicture();
    void offerDescribesSentVideo_data();
    void offerDescribesSentVideo();
    void keyFrameFollowsConnection();
    void lostPacketIsRepaired_data();
    // Standing between a data slot and its test does no harm, because Qt Test pairs those two by
    // name and not by position.
    void unreachablePeerReportedFailed();
    void lostPacketIsRepaired();
    void senderParametersReachEncoderAndCaps();
    void descriptionMutations_data();
    void descriptionMutations();
    void answerWithForeignCertificateNeverConnects();
    void localCandidatesCarryMid();
    void candidateForUnknownMidRejected();
    void offerWithTooManyVideoSectionsRefused();
    void closeEndsWithoutLateCallbacks();
    void closeStopsTheCaptureAtOnce();
    void closedPairsReleaseThreadsAndSockets_data();
    void closedPairsReleaseThreadsAndSockets();
};

// Creates the host's standard channels before negotiating, then compares what arrives at the
// viewer with the specification each was created from. Opens are counted per label on both sides,
// so that a second report for the same channel shows up as 2 and not as the same "open" flag.
void TestPeerConnection::channelsArriveWithOptionsAndOpenOnce()
{
    lumo::test::RtcPeerPair pair;
    QList<DataChannel *> hostChannels;
    QHash<QString, int> hostOpened;
    for (const auto &spec : lumo::hostDataChannels()) {
        auto *channel = pair.host->createDataChannel(spec.label, spec.init);
        connect(channel, &DataChannel::opened, this, [&hostOpened, channel] { ++hostOpened[channel->label()]; });
        hostChannels.append(channel);
    }
    QHash<QString, DataChannel *> arrived;
    QHash<QString, int> viewerOpened;
    // The viewer's opened signal is hooked inside the arrival handler, the earliest moment the
    // channel object is known there. Hooking it later could miss the one report the test counts.
    connect(pair.viewer.get(), &PeerConnection::dataChannel, this, [&](DataChannel *channel) {
        arrived.insert(channel->label(), channel);
        connect(channel, &DataChannel::opened, this, [&viewerOpened, channel] { ++viewerOpened[channel->label()]; });
    });
    // Created before negotiation, as a spy records only the signals sent after it exists.
    QSignalSpy iceStates(pair.host.get(), &PeerConnection::iceConnectionStateChanged);
    await(pair.negotiate());

    // The size counts distinct labels, not reports: it reaches 4 only once four different channels
    // have opened. Repeated opens are caught by the comparisons with 1 further down.
    QTRY_COMPARE_WITH_TIMEOUT(viewerOpened.size(), 4, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(hostOpened.size(), 4, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(isConnected(pair.host->iceConnectionState()), 10000);
    QTest::qWait(300); // late on-open reports would land here
    for (const auto &spec : lumo::hostDataChannels()) {
        const QString &label = spec.label;
        QVERIFY2(arrived.contains(label), qPrintable(label));
        auto *channel = arrived.value(label);
        QCOMPARE(channel->ordered(), spec.init.ordered);
        // A channel without a retransmission limit reads back as -1, so an unset option is mapped
        // to that value before comparing.
        QCOMPARE(channel->maxRetransmits(), spec.init.maxRetransmits.value_or(-1));
        QCOMPARE(channel->protocol(), QStringLiteral("sctp"));
        QCOMPARE(channel->state(), DataChannelState::open);
        QCOMPARE(viewerOpened.value(label), 1);
        QCOMPARE(hostOpened.value(label), 1);
    }
    QVERIFY(!iceStates.isEmpty());
}

// Sends one text message to the viewer, and a binary and a text message to the host, then checks
// content, order and the binary flag that comes as the second signal argument.
void TestPeerConnection::messagesCrossBothWays()
{
    lumo::test::RtcPeerPair pair;
    auto *hostFiles = pair.host->createDataChannel(QStringLiteral("files"));
    QPointer<DataChannel> viewerFiles;
    connect(pair.viewer.get(), &PeerConnection::dataChannel, this, [&](DataChannel *c) { viewerFiles = c; });
    await(pair.negotiate());
    QTRY_VERIFY_WITH_TIMEOUT(viewerFiles && viewerFiles->state() == DataChannelState::open, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(hostFiles->state(), DataChannelState::open, 10000);

    // The spies start only when both ends are open, so their counts cover just the messages sent
    // below.
    QSignalSpy atViewer(viewerFiles.data(), &DataChannel::messageReceived);
    QSignalSpy atHost(hostFiles, &DataChannel::messageReceived);
    // Characters outside ASCII show whether the text survives the conversion to UTF-8 and back,
    // since the receiver hands over bytes.
    const QString text = QStringLiteral(R"({"type":"clipboard-sync","text":"çğış ✓"})");
    // The length is given because the data starts with a zero byte: measured as a C string it
    // would be empty. Three escaped bytes and the seven characters of " binary" make 10.
    const QByteArray binary("\x00\x01\xff binary", 10);
    QVERIFY(hostFiles->send(text));
    QVERIFY(viewerFiles->send(binary));
    // Sent straight after the binary message and expected at index 1, so this also checks that the
    // channel keeps the order and tells the two kinds apart.
    QVERIFY(viewerFiles->send(QStringLiteral("second")));
    QTRY_COMPARE_WITH_TIMEOUT(atViewer.size(), 1, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(atHost.size(), 2, 5000);
    QCOMPARE(QString::fromUtf8(atViewer.at(0).at(0).toByteArray()), text);
    QCOMPARE(atViewer.at(0).at(1).toBool(), false);
    QCOMPARE(atHost.at(0).at(0).toByteArray(), binary);
    QCOMPARE(atHost.at(0).at(1).toBool(), true);
    QCOMPARE(atHost.at(1).at(0).toByteArray(), QByteArray("second"));
}

void TestPeerConnection::everythingThePeerSendsIsCounted_data()
{
    // Selects the only kind of traffic in the connection: a data channel for false, a video track
    // for true. With both at once, one could hide that the other isn't counted.
    QTest::addColumn<bool>("withVideo");
    // The viewer sends nothing of its own: what the host hears are the SCTP acknowledgements of
    // what it sent, or the receiver's RTCP reports.
    QTest::newRow("only acknowledgements of the host's messages") << false;
    QTest::newRow("only receiver reports of the host's picture") << true;
}

// Whatever reaches the host from the viewer's transport moves its count: the path watch relies on
// it when the viewer itself is idle.
void TestPeerConnection::everythingThePeerSendsIsCounted()
{
    // Takes the packet count once the connection carries traffic and then requires it to grow.
    // Growth is compared, not a fixed number, because the handshake has already moved the counter
    // by an amount that varies.
    QFETCH(bool, withVideo);
    lumo::test::RtcPeerPair pair;
    // Set before negotiation and short against the 15 second wait at the end: at one report a
    // second there is room for about fifteen, so a single lost one can't fail the test.
    pair.viewer->setReportInterval(std::chrono::milliseconds(1000));
    DataChannel *hostFiles = nullptr;
    QPointer<DataChannel> viewerFiles;
    QPointer<RemoteVideoTrack> track;
    if (withVideo) {
        pair.host->addVideoTrack(
            VideoSourceSpec{QStringLiteral("videotestsrc is-live=true pattern=smpte"), QSize(320, 180), 15}, "screen");
        connect(pair.viewer.get(), &PeerConnection::remoteVideoTrack, this, [&](RemoteVideoTrack *t) { track = t; });
    } else {
        hostFiles = pair.host->createDataChannel(QStringLiteral("files"));
        connect(pair.viewer.get(), &PeerConnection::dataChannel, this, [&](DataChannel *c) { viewerFiles = c; });
    }
    QCOMPARE(pair.host->packetsFromPeer(), quint64(0));
    await(pair.negotiate());
    if (withVideo) {
        QTRY_VERIFY_WITH_TIMEOUT(track && track->framesDecoded() > 0, 20000);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(viewerFiles && viewerFiles->state() == DataChannelState::open, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(hostFiles->state(), DataChannelState::open, 10000);
    }
    const quint64 before = pair.host->packetsFromPeer();
    QVERIFY(before > 0); // the viewer's side of the DTLS handshake at least
    // Only the channel row has to cause traffic here. In the other row the live picture keeps
    // flowing and the viewer's reports come by themselves.
    if (!withVideo) {
        for (int i = 0; i < 5; ++i) {
            QVERIFY(hostFiles->send(QStringLiteral("chunk %1").arg(i)));
        }
    }
    QTRY_VERIFY_WITH_TIMEOUT(pair.host->packetsFromPeer() > before, 15000);
}

// Checks the message limit from both sides: one byte over it is refused by the plain and by the
// awaited send, and a message of exactly the limit arrives.
void TestPeerConnection::oversizeMessageRefused()
{
    lumo::test::RtcPeerPair pair;
    auto *channel = pair.host->createDataChannel(QStringLiteral("files"));
    QPointer<DataChannel> remote;
    connect(pair.viewer.get(), &PeerConnection::dataChannel, this, [&](DataChannel *c) { remote = c; });
    await(pair.negotiate());
    QTRY_COMPARE_WITH_TIMEOUT(channel->state(), DataChannelState::open, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(remote, 5000);
    QSignalSpy received(remote.data(), &DataChannel::messageReceived);

    // With the limit of 65536 that the error text names, this is 65537 bytes, the smallest message
    // that must be refused.
    const QByteArray tooBig(DataChannel::kMaxMessageBytes + 1, 'x');
    QVERIFY(!channel->send(tooBig));
    QVERIFY(channel->lastError().contains(QStringLiteral("65536")));
    QVERIFY_THROWS_EXCEPTION(RtcError, await(channel->sendWhenReady(tooBig, true, 0)));
    // The limit itself still goes through.
    QVERIFY(channel->send(QByteArray(DataChannel::kMaxMessageBytes, 'y')));
    // Also shows that the refused messages never left: had one gone out ahead of this, the first
    // message received would have 65537 bytes and the size check would fail.
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, 5000);
    QCOMPARE(received.at(0).at(0).toByteArray().size(), DataChannel::kMaxMessageBytes);
}

// Pushes far more data through a channel than it may queue, using the awaited send, and checks
// both that the backlog stayed bounded and that every byte arrived.
void TestPeerConnection::awaitedSendDrainsBacklog()
{
    lumo::test::RtcPeerPair pair;
    auto *channel = pair.host->createDataChannel(QStringLiteral("files"));
    QPointer<DataChannel> remote;
    connect(pair.viewer.get(), &PeerConnection::dataChannel, this, [&](DataChannel *c) { remote = c; });
    await(pair.negotiate());
    QTRY_COMPARE_WITH_TIMEOUT(channel->state(), DataChannelState::open, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(remote, 5000);
    qint64 receivedBytes = 0;
    connect(remote.data(), &DataChannel::messageReceived, this,
            [&](const QByteArray &data, bool) { receivedBytes += data.size(); });

    // 8 MiB in 64 KiB messages with a 256 KiB high-water mark: every send waits for the backlog.
    constexpr int kMessages = 128;
    constexpr qint64 kHighWater = 256 * 1024;
    qint64 worstBacklog = 0;
    // The coroutine takes what it needs as parameters and captures nothing, because parameters are
    // kept in the coroutine's own frame while captures live in the lambda object. The reference
    // stays valid since await() returns only after the loop is done.
    await([](DataChannel *channel, qint64 &worst) -> QCoro::Task<> {
        for (int i = 0; i < kMessages; ++i) {
            co_await channel->sendWhenReady(QByteArray(DataChannel::kMaxMessageBytes, char('a' + i % 26)), true,
                                            kHighWater);
            // Read right after each send, when the message just queued still counts, so this
            // catches the peaks and not the drained state.
            worst = std::max(worst, channel->bufferedAmount());
        }
    }(channel, worstBacklog));
    // A send may go ahead with the backlog at the mark and then adds one message, so the bound is
    // 262144 + 65536 = 327680 bytes.
    QVERIFY2(worstBacklog <= kHighWater + DataChannel::kMaxMessageBytes, qPrintable(QString::number(worstBacklog)));
    QTRY_COMPARE_WITH_TIMEOUT(receivedBytes, qint64(kMessages) * DataChannel::kMaxMessageBytes, 20000);
}

// Follows a picture from the host's source to the viewer's image, then checks that an image still
// held is left alone by the decoder and that both sides' statistics agree that frames moved.
void TestPeerConnection::videoFramesReachGuiThread()
{
    lumo::test::RtcPeerPair pair;
    auto *sender = pair.host->addVideoTrack(
        VideoSourceSpec{QStringLiteral("videotestsrc is-live=true pattern=ball"), QSize(640, 360), 30}, "screen");
    QCOMPARE(sender->trackKind(), QStringLiteral("video"));
    QPointer<RemoteVideoTrack> track;
    // A QPointer turns null when the track is destroyed, so the polls below can test it without
    // touching a deleted object.
    connect(pair.viewer.get(), &PeerConnection::remoteVideoTrack, this, [&](RemoteVideoTrack *t) { track = t; });
    await(pair.negotiate());
    QTRY_VERIFY_WITH_TIMEOUT(track, 20000);
    QSignalSpy frames(track.data(), &RemoteVideoTrack::frameReady);
    QTRY_VERIFY_WITH_TIMEOUT(frames.size() >= 5, 20000);
    QCOMPARE(track->frameSize(), QSize(640, 360));
    QVERIFY(!track->latestFrame().isNull());

    // A frame the GUI still holds keeps its pixels while newer frames are decoded (the ball moves):
    // its buffer must not go back to the decoder side for reuse.
    const QImage held = track->latestFrame();
    // copy() duplicates the pixels, while a plain QImage assignment shares them. Comparing two
    // shared images would succeed even after the buffer had been overwritten.
    const QImage heldCopy = held.copy();
    const qint64 decodedBefore = track->framesDecoded();
    // Ten more decoded frames give the decoder side repeated chances to reuse the held buffer,
    // which a single new frame might not.
    QTRY_VERIFY_WITH_TIMEOUT(track->framesDecoded() >= decodedBefore + 10, 20000);
    // Different keys mean the track has really moved on to other image data. Otherwise the
    // comparison below would set the newest frame against itself.
    QVERIFY(track->latestFrame().cacheKey() != held.cacheKey());
    QCOMPARE(held, heldCopy);

    const auto stats = await(pair.viewer->getStats());
    QVERIFY(stats.bytesReceived > 0);
    QVERIFY(stats.framesDecoded >= 5);
    const auto sent = await(pair.host->getStats());
    QVERIFY(sent.bytesSent > 0);
    QVERIFY(sent.framesEncoded >= 5);
}

void TestPeerConnection::everyH264DecoderShowsThePicture_data()
{
    QTest::addColumn<QString>("decoder");
    QTest::addColumn<QString>("hidden"); // taken out of the registry, so the viewer picks `decoder`
    // Each row hides the decoder that the other one tests, so that the viewer is left with the one
    // named first.
    QTest::newRow("libav") << QStringLiteral("avdec_h264") << QStringLiteral("openh264dec");
    QTest::newRow("openh264, where libav is missing") << QStringLiteral("openh264dec") << QStringLiteral("avdec_h264");
}

// Steers the viewer's choice by removing the rival decoder from GStreamer's registry before any
// pipeline exists, then simply requires pictures of the right size.
void TestPeerConnection::everyH264DecoderShowsThePicture()
{
    // The encoder writes several slices per frame; each decoder must get whole frames it can decode.
    QFETCH(QString, decoder);
    QFETCH(QString, hidden);
    lumo::rtc::ensureGstInitialised();
    GstRegistry *registry = gst_registry_get();
    GstPluginFeature *wanted = gst_registry_lookup_feature(registry, qPrintable(decoder));
    // A machine without this decoder skips the row instead of failing. When it is found, the
    // lookup has returned a reference, which is dropped at once because only its presence matters.
    if (wanted == nullptr) {
        QSKIP(qPrintable(decoder + QStringLiteral(" is not installed")));
    }
    gst_object_unref(wanted);
    GstPluginFeature *other = gst_registry_lookup_feature(registry, qPrintable(hidden));
    // The rival may not be installed, and then there is nothing to hide. The reference from the
    // lookup is kept on purpose: it keeps the feature alive while it is out of the registry, so
    // the guard can add it back.
    if (other != nullptr) {
        gst_registry_remove_feature(registry, other);
    }
    // QVERIFY and the polling macros return early on failure, so only a scope guard restores the
    // registry on every way out. Declared before the pair, it also runs after the pair is
    // destroyed. The registry serves the whole process, and later tests would otherwise run
    // without this decoder.
    const auto restore = qScopeGuard([registry, other] {
        if (other != nullptr) {
            gst_registry_add_feature(registry, other);
            gst_object_unref(other);
        }
    });

    lumo::test::RtcPeerPair pair;
    pair.host->addVideoTrack(VideoSourceSpec{QStringLiteral("videotestsrc is-live=true pattern=ball"), QSize(1280, 720),
                                             30, VideoCodec::h264},
                             "screen");
    QPointer<RemoteVideoTrack> track;
    connect(pair.viewer.get(), &PeerConnection::remoteVideoTrack, this, [&](RemoteVideoTrack *t) { track = t; });
    await(pair.negotiate());
    QTRY_VERIFY_WITH_TIMEOUT(track, 20000);
    QSignalSpy frames(track.data(), &RemoteVideoTrack::frameReady);
    QTRY_VERIFY_WITH_TIMEOUT(frames.size() >= 10, 20000);
    QCOMPARE(track->frameSize(), QSize(1280, 720));
}

void TestPeerConnection::offerDescribesSentVideo_data()
{
    QTest::addColumn<VideoCodec>("codec");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("framerate");
    QTest::addColumn<QStringList>("fmtp"); // parameters the a=fmtp line must carry
    // Constrained baseline (42 c0) at the level the encoder is held to.
    QTest::newRow("h264 360p30, level 4.2")
        << VideoCodec::h264 << QSize(640, 360) << 30
        << QStringList{QStringLiteral("packetization-mode=1"), QStringLiteral("profile-level-id=42c02a"),
                       QStringLiteral("level-asymmetry-allowed=1")};
    // The last two digits of profile-level-id are ten times the level in hex: 2a is 42, level 4.2,
    // in the row above, and 32 is 50, level 5.0, for this larger picture.
    QTest::newRow("h264 1440p30, level 5.0")
        << VideoCodec::h264 << QSize(2560, 1440) << 30
        << QStringList{QStringLiteral("packetization-mode=1"), QStringLiteral("profile-level-id=42c032"),
                       QStringLiteral("level-asymmetry-allowed=1")};
    // The empty list makes the test look for the codec's a=rtpmap line instead of a=fmtp
    // parameters.
    QTest::newRow("vp8") << VideoCodec::vp8 << QSize(640, 360) << 30 << QStringList{};
}

// Works in three stages: the offer is read as text, a separate pair produces an answer that must
// offer the same loss repair, and then the first pair connects to show that the announced stream
// is the one that arrives.
void TestPeerConnection::offerDescribesSentVideo()
{
    // A peer answers what the offer says: without the H.264 parameters it assumes packetization
    // mode 0, and without a=ssrc / a=msid it can't tell which stream the track belongs to.
    QFETCH(VideoCodec, codec);
    QFETCH(QSize, size);
    QFETCH(int, framerate);
    QFETCH(QStringList, fmtp);
    lumo::test::RtcPeerPair pair;
    pair.host->createDataChannel(QStringLiteral("inputReliable"));
    QVERIFY(
        pair.host->addVideoTrack(VideoSourceSpec{QStringLiteral("videotestsrc is-live=true"), size, framerate, codec},
                                 "stream-7f3a") != nullptr);
    const auto offer = await(pair.host->createOffer());
    const QStringList video = sectionLines(offer.sdp, QStringLiteral("video"));
    QVERIFY2(!video.isEmpty(), qPrintable(offer.sdp));
    // Field 3 of the m= line, counted from zero, is the preferred payload type: "m=video 9
    // UDP/TLS/RTP/SAVPF 96 97" gives 96. The other attributes are looked up by this number.
    const QString payload = video.first().section(u' ', 3, 3);
    if (fmtp.isEmpty()) {
        QVERIFY(!lineStarting(video, QStringLiteral("a=rtpmap:") + payload + u' ').isEmpty());
    } else {
        const QString line = lineStarting(video, QStringLiteral("a=fmtp:") + payload + u' ');
        QVERIFY2(!line.isEmpty(), qPrintable(video.join(u'\n')));
        // Whole parameters are compared, so "packetization-mode=1" can't be satisfied by a longer
        // value. The list must be separated by bare semicolons, as a space after one would stay
        // part of the next entry.
        const QStringList parameters = line.section(u' ', 1).split(u';');
        for (const QString &expected : std::as_const(fmtp)) {
            QVERIFY2(parameters.contains(expected), qPrintable(line));
        }
    }
    // Lost packets are asked for (NACK) and resent on an RTX stream tied to the media payload type;
    // a lost picture is asked for with PLI. The answer says the same, or a browser sender resends
    // nothing.
    const auto checkRepair = [](const QStringList &section, const QString &payload) {
        const QString text = section.join(u'\n');
        QVERIFY2(section.contains(QStringLiteral("a=rtcp-fb:") + payload + QStringLiteral(" nack")), qPrintable(text));
        QVERIFY2(section.contains(QStringLiteral("a=rtcp-fb:") + payload + QStringLiteral(" nack pli")),
                 qPrintable(text));
        QString rtxPayload;
        // The resend stream has a payload type of its own, found by its codec name: nine
        // characters of "a=rtpmap:" are cut off, so "a=rtpmap:98 rtx/90000" gives 98.
        for (const QString &line : section) {
            if (line.startsWith(QStringLiteral("a=rtpmap:")) && line.endsWith(QStringLiteral(" rtx/90000"))) {
                rtxPayload = line.mid(9).section(u' ', 0, 0);
            }
        }
        QVERIFY2(!rtxPayload.isEmpty() && rtxPayload != payload, qPrintable(text));
        // An attribute counts only if the payload type is listed on the m= line as well. The first
        // three fields there are media, port and protocol, hence mid(3).
        QVERIFY2(section.first().split(u' ').mid(3).contains(rtxPayload), qPrintable(section.first()));
        QVERIFY2(section.contains(QStringLiteral("a=fmtp:%1 apt=%2").arg(rtxPayload, payload)), qPrintable(text));
    };
    checkRepair(video, payload);
    // A failing QVERIFY2 inside the lambda returns from the lambda only, so the test itself has to
    // stop here.
    if (QTest::currentTestFailed()) {
        return;
    }
    {
        // The answer comes from a pair of its own because these calls advance the state of both
        // peers, and the first pair must still be fresh for the full negotiation at the end.
        lumo::test::RtcPeerPair answering;
        answering.host->addVideoTrack(
            VideoSourceSpec{QStringLiteral("videotestsrc is-live=true"), size, framerate, codec}, "stream-7f3a");
        const auto answerOffer = await(answering.host->createOffer());
        await(answering.host->setLocalDescription(answerOffer));
        await(answering.viewer->setRemoteDescription(answerOffer));
        const auto answer = await(answering.viewer->createAnswer());
        const QStringList answered = sectionLines(answer.sdp, QStringLiteral("video"));
        QVERIFY2(!answered.isEmpty(), qPrintable(answer.sdp));
        // The answer's own m= line decides which payload type to check, as the answerer writes its
        // own list.
        checkRepair(answered, answered.first().section(u' ', 3, 3));
        if (QTest::currentTestFailed()) {
            return;
        }
    }
    const QString ssrcLine = lineStarting(video, QStringLiteral("a=ssrc:"));
    QVERIFY2(!ssrcLine.isEmpty(), qPrintable(video.join(u'\n')));
    // Cuts the seven characters of "a=ssrc:" and reads up to the space, so "a=ssrc:1234 cname:x"
    // gives 1234. toUInt() returns 0 for text that is no number, so the next check covers a broken
    // value too.
    const quint32 announcedSsrc = ssrcLine.mid(7).section(u' ', 0, 0).toUInt();
    QVERIFY(announcedSsrc != 0);
    const QString msidLine = lineStarting(video, QStringLiteral("a=msid:"));
    QVERIFY2(msidLine.startsWith(QStringLiteral("a=msid:stream-7f3a ")), qPrintable(video.join(u'\n')));
    QVERIFY(!msidLine.section(u' ', 1).isEmpty()); // the track id

    // The description is accepted as it is, and the stream that arrives is the one announced.
    QPointer<RemoteVideoTrack> track;
    connect(pair.viewer.get(), &PeerConnection::remoteVideoTrack, this, [&](RemoteVideoTrack *t) { track = t; });
    await(pair.negotiate());
    QTRY_VERIFY_WITH_TIMEOUT(track, 20000);
    QSignalSpy frames(track.data(), &RemoteVideoTrack::frameReady);
    QTRY_VERIFY_WITH_TIMEOUT(frames.size() >= 3, 20000);
    QCOMPARE(track->frameSize(), size);
    QCOMPARE(track->ssrc(), announcedSsrc);
}

// Notes how many frames were encoded when ICE first reported, then requires the newest keyframe to
// have a higher number than that.
void TestPeerConnection::keyFrameFollowsConnection()
{
    // The encoder starts with the offer and its first keyframe waits while the path comes up: the
    // viewer must get a keyframe of what is on screen once it is connected, not only the periodic
    // one 60 frames on or the one its own request brings much later.
    lumo::test::RtcPeerPair pair;
    auto *sender = pair.host->addVideoTrack(
        VideoSourceSpec{QStringLiteral("videotestsrc is-live=true"), QSize(640, 360), 30}, "screen");
    qint64 framesBeforePath = -1; // encoded when ICE first reported anything
    connect(pair.host.get(), &PeerConnection::iceConnectionStateChanged, this, [&] {
        if (framesBeforePath < 0) {
            framesBeforePath = sender->framesEncoded();
        }
    });
    await(pair.negotiate());
    QTRY_VERIFY_WITH_TIMEOUT(pair.host->connectionState() == lumo::rtc::PeerConnectionState::connected, 20000);
    // Still -1 if no ICE state was ever reported, in which case the comparisons below would pass
    // without meaning anything.
    QVERIFY(framesBeforePath >= 0);
    // Eight frames are about 270 ms at 30 frames a second: time to produce a keyframe asked for on
    // connecting, yet far from the periodic one.
    QTRY_VERIFY_WITH_TIMEOUT(sender->framesEncoded() >= framesBeforePath + 8, 20000);
    // Keyframes carry the same running number as encoded frames. With 12 frames before the path, a
    // latest keyframe of 1 fails, as it was made for nobody, and 14 passes.
    QVERIFY2(sender->latestKeyFrame() > framesBeforePath,
             qPrintable(QStringLiteral("latest keyframe %1, %2 frames before the path, %3 now")
                            .arg(sender->latestKeyFrame())
                            .arg(framesBeforePath)
                            .arg(sender->framesEncoded())));
}

// Each codec runs with both outcomes, because the two lose different things: a part of a frame for
// H.264, a whole frame for VP8.
void TestPeerConnection::lostPacketIsRepaired_data()
{
    QTest::addColumn<VideoCodec>("codec");
    QTest::addColumn<bool>("dropRetransmissions");
    // The viewer asks for the packet and the host resends it: no keyframe is needed.
    QTest::newRow("h264, resent") << VideoCodec::h264 << false;
    QTest::newRow("vp8, resent") << VideoCodec::vp8 << false;
    // The resent copies are lost too: the viewer asks for a keyframe, and the host sends one.
    QTest::newRow("h264, resend lost too") << VideoCodec::h264 << true;
    QTest::newRow("vp8, resend lost too") << VideoCodec::vp8 << true;
}

// Waits for a running picture, then plants a filter where packets enter the viewer and lets it
// drop one. The statistics taken before and after tell how the loss was made good, by a resend or
// by a new keyframe, and the picture must go on in both cases.
void TestPeerConnection::lostPacketIsRepaired()
{
    QFETCH(VideoCodec, codec);
    QFETCH(bool, dropRetransmissions);
    lumo::test::RtcPeerPair pair;
    auto *sender = pair.host->addVideoTrack(
        VideoSourceSpec{QStringLiteral("videotestsrc is-live=true pattern=ball"), QSize(640, 360), 30, codec},
        "screen");
    QPointer<RemoteVideoTrack> track;
    connect(pair.viewer.get(), &PeerConnection::remoteVideoTrack, this, [&](RemoteVideoTrack *t) { track = t; });
    await(pair.negotiate());
    QTRY_VERIFY_WITH_TIMEOUT(track, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(track->framesDecoded() >= 5, 20000);

    // One media packet is lost on its way into the viewer (the RTP header of an SRTP
    // packet is in the clear); with `dropRetransmissions`, so is every resent copy.
    struct Loss {
        // Shared between the test and the engine's streaming threads. The plain fields are set
        // before the first probe is attached and only read afterwards; the two that change later
        // are atomic.
        int mediaPayload = 0;
        bool dropRetransmissions = false;
        bool midFrame = false;
        // -1 means nothing has been dropped yet. The field is both the record of the lost packet
        // and the switch that allows only one loss.
        std::atomic<int> droppedSequence{-1};
        std::atomic<int> retransmissionsDropped{0};
    };
    // What went on before the loss (the first picture may have asked for a keyframe) is not counted.
    const RtcStats hostBefore = await(pair.host->getStats());
    const RtcStats viewerBefore = await(pair.viewer->getStats());
    auto loss = std::make_shared<Loss>();
    // Must equal the payload type the host sends this codec with, or the probe would find nothing
    // to drop and the wait for the loss would time out.
    loss->mediaPayload = codec == VideoCodec::h264 ? 96 : 97;
    loss->dropRetransmissions = dropRetransmissions;
    loss->midFrame = codec == VideoCodec::h264;
    GstElement *pipeline = track->recordingTee();
    // The tee sits somewhere inside the viewer's pipeline. Climbing from parent to parent ends at
    // the element that has none, which contains all the others.
    while (pipeline != nullptr && GST_OBJECT_PARENT(pipeline) != nullptr) {
        pipeline = GST_ELEMENT(GST_OBJECT_PARENT(pipeline));
    }
    QVERIFY(pipeline != nullptr);
    int probes = 0;
    GstIterator *elements = gst_bin_iterate_recurse(GST_BIN(pipeline));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(elements, &item) == GST_ITERATOR_OK) {
        auto *element = GST_ELEMENT(g_value_get_object(&item));
        GstElementFactory *factory = gst_element_get_factory(element);
        // Looks for the kind of element and not its name, since generated names vary. This is
        // where packets come in from the ICE transport, still encrypted and before any repair
        // logic sees them.
        if (factory != nullptr && g_strcmp0(GST_OBJECT_NAME(factory), "nicesrc") == 0) {
            GstPad *pad = gst_element_get_static_pad(element, "src");
            // Each probe gets its own heap copy of the shared pointer, which the destroy callback
            // deletes with the probe. The data therefore outlives this function if a streaming
            // thread still runs the probe while the test is being left.
            gst_pad_add_probe(
                pad, GST_PAD_PROBE_TYPE_BUFFER,
                [](GstPad *, GstPadProbeInfo *info, gpointer data) -> GstPadProbeReturn {
                    auto &loss = **static_cast<std::shared_ptr<Loss> *>(data);
                    guint8 header[4] = {};
                    // The top two bits hold the RTP version, 2, which reads as 0x80 under the
                    // mask. DTLS records share this transport but start with small values such as
                    // 0x16, so they pass untouched, as do buffers shorter than four bytes.
                    if (gst_buffer_extract(GST_PAD_PROBE_INFO_BUFFER(info), 0, header, 4) != 4 ||
                        (header[0] & 0xc0) != 0x80) {
                        return GST_PAD_PROBE_OK;
                    }
                    // The low seven bits are the payload type and the top bit is the marker, set
                    // on a frame's last packet: 0xe0 is type 96 with marker. RTCP also has version
                    // 2, but its types 200 to 206 come out here as 72 to 78, below the range
                    // tested.
                    const int payload = header[1] & 0x7f;
                    const bool marker = (header[1] & 0x80) != 0;
                    // Sequence numbers travel high byte first: 0x12 and 0x34 give 0x1234, or 4660.
                    const int sequence = (header[2] << 8) | header[3];
                    if (payload == loss.mediaPayload) {
                        // The value the exchange expects to find. It succeeds only while the field
                        // is still -1, so one packet is dropped even with several probes running.
                        // A failed exchange overwrites this variable, which is why it is set anew
                        // for each packet.
                        int none = -1;
                        // H.264 frames span packets: the lost one is inside a frame. A small VP8
                        // frame is one packet, so a whole frame goes.
                        if ((!marker || !loss.midFrame) &&
                            loss.droppedSequence.compare_exchange_strong(none, sequence)) {
                            return GST_PAD_PROBE_DROP;
                        }
                    } else if (payload >= 96 && payload <= 127 && loss.dropRetransmissions &&
                               loss.droppedSequence.load() >= 0) {
                        // Other payload types from 96 to 127 are taken as resent copies. They are
                        // dropped only after the chosen loss, so earlier repairs are left to work
                        // and are not counted.
                        loss.retransmissionsDropped.fetch_add(1);
                        return GST_PAD_PROBE_DROP;
                    }
                    return GST_PAD_PROBE_OK;
                },
                new std::shared_ptr<Loss>(loss),
                [](gpointer data) { delete static_cast<std::shared_ptr<Loss> *>(data); });
            gst_object_unref(pad);
            ++probes;
        }
        // Releases the reference to this element and leaves the value ready for the next step of
        // the iterator.
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(elements);
    QVERIFY(probes > 0);
    QTRY_VERIFY_WITH_TIMEOUT(loss->droppedSequence.load() >= 0, 20000);
    // Both numbers are read once the drop has been seen, so a keyframe numbered higher than the
    // second one was made after the loss.
    const qint64 encodedAtLoss = sender->framesEncoded();
    const qint64 keyFrameBeforeLoss = sender->latestKeyFrame();

    RtcStats viewerStats;
    RtcStats hostStats;
    if (!dropRetransmissions) {
        // The statistics are fetched anew at each poll and stored by the condition, so the checks
        // that follow use the snapshot that showed the repair.
        QTRY_VERIFY_WITH_TIMEOUT(
            (viewerStats = await(pair.viewer->getStats())).packetsRepaired > viewerBefore.packetsRepaired, 20000);
        QVERIFY(viewerStats.nacksSent > viewerBefore.nacksSent);
        hostStats = await(pair.host->getStats());
        QVERIFY(hostStats.nacksReceived > hostBefore.nacksReceived);
        QVERIFY(hostStats.retransmissionsSent > hostBefore.retransmissionsSent);
    } else {
        // The viewer asked for the packet first, then for a picture, and as a PLI: a browser
        // sender answers PLI and may ignore FIR.
        QTRY_VERIFY_WITH_TIMEOUT(loss->retransmissionsDropped.load() >= 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT((hostStats = await(pair.host->getStats())).keyFrameRequestsReceived >
                                     hostBefore.keyFrameRequestsReceived,
                                 20000);
        QVERIFY2(hostStats.pictureLossRequestsReceived > hostBefore.pictureLossRequestsReceived,
                 qPrintable(QStringLiteral("%1 PLI of %2 requests")
                                .arg(hostStats.pictureLossRequestsReceived)
                                .arg(hostStats.keyFrameRequestsReceived)));
        // The keyframe answers the request at once (the encoder holds requests at least 250 ms
        // apart, 8 frames), well before the periodic one 60 frames after the last.
        const qint64 encodedAtRequest = sender->framesEncoded();
        QTRY_VERIFY_WITH_TIMEOUT(sender->latestKeyFrame() > keyFrameBeforeLoss, 20000);
        // A request seen at frame 100 allows a keyframe up to frame 110: the eight frames the
        // encoder may hold it back, and two to spare.
        QVERIFY2(sender->latestKeyFrame() <= encodedAtRequest + 10,
                 qPrintable(QStringLiteral("keyframe at %1, request seen at %2, loss at %3")
                                .arg(sender->latestKeyFrame())
                                .arg(encodedAtRequest)
                                .arg(encodedAtLoss)));
    }
    // The picture goes on.
    const qint64 decoded = track->framesDecoded();
    // Counted from a value read after the repair, so frames decoded before or during the loss
    // don't help.
    QTRY_VERIFY_WITH_TIMEOUT(track->framesDecoded() >= decoded + 10, 20000);
}

// Builds the two peers by hand instead of with RtcPeerPair, so that no one passes the candidates
// on. Offer and answer are still exchanged in full, which leaves the missing path as the only
// reason to fail.
void TestPeerConnection::unreachablePeerReportedFailed()
{
    // Neither side learns a candidate of the other: no pair can answer. The viewer must hear that
    // the host can't be reached instead of waiting on checks that never end.
    PeerConnection host(RtcConfiguration{});
    PeerConnection viewer(RtcConfiguration{});
    // Shortens the viewer's wait so the test ends quickly. The 30 seconds allowed further down are
    // only the outer bound for slow machines.
    viewer.setConnectLimit(std::chrono::milliseconds(500));
    host.addVideoTrack(VideoSourceSpec{QStringLiteral("videotestsrc is-live=true"), QSize(320, 180), 30}, "screen");
    host.createDataChannel(QStringLiteral("inputReliable"));
    // Keeps the whole history and not just the last state, as a short spell of connected on the
    // way to failed would otherwise go unnoticed.
    QList<IceConnectionState> states;
    connect(&viewer, &PeerConnection::iceConnectionStateChanged, this,
            [&](IceConnectionState state) { states.append(state); });
    const auto offer = await(host.createOffer());
    await(host.setLocalDescription(offer));
    await(viewer.setRemoteDescription(offer));
    const auto answer = await(viewer.createAnswer());
    await(viewer.setLocalDescription(answer));
    await(host.setRemoteDescription(answer));
    QTRY_VERIFY_WITH_TIMEOUT(states.contains(IceConnectionState::failed), 30000);
    QCOMPARE(viewer.connectionState(), PeerConnectionState::failed);
    QVERIFY(!states.contains(IceConnectionState::connected));
}

// Sets parameters before the connection and again while it streams, checking each time what the
// sender reports and what size the viewer receives. A last, invalid set must change nothing.
void TestPeerConnection::senderParametersReachEncoderAndCaps()
{
    lumo::test::RtcPeerPair pair;
    auto *sender = pair.host->addVideoTrack(
        VideoSourceSpec{QStringLiteral("videotestsrc is-live=true"), QSize(1280, 720), 30}, "screen");
    QPointer<RemoteVideoTrack> track;
    connect(pair.viewer.get(), &PeerConnection::remoteVideoTrack, this, [&](RemoteVideoTrack *t) { track = t; });
    RtpEncodingParameters encoding;
    encoding.maxBitrate = 10'000'000;
    encoding.minBitrate = 1'666'666;
    encoding.maxFramerate = 15;
    encoding.scaleResolutionDownBy = 2.5;
    await(sender->setParameters(RtpSendParameters{{encoding}, QStringLiteral("balanced")}));
    // The estimate starts well below the ceiling, above what the picture needs.
    QVERIFY(sender->currentBitrate() >= 1'666'666 && sender->currentBitrate() < 10'000'000);
    QCOMPARE(sender->outputFramerate(), 15);
    // 1280 / 2.5 = 512 and 720 / 2.5 = 288. The frame rate above is the lower of the source's 30
    // and the limit of 15.
    QCOMPARE(sender->outputSize(), QSize(512, 288));
    QCOMPARE(sender->parameters().degradationPreference, QStringLiteral("balanced"));

    await(pair.negotiate());
    QTRY_VERIFY_WITH_TIMEOUT(track, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(track->frameSize(), QSize(512, 288), 20000);

    // Changed while streaming: the viewer sees the new size.
    encoding.scaleResolutionDownBy = 1.0;
    // The same object is changed and sent again, so the lower bitrate bound and the limit of 15
    // frames stay in force. The last check relies on that.
    encoding.maxBitrate = 4'000'000;
    // Read before the change to have something to compare with: an estimate of 2.5 million must
    // stay as it is, one of 6 million would be cut to 4 million.
    const qint64 estimate = sender->currentBitrate();
    await(sender->setParameters(RtpSendParameters{{encoding}, QStringLiteral("maintain-resolution")}));
    // New parameters keep the estimate (within the new ceiling) instead of starting over at the ceiling.
    QCOMPARE(sender->currentBitrate(), std::min<qint64>(estimate, 4'000'000));
    QTRY_COMPARE_WITH_TIMEOUT(track->frameSize(), QSize(1280, 720), 20000);

    RtpEncodingParameters broken;
    // Every comparison with NaN is false, so a plain range test such as "less than zero" lets it
    // through. It has to be refused by name, and the rate set earlier must survive the refusal.
    broken.maxFramerate = std::numeric_limits<double>::quiet_NaN();
    QVERIFY_THROWS_EXCEPTION(RtcError, await(sender->setParameters(RtpSendParameters{{broken}, {}})));
    QCOMPARE(sender->outputFramerate(), 15);
}

void TestPeerConnection::descriptionMutations_data()
{
    QTest::addColumn<bool>("editsAnswer"); // else the offer, as the viewer receives it
    QTest::addColumn<QStringList>("edits");
    // Read for answer rows only, where true means the host must throw. An edited offer is always
    // expected to be accepted by the viewer.
    QTest::addColumn<bool>("refused");
    // A refused answer must leave the host waiting for the real one.
    QTest::newRow("answer: fingerprint with an unknown hash")
        << true << QStringList{QStringLiteral("a=fingerprint:sha-256 "), QStringLiteral("a=fingerprint:sha-257 ")}
        << true;
    // Drops the last byte of the digest: the greedy group takes all but the final ":XX", so a line
    // ending in "AB:CD" then ends in "AB", one byte short of a SHA-256 value.
    QTest::newRow("answer: fingerprint cut short")
        << true
        << QStringList{QStringLiteral("(a=fingerprint:sha-256 [0-9A-Fa-f:]+):[0-9A-Fa-f]{2}\r\n"),
                       QStringLiteral("\\1\r\n")}
        << true;
    QTest::newRow("answer: no fingerprint")
        << true << QStringList{QStringLiteral("a=fingerprint:[^\r]*\r\n"), QString()} << true;
    QTest::newRow("answer: video section rejected")
        << true << QStringList{QStringLiteral("m=video \\d+ "), QStringLiteral("m=video 0 ")} << true;
    // Port 0 is how SDP rejects a section. The second pair also takes the second name out of the
    // group, so "BUNDLE a b" becomes "BUNDLE a".
    QTest::newRow("answer: data section rejected and unbundled")
        << true
        << QStringList{QStringLiteral("m=application \\d+ "), QStringLiteral("m=application 0 "),
                       QStringLiteral("a=group:BUNDLE (\\S+) \\S+"), QStringLiteral("a=group:BUNDLE \\1")}
        << true;
    QTest::newRow("answer: sctp-port 0") << true
                                         << QStringList{QStringLiteral("a=sctp-port:\\d+"),
                                                        QStringLiteral("a=sctp-port:0")}
                                         << true;
    QTest::newRow("answer: sends into a send-only offer")
        << true << QStringList{QStringLiteral("a=recvonly"), QStringLiteral("a=sendonly")} << true;
    // Only the bundle's tagged section carries the transport (RFC 8843): the others may differ.
    QTest::newRow("offer: bundled section with its own ICE credentials")
        << false
        << QStringList{QStringLiteral("(m=application[\\s\\S]*?a=ice-ufrag:)\\S+"), QStringLiteral("\\1otherufrag"),
                       QStringLiteral("(m=application[\\s\\S]*?a=ice-pwd:)\\S+"),
                       QStringLiteral("\\1otherpasswordotherpassword")}
        << false;
    // [\s\S] also matches line ends, which a plain dot does not, and *? stops at the first ICE
    // line after m=application. Sections ahead of it keep their credentials.
    QTest::newRow("offer: bundled section without ICE credentials")
        << false
        << QStringList{QStringLiteral("(m=application[\\s\\S]*?)a=ice-ufrag:\\S+\r\n"), QStringLiteral("\\1"),
                       QStringLiteral("(m=application[\\s\\S]*?)a=ice-pwd:\\S+\r\n"), QStringLiteral("\\1")}
        << false;
}

// Spoils one description on its way to the other side. A damaged offer must work as it is. A
// damaged answer must be refused, and the genuine one sent after it must still connect, which
// proves that the refusal left the host's state intact.
void TestPeerConnection::descriptionMutations()
{
    QFETCH(bool, editsAnswer);
    QFETCH(QStringList, edits);
    QFETCH(bool, refused);
    lumo::test::RtcPeerPair pair;
    auto *channel = pair.host->createDataChannel(QStringLiteral("inputReliable"));
    pair.host->addVideoTrack(VideoSourceSpec{QStringLiteral("videotestsrc is-live=true"), QSize(320, 240), 30}, "s");
    QPointer<RemoteVideoTrack> track;
    connect(pair.viewer.get(), &PeerConnection::remoteVideoTrack, this, [&](RemoteVideoTrack *t) { track = t; });

    SessionDescription offer = await(pair.host->createOffer());
    // The host keeps its own genuine offer. Only the copy handed to the viewer is edited, as if it
    // had changed on the way.
    await(pair.host->setLocalDescription(offer));
    if (!editsAnswer) {
        offer.sdp = mutated(offer.sdp, edits);
        QVERIFY2(!offer.sdp.isEmpty(), "the row's edits do not fit the offer");
    }
    await(pair.viewer->setRemoteDescription(offer));
    // The exchange is done step by step here and not by negotiate(), so the pair has to be told
    // when a side holds its remote description.
    await(pair.viewerHasRemoteDescription());
    const SessionDescription answer = await(pair.viewer->createAnswer());
    await(pair.viewer->setLocalDescription(answer));
    if (editsAnswer) {
        const QString bad = mutated(answer.sdp, edits);
        QVERIFY2(!bad.isEmpty(), qPrintable(answer.sdp));
        if (refused) {
            QVERIFY_THROWS_EXCEPTION(RtcError, await(pair.host->setRemoteDescription({answer.type, bad})));
        } else {
            await(pair.host->setRemoteDescription({answer.type, bad}));
        }
    }
    // Skipped only when an edited answer was accepted, since the host then already has its answer
    // and is no longer waiting for one.
    if (!editsAnswer || refused) {
        // The real answer still goes through.
        await(pair.host->setRemoteDescription(answer));
    }
    await(pair.hostHasRemoteDescription());
    QTRY_COMPARE_WITH_TIMEOUT(channel->state(), DataChannelState::open, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(track && !track->frameSize().isEmpty(), 20000);
}

// Changes one byte of the fingerprint in the answer, so the certificate shown in the DTLS
// handshake can't match it. The description itself is accepted; the failure has to come from the
// handshake.
void TestPeerConnection::answerWithForeignCertificateNeverConnects()
{
    // A well-formed fingerprint of some other certificate: whoever answers with it is in the middle.
    lumo::test::RtcPeerPair pair;
    auto *channel = pair.host->createDataChannel(QStringLiteral("inputReliable"));
    QSignalSpy errors(pair.host.get(), &PeerConnection::errorOccurred);
    QSignalSpy opened(channel, &DataChannel::opened);
    const SessionDescription offer = await(pair.host->createOffer());
    await(pair.host->setLocalDescription(offer));
    await(pair.viewer->setRemoteDescription(offer));
    await(pair.viewerHasRemoteDescription());
    SessionDescription answer = await(pair.viewer->createAnswer());
    await(pair.viewer->setLocalDescription(answer));
    const QRegularExpression digest(QStringLiteral("(a=fingerprint:sha-256 )([0-9A-Fa-f]{2})"));
    const auto match = digest.match(answer.sdp);
    QVERIFY(match.hasMatch());
    // The new byte must differ from the real one: "3F" becomes "00", while "00" becomes "01".
    const QString flipped = match.captured(2) == u"00" ? QStringLiteral("01") : QStringLiteral("00");
    // Applies to each fingerprint line, so all sections agree on the wrong value. The digits after
    // \1 are no risk: the pattern has only two groups, so Qt reads "\100" as group 1 followed by
    // "00".
    answer.sdp.replace(digest, QStringLiteral("\\1") + flipped);
    await(pair.host->setRemoteDescription(answer));
    await(pair.hostHasRemoteDescription());

    QTRY_COMPARE_WITH_TIMEOUT(pair.host->connectionState(), PeerConnectionState::failed, 20000);
    QVERIFY(!errors.isEmpty());
    QTest::qWait(500); // a channel opening over the foreign DTLS session would be reported here
    QCOMPARE(opened.size(), 0);
}

void TestPeerConnection::localCandidatesCarryMid()
{
    lumo::test::RtcPeerPair pair;
    pair.host->createDataChannel(QStringLiteral("inputReliable"));
    QList<IceCandidateInit> candidates;
    // Connected before the local description is set, because that step starts the gathering that
    // produces candidates.
    connect(pair.host.get(), &PeerConnection::localIceCandidate, this,
            [&](const IceCandidateInit &c) { candidates.append(c); });
    const auto offer = await(pair.host->createOffer());
    await(pair.host->setLocalDescription(offer));
    QTRY_VERIFY_WITH_TIMEOUT(!candidates.isEmpty(), 10000);
    for (const auto &candidate : std::as_const(candidates)) {
        QVERIFY(candidate.candidate.startsWith(QStringLiteral("candidate:")));
        QVERIFY(candidate.sdpMid.has_value());
        QVERIFY(offer.sdp.contains(QStringLiteral("a=mid:") + *candidate.sdpMid));
        // The offer has a single section, the data channel's, so its index can only be 0.
        QCOMPARE(candidate.sdpMLineIndex, std::optional<int>(0));
    }
}

void TestPeerConnection::candidateForUnknownMidRejected()
{
    lumo::test::RtcPeerPair pair;
    pair.host->createDataChannel(QStringLiteral("inputReliable"));
    // Before any remote description there is nothing to map a candidate to.
    const IceCandidateInit early{QStringLiteral("candidate:1 1 UDP 1 127.0.0.1 9 typ host"), QStringLiteral("0"), 0};
    QVERIFY_THROWS_EXCEPTION(RtcError, await(pair.viewer->addIceCandidate(early)));
    const auto offer = await(pair.host->createOffer());
    await(pair.viewer->setRemoteDescription(offer));
    // Without an index, only the name can place this candidate, and no section has that name. The
    // next one is the reverse: no name, and index 7 where the offer has just section 0.
    const IceCandidateInit unknown{early.candidate, QStringLiteral("no-such-mid"), std::nullopt};
    QVERIFY_THROWS_EXCEPTION(RtcError, await(pair.viewer->addIceCandidate(unknown)));
    const IceCandidateInit outOfRange{early.candidate, std::nullopt, 7};
    QVERIFY_THROWS_EXCEPTION(RtcError, await(pair.viewer->addIceCandidate(outOfRange)));
    // An empty candidate marks the end of candidates and is accepted.
    await(pair.viewer->addIceCandidate(IceCandidateInit{}));
    QVERIFY_THROWS_EXCEPTION(RtcError, await(pair.viewer->setRemoteDescription({"answer", "not an sdp"})));
}

// Turns a genuine offer into a flood by repeating its video section, so that the number of
// sections is the only thing wrong with it, then shows that the viewer can still take the
// original.
void TestPeerConnection::offerWithTooManyVideoSectionsRefused()
{
    // Every video section of a remote offer would get a decoding branch of its own: a peer that asks
    // for hundreds must be refused before the engine builds anything.
    lumo::test::RtcPeerPair pair;
    pair.host->addVideoTrack(VideoSourceSpec{QStringLiteral("videotestsrc is-live=true"), QSize(320, 240), 30}, "s");
    const auto offer = await(pair.host->createOffer());
    // Everything from here to the end is treated as one section. That holds because the host has a
    // single video track and no data channel.
    const auto sectionStart = offer.sdp.indexOf(QStringLiteral("m=video"));
    QVERIFY(sectionStart > 0);
    const QString section = offer.sdp.mid(sectionStart);
    const auto midStart = section.indexOf(QStringLiteral("a=mid:"));
    QVERIFY(midStart > 0);
    const auto midEnd = section.indexOf(u'\r', midStart);
    const QString midLine = section.mid(midStart, midEnd - midStart);
    QString head = offer.sdp.left(sectionStart);
    QString sections;
    QStringList mids;
    for (int i = 0; i < 200; ++i) {
        const QString mid = QStringLiteral("v%1").arg(i);
        mids.append(mid);
        // Works on a copy, since replace() changes the string in place. Each section gets its own
        // mid, v0 to v199, as repeated names would be a different reason to refuse the offer.
        sections += QString(section).replace(midLine, QStringLiteral("a=mid:") + mid);
    }
    // The group line must list the new names, "a=group:BUNDLE v0 v1 ... v199", or it would point
    // to a section that no longer exists.
    const auto groupStart = head.indexOf(QStringLiteral("a=group:BUNDLE"));
    if (groupStart >= 0) {
        const auto groupEnd = head.indexOf(u'\r', groupStart);
        head.replace(groupStart, groupEnd - groupStart, QStringLiteral("a=group:BUNDLE ") + mids.join(u' '));
    }
    const SessionDescription flood{QStringLiteral("offer"), head + sections};
    QVERIFY_THROWS_EXCEPTION(RtcError, await(pair.viewer->setRemoteDescription(flood)));
    // A regular offer still goes through.
    await(pair.viewer->setRemoteDescription(offer));
}

// Holds the pair in a unique_ptr so that it can be taken apart in steps: the host is closed, the
// viewer is destroyed with a call pending, and then the rest goes.
void TestPeerConnection::closeEndsWithoutLateCallbacks()
{
    auto pair = std::make_unique<lumo::test::RtcPeerPair>();
    auto *channel = pair->host->createDataChannel(QStringLiteral("inputReliable"));
    pair->host->addVideoTrack(VideoSourceSpec{QStringLiteral("videotestsrc is-live=true"), QSize(320, 240), 30}, "s");
    QPointer<RemoteVideoTrack> track;
    connect(pair->viewer.get(), &PeerConnection::remoteVideoTrack, this, [&](RemoteVideoTrack *t) { track = t; });
    await(pair->negotiate());
    QTRY_VERIFY_WITH_TIMEOUT(track && !track->frameSize().isEmpty(), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(channel->state(), DataChannelState::open, 10000);

    QSignalSpy channelClosed(channel, &DataChannel::closed);
    QSignalSpy hostIce(pair->host.get(), &PeerConnection::iceConnectionStateChanged);
    pair->host->close();
    // Closing again must do nothing more. The spy reads exactly one closed signal right after,
    // without an event loop run, so close() has to report before it returns.
    pair->host->close();
    QCOMPARE(channelClosed.size(), 1);
    QCOMPARE(pair->host->iceConnectionState(), IceConnectionState::closed);
    QVERIFY_THROWS_EXCEPTION(RtcError, await(pair->host->createOffer()));

    // An awaited stats call outlives its peer connection: it fails instead of hanging or crashing.
    // The view may hold the last frame after its peer connection is gone.
    const QImage held = track->latestFrame();
    // A deep copy, as in the frame test above, so the comparison at the end would notice if the
    // peers' destruction touched the held pixels.
    const QImage heldCopy = held.copy();
    // Started while the viewer exists and awaited only after it is gone, which forces the pending
    // call to deal with the loss of its connection.
    auto pending = pair->viewer->getStats();
    pair->viewer.reset();
    QVERIFY_THROWS_EXCEPTION(RtcError, await(std::move(pending)));
    pair.reset();
    QTest::qWait(200); // posted work of the destroyed peers must not run
    QCOMPARE(held, heldCopy);
}

// The pipeline of a closed connection lingers for its close notify (and a relay release); a screen
// capture still running in it deadlocks with the next capture opening its X display.
void TestPeerConnection::closeStopsTheCaptureAtOnce()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The size of this file stands in for the capture itself: each frame made adds to it, so a
    // size that no longer grows means the source has stopped. Unbuffered writing makes each frame
    // count at once.
    const QString written = dir.filePath(QStringLiteral("captured.raw"));
    // The source also writes each frame it makes to a file, which shows when it stops.
    const QString launch = QStringLiteral("videotestsrc is-live=true ! video/x-raw,width=64,height=48 ! tee name=t "
                                          "t. ! queue ! filesink buffer-mode=unbuffered sync=false location=%1 "
                                          "t. ! queue")
                               .arg(written);
    lumo::test::RtcPeerPair pair;
    // The launch text ends in an unlinked queue, the end from which the sender takes the picture.
    // The branch to the file runs beside it.
    pair.host->addVideoTrack(VideoSourceSpec{launch, QSize(64, 48), 30}, "s");
    QPointer<RemoteVideoTrack> track;
    connect(pair.viewer.get(), &PeerConnection::remoteVideoTrack, this, [&](RemoteVideoTrack *t) { track = t; });
    await(pair.negotiate());
    QTRY_VERIFY_WITH_TIMEOUT(track && !track->frameSize().isEmpty(), 20000);

    pair.host->close();
    // Read directly after close() with no event loop run in between. A capture that stopped only
    // later would still add frames and differ from this size after the wait.
    const qint64 sizeAtClose = QFileInfo(written).size();
    QVERIFY(sizeAtClose > 0);
    QTest::qWait(400); // longer than the pipeline lingers for its close notify
    QCOMPARE(QFileInfo(written).size(), sizeAtClose);
}

void TestPeerConnection::closedPairsReleaseThreadsAndSockets_data()
{
    QTest::addColumn<bool>("withVideo");
    QTest::addColumn<bool>("closeFirst");
    QTest::newRow("channels, closed then destroyed") << false << true;
    QTest::newRow("channels and video, closed then destroyed") << true << true;
    // Here the destructor alone has to do all the cleaning up that close() does in the other rows.
    QTest::newRow("channels and video, destroyed without close") << true << false;
}

void TestPeerConnection::closedPairsReleaseThreadsAndSockets()
{
    // Every connection gets its own engine threads, sockets and event fds; a share that ended must
    // give them all back, or a long-running host runs out of them.
    QFETCH(bool, withVideo);
    QFETCH(bool, closeFirst);
    // One complete life of a connection. It waits until the channel is open, and the picture has a
    // size where there is one, so that all threads and sockets really exist before they are given
    // back.
    const auto connectAndClose = [&] {
        auto pair = std::make_unique<lumo::test::RtcPeerPair>();
        auto *channel = pair->host->createDataChannel(QStringLiteral("inputReliable"));
        QPointer<RemoteVideoTrack> track;
        if (withVideo) {
            pair->host->addVideoTrack(VideoSourceSpec{QStringLiteral("videotestsrc is-live=true"), QSize(320, 240), 30},
                                      "s");
            connect(pair->viewer.get(), &PeerConnection::remoteVideoTrack, this,
                    [&track](RemoteVideoTrack *t) { track = t; });
        }
        await(pair->negotiate());
        QTRY_COMPARE_WITH_TIMEOUT(channel->state(), DataChannelState::open, 20000);
        if (withVideo) {
            QTRY_VERIFY_WITH_TIMEOUT(track && !track->frameSize().isEmpty(), 20000);
        }
        if (closeFirst) {
            pair->host->close();
            pair->viewer->close();
        }
        pair.reset();
    };
    // The first connection loads plugins and starts GStreamer's shared threads.
    connectAndClose();
    QTest::qWait(100);
    // Taken after one full round and a short pause, so what the process loads once and keeps is
    // part of the baseline and is not mistaken for a leak.
    const auto baseline = lumo::test::ProcessResources::now();
    for (int i = 0; i < 5; ++i) {
        connectAndClose();
    }
    // Smaller than the five rounds on purpose: a single thread or descriptor left behind by each
    // connection would add up to 5 and fail, while a stray one or two from elsewhere is tolerated.
    constexpr int kSlack = 2;
    // Polled, because threads may still be winding down after the objects are gone. Both counts
    // must be within the slack in the same check.
    QTRY_VERIFY2_WITH_TIMEOUT(lumo::test::ProcessResources::now().fds <= baseline.fds + kSlack &&
                                  lumo::test::ProcessResources::now().threads <= baseline.threads + kSlack,
                              qPrintable(QStringLiteral("fds %1 -> %2, threads %3 -> %4")
                                             .arg(baseline.fds)
                                             .arg(lumo::test::ProcessResources::now().fds)
                                             .arg(baseline.threads)
                                             .arg(lumo::test::ProcessResources::now().threads)),
                              10000);
}

// The generated moc file is included below because the Q_OBJECT class is defined in this source
// file and not in a header.
QTEST_MAIN(TestPeerConnection)
#include "tst_peer_connection.moc"
