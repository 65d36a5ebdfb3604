#include "remote/session/rtc/peer_connection.h"
#include "support/await.h"
#include "support/own_network.h"
#include "support/rtc_peer_pair.h"

#include <QNetworkInterface>
#include <QPointer>
#include <QProcess>
#include <QTest>

using lumo::rtc::RemoteVideoTrack;
using lumo::rtc::RtpEncodingParameters;
using lumo::rtc::RtpSendParameters;
using lumo::rtc::VideoSourceSpec;
using lumo::test::await;

namespace {

constexpr qint64 kCapBps = 1'500'000;

bool runTc(const QStringList &arguments)
{
    QProcess tc;
    tc.start(QStringLiteral("tc"), arguments);
    return tc.waitForFinished(5000) && tc.exitStatus() == QProcess::NormalExit && tc.exitCode() == 0;
}

// Shaping is only ever done on the loopback of a private network namespace (unshare --net), never
// the machine's own: such a namespace has nothing but its loopback.
bool inPrivateNetworkNamespace()
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    return interfaces.size() == 1 && interfaces.first().flags().testFlag(QNetworkInterface::IsLoopBack);
}

} // namespace

// A host whose picture needs far more than the path carries: the sender's estimate follows the
// viewer's reports down under the cap instead of holding a floor above it.
class TestRateAdaptation final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void rateFollowsCappedPath_data();
    void rateFollowsCappedPath();

private:
    bool m_shaped = false;
};

void TestRateAdaptation::init()
{
    if (!inPrivateNetworkNamespace()) {
        QSKIP("needs a private network namespace (unshare --net) to shape its loopback");
    }
    runTc({QStringLiteral("qdisc"), QStringLiteral("del"), QStringLiteral("dev"), QStringLiteral("lo"),
           QStringLiteral("root")});
    m_shaped = runTc({QStringLiteral("qdisc"), QStringLiteral("add"), QStringLiteral("dev"), QStringLiteral("lo"),
                      QStringLiteral("root"), QStringLiteral("tbf"), QStringLiteral("rate"),
                      QStringLiteral("%1bit").arg(kCapBps), QStringLiteral("burst"), QStringLiteral("32kbit"),
                      QStringLiteral("latency"), QStringLiteral("50ms")});
    if (!m_shaped) {
        QSKIP("tc could not shape the loopback (needs tc and CAP_NET_ADMIN)");
    }
}

void TestRateAdaptation::cleanup()
{
    if (std::exchange(m_shaped, false)) {
        runTc({QStringLiteral("qdisc"), QStringLiteral("del"), QStringLiteral("dev"), QStringLiteral("lo"),
               QStringLiteral("root")});
    }
}

void TestRateAdaptation::rateFollowsCappedPath_data()
{
    QTest::addColumn<QString>("preference");
    QTest::addColumn<bool>("mayShrink");
    QTest::newRow("balanced: frame rate, then resolution") << QStringLiteral("balanced") << true;
    QTest::newRow("maintain-resolution: frame rate only") << QStringLiteral("maintain-resolution") << false;
}

void TestRateAdaptation::rateFollowsCappedPath()
{
    QFETCH(QString, preference);
    QFETCH(bool, mayShrink);

    lumo::test::RtcPeerPair pair;
    // Noise: every frame is new and nothing compresses, as a busy screen at its worst.
    const QSize size(960, 540);
    auto *sender = pair.host->addVideoTrack(
        VideoSourceSpec{QStringLiteral("videotestsrc is-live=true pattern=snow"), size, 30}, "screen");
    QPointer<RemoteVideoTrack> track;
    connect(pair.viewer.get(), &lumo::rtc::PeerConnection::remoteVideoTrack, this,
            [&](RemoteVideoTrack *t) { track = t; });
    // What the sender parameters make of the high audio quality: 20 Mbit/s ceiling, a sixth of it needed.
    RtpEncodingParameters encoding;
    encoding.maxBitrate = 20'000'000;
    encoding.minBitrate = 3'333'333;
    encoding.maxFramerate = 30;
    const RtpSendParameters parameters{{encoding}, preference};
    await(sender->setParameters(parameters));
    QVERIFY(sender->currentBitrate() < encoding.maxBitrate);

    await(pair.negotiate());
    QTRY_VERIFY_WITH_TIMEOUT(track && track->framesDecoded() > 0, 20000);

    // Under the cap, with room for the repair traffic and the channels.
    QTRY_VERIFY_WITH_TIMEOUT(sender->currentBitrate() <= kCapBps * 9 / 10, 30000);
    QVERIFY(sender->currentBitrate() >= 300'000);
    // Below what the full picture needs: fewer frames, each as sharp.
    QVERIFY(sender->sendFramerate() < 30);
    if (mayShrink) {
        QVERIFY(sender->outputSize().width() < size.width());
    } else {
        QCOMPARE(sender->outputSize(), size);
    }

    // The same parameters again (as when the path watch hears the viewer again) keep the estimate.
    await(sender->setParameters(parameters));
    QVERIFY(sender->currentBitrate() <= kCapBps);

    // The picture keeps coming.
    const qint64 decoded = track->framesDecoded();
    QTRY_VERIFY_WITH_TIMEOUT(track->framesDecoded() > decoded + 5, 20000);
}

int main(int argc, char **argv)
{
    // Its cap would slow every test beside it in a shared namespace; before any thread exists.
    lumo::test::enterOwnNetworkNamespace();
    QCoreApplication app(argc, argv);
    TestRateAdaptation test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_rate_adaptation.moc"
