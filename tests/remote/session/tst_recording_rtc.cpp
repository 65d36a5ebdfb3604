/*
 * Records the same live video at both ends of a connected peer pair and checks that each file is
 * playable VP8 of a sensible length. A track is negotiated and decoded first, then a recorder is
 * attached to the tee of the sender and to that of the received track. Both are stopped before the
 * files are probed. One row closes the connections before stopping, to show that a recording
 * outlives its session.
 */
#include "remote/session/rtc/media_recorder.h"
#include "remote/session/rtc/peer_connection.h"

#include "support/await.h"
#include "support/media_probe.h"
#include "support/rtc_peer_pair.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace lumo::rtc;
using lumo::test::await;
using lumo::test::probeMedia;

// Lets the codec travel as a test data column. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(lumo::rtc::VideoCodec)

class TestRecordingRtc final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void bothEndsRecordPlayableFiles_data();
    void bothEndsRecordPlayableFiles();
};

void TestRecordingRtc::bothEndsRecordPlayableFiles_data()
{
    QTest::addColumn<VideoCodec>("codec");
    QTest::addColumn<bool>("closeFirst");
    // WebM holds no H.264: the branch encodes VP8 of its own whatever the session sends.
    QTest::newRow("h264 session") << VideoCodec::h264 << false;
    QTest::newRow("vp8 session") << VideoCodec::vp8 << false;
    // The connection closes under a running recording: the file is still finished.
    QTest::newRow("h264 session closed while recording") << VideoCodec::h264 << true;
}

void TestRecordingRtc::bothEndsRecordPlayableFiles()
{
    QFETCH(VideoCodec, codec);
    QFETCH(bool, closeFirst);
    // Declared first and so destroyed last: the directory is removed only after the recorders and
    // the peers are gone.
    QTemporaryDir dir;
    lumo::test::RtcPeerPair pair;
    auto *sender = pair.host->addVideoTrack(
        VideoSourceSpec{QStringLiteral("videotestsrc is-live=true pattern=ball"), QSize(640, 360), 30, codec},
        "screen");
    QPointer<RemoteVideoTrack> track;
    // Connected before negotiation, so the track's announcement cannot be missed.
    connect(pair.viewer.get(), &PeerConnection::remoteVideoTrack, this, [&](RemoteVideoTrack *t) { track = t; });
    await(pair.negotiate());
    QTRY_VERIFY_WITH_TIMEOUT(track, 20000);
    // Decoded frames prove that media is flowing before the recorders attach.
    QTRY_VERIFY_WITH_TIMEOUT(track->framesDecoded() >= 5, 20000);

    const QString hostPath = dir.filePath(QStringLiteral("host.webm"));
    const QString viewerPath = dir.filePath(QStringLiteral("viewer.webm"));
    MediaRecorder hostRecorder(sender->recordingTee(), hostPath);
    MediaRecorder viewerRecorder(track->recordingTee(), viewerPath);
    QSignalSpy hostFailures(&hostRecorder, &MediaRecorder::failed);
    QSignalSpy viewerFailures(&viewerRecorder, &MediaRecorder::failed);
    const qint64 framesBefore = track->framesDecoded();
    // Keeps the event loop running while recording. The files must later show at least 2 s, which
    // leaves a second for the recorders to get going.
    QTest::qWait(3000);
    // The live picture went on while both ends recorded.
    QVERIFY(track->framesDecoded() > framesBefore);
    if (closeFirst) {
        // Both ends close while the recorders are still attached, so the stops below have to
        // finish their files without a live session.
        pair.viewer->close();
        pair.host->close();
    }
    await(hostRecorder.stop());
    await(viewerRecorder.stop());
    QCOMPARE(hostFailures.size(), 0);
    QCOMPARE(viewerFailures.size(), 0);

    for (const QString &path : {hostPath, viewerPath}) {
        const auto probe = probeMedia(path);
        QVERIFY2(probe.hasVp8Video, qPrintable(path + u'\n' + probe.output));
        // The duration is tested for presence first, since a file that was not finished properly
        // may carry none.
        QVERIFY2(probe.duration.has_value() && probe.duration->count() >= 2000,
                 qPrintable(path + u'\n' + probe.output));
    }
}

QTEST_GUILESS_MAIN(TestRecordingRtc)
#include "tst_recording_rtc.moc"
