#include "core/async.h"
#include "remote/host/host_session_texts.h"
#include "remote/session/desktop_capturer.h"
#include "remote/session/host_session.h"
#include "remote/session/peer_link.h"
#include "remote/session/remote_session_api.h"
#include "remote/session/rtc/data_channel.h"
#include "remote/session/rtc/peer_connection.h"
#include "remote/session/rtc/video_sender.h"
#include "remote/session/signaling_messages.h"
#include "support/await.h"
#include "support/backend_fixture.h"
#include "support/fake_host_machine.h"
#include "support/scripted_host_prompts.h"
#include "support/scripted_viewer.h"
#include "support/session_pair.h"

#include <QPointer>
#include <QRegularExpression>
#include <QTest>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>

using lumo::CaptureSource;
using lumo::ConnectionRequestResult;
using lumo::HostSession;
using lumo::hostStatusText;
using lumo::Json;
using lumo::NoticeKind;
using lumo::rtc::EngineWarmup;
using lumo::test::await;
using lumo::test::ScriptedHostPrompts;
using lumo::test::ScriptedViewer;

Q_DECLARE_METATYPE(std::chrono::milliseconds)

namespace {

// The types of what the viewer received, in order.
QStringList typesOf(const QList<Json> &messages)
{
    QStringList types;
    for (const Json &message : messages) {
        types.append(QString::fromStdString(message.value("type", std::string())));
    }
    return types;
}

} // namespace

// The host session against the dev backend and a scripted viewer over real WebRTC, on a fake
// machine (fake capture, recorded input), its questions answered from a script. No widgets.
class TestHostSession final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void createsOneSessionAndWaits();
    void consentAnswers_data();
    void consentAnswers();
    void approvalGoesBeforeCaptureAndOffer_data();
    void approvalGoesBeforeCaptureAndOffer();
    void waitingSessionWarmsTheEngine();
    void stoppedSessionLeavesNoWarmupRunning_data();
    void stoppedSessionLeavesNoWarmupRunning();
    void requestWhileAskingIsAnsweredBusy();
    void resumeRequestsNeedTheirToken_data();
    void resumeRequestsNeedTheirToken();
    void earlyMessagesAreNotHeld();
    void earlierViewerLeavingEndsNothing();
    void repeatedRecordStateShowsOnce();
    void cancelledPickerRejectsShare_data();
    void cancelledPickerRejectsShare();
    void linkIsReadyWhileUserChooses();
    void sharesPictureAndTakesInput();
    void resumedViewerGetsNewOffer();
    void viewerThatLeavesEndsSessionAfterGrace_data();
    void viewerThatLeavesEndsSessionAfterGrace();
    void heldKeysAreReleasedWhenViewerLeaves();
    void viewerLeavingWhileAskedEndsSession();
    void stopWhileChoosingStartsNothing();
    void stopClosesOpenPicker();
    void stopEndsShareBeforeSignalingCloses();
    void twoAnswersApplyOnce();
    void failedCaptureEndsSession();
    void failedCaptureNamesWhyInStatus();
    void lostSignalingIsReopened_data();
    void lostSignalingIsReopened();
    void thirdPartyCannotEndTheLiveShare_data();
    void thirdPartyCannotEndTheLiveShare();

private:
    // Creates the session and connects a scripted viewer to it.
    void openSession();
    // openSession, then a request the user accepts; the picker answers with the first screen.
    void shareToViewer();
    void waitForConnected();
    // The picker answers with a source that vanishes before it can be captured.
    void pickVanishingSource();
    // The viewer's reliable input channel once it is open, or null after a wait.
    [[nodiscard]] lumo::rtc::DataChannel *openReliableChannel() const;
    [[nodiscard]] int noticesShown(NoticeKind kind, const QString &text) const;
    [[nodiscard]] bool viewerGoneFromBackend();
    // Whether the machine saw `vk` go up from record `from` on.
    [[nodiscard]] bool keyReleasedSince(std::size_t from, std::uint16_t vk);

    lumo::test::BackendFixture m_backend;
    std::optional<lumo::test::FakeHostMachine> m_machine;
    std::unique_ptr<ScriptedHostPrompts> m_prompts;
    std::unique_ptr<HostSession> m_session;
    std::unique_ptr<ScriptedViewer> m_viewer;
    QList<std::pair<NoticeKind, QString>> m_notices;
};

void TestHostSession::initTestCase()
{
    QVERIFY2(m_backend.start(), qPrintable(m_backend.server.errorString()));
}

void TestHostSession::init()
{
    m_backend.reset();
    m_machine.emplace();
    m_notices.clear();
    m_prompts = std::make_unique<ScriptedHostPrompts>(m_machine->capturer());
    lumo::HostServices services = m_machine->services(m_backend.sessionApi());
    services.remoteLog = m_backend.remoteLog;
    m_session = std::make_unique<HostSession>(std::move(services), *m_prompts);
    connect(m_session.get(), &HostSession::notice, this, [this](const lumo::HostNotice &notice) {
        const lumo::ShownNotice shown = lumo::hostNoticeText(notice);
        m_notices.append({shown.kind, shown.text});
    });
}

void TestHostSession::cleanup()
{
    m_viewer.reset();
    if (m_session) {
        lumo::test::disposeHost(m_backend.server, *m_session);
        m_session.reset();
    }
    m_prompts.reset();
    m_machine.reset();
}

void TestHostSession::openSession()
{
    await(m_session->start());
    QVERIFY(m_session->sessionId().has_value());
    m_viewer = std::make_unique<ScriptedViewer>(m_backend.server.baseUrl(), *m_session->sessionId());
    await(m_viewer->connectSignaling());
}

void TestHostSession::shareToViewer()
{
    openSession();
    m_viewer->sendConnectRequest();
    QVERIFY(m_viewer->waitForType(QStringLiteral("offer")));
}

void TestHostSession::pickVanishingSource()
{
    m_prompts->pick = [this]() -> QCoro::Task<QPointer<CaptureSource>> {
        const QList<CaptureSource *> sources =
            co_await m_machine->capturer()->getSources(lumo::CaptureSourceType::screen);
        m_machine->desktop().removeTarget("screen:0");
        co_return QPointer<CaptureSource>(sources.value(0));
    };
}

void TestHostSession::waitForConnected()
{
    QVERIFY(QTest::qWaitFor([&] { return m_session->peerConnected(); }, 20000));
    QVERIFY(QTest::qWaitFor([&] { return m_viewer->framesReceived() > 0; }, 20000));
}

lumo::rtc::DataChannel *TestHostSession::openReliableChannel() const
{
    lumo::rtc::DataChannel *reliable = nullptr;
    const bool open = QTest::qWaitFor(
        [&] {
            reliable = m_viewer->channel(QStringLiteral("inputReliable"));
            return reliable != nullptr && reliable->state() == lumo::rtc::DataChannelState::open;
        },
        10000);
    return open ? reliable : nullptr;
}

int TestHostSession::noticesShown(NoticeKind kind, const QString &text) const
{
    return int(std::count(m_notices.begin(), m_notices.end(), std::pair(kind, text)));
}

bool TestHostSession::viewerGoneFromBackend()
{
    return !m_backend.server.remoteSessionState(*m_session->sessionId()).value("viewer", true);
}

bool TestHostSession::keyReleasedSince(std::size_t from, std::uint16_t vk)
{
    const auto &records = m_machine->input().records();
    for (std::size_t i = from; i < records.size(); ++i) {
        if (records.at(i).type == lumo::platform::kInputKeyboard && records.at(i).ki.wVk == vk &&
            (records.at(i).ki.dwFlags & lumo::platform::kKeyEventKeyUp) != 0) {
            return true;
        }
    }
    return false;
}

void TestHostSession::createsOneSessionAndWaits()
{
    QCOMPARE(hostStatusText(m_session->status()), QStringLiteral("Paylasima baslamak icin oturum olusturun."));
    // A second start while the first is still creating must not create a second session.
    lumo::spawn(m_session->start());
    QVERIFY(m_session->isCreatingSession());
    await(m_session->start());
    QVERIFY(QTest::qWaitFor([&] { return m_session->sessionId().has_value(); }, 10000));
    QVERIFY(QTest::qWaitFor(
        [&] { return m_backend.server.remoteSessionState(*m_session->sessionId()).value("host", false); }, 5000));
    // Both starts began before the first one's session existed: a second request would be in by now.
    QCOMPARE(m_backend.server.requests(QStringLiteral("/api/remote/sessions")).size(), 1);
    QCOMPARE(hostStatusText(m_session->status()), QStringLiteral("Kod ve sifreyi karsi tarafa verin."));
    QVERIFY(m_session->code().has_value());
    QVERIFY(m_session->password().has_value());
    QVERIFY(!m_session->sharing());
    QTRY_COMPARE(noticesShown(NoticeKind::success, QStringLiteral("Oturum olusturuldu!")), 1);
}

void TestHostSession::consentAnswers_data()
{
    QTest::addColumn<int>("answer"); // 0 refused with a reason, 1 closed without a result, 2 accepted
    QTest::addColumn<bool>("approved");
    QTest::addColumn<QString>("status");
    QTest::newRow("refused") << 0 << false << QStringLiteral("Host baglanti istegini reddetti.");
    QTest::newRow("closed without result") << 1 << false << QStringLiteral("Host baglanti istegini reddetti.");
    QTest::newRow("accepted") << 2 << true << QStringLiteral("Karsi taraf bekleniyor...");
}

void TestHostSession::consentAnswers()
{
    QFETCH(int, answer);
    QFETCH(bool, approved);
    QFETCH(QString, status);
    if (answer == 0) {
        m_prompts->consentAnswer = ConnectionRequestResult{false, QStringLiteral("Host baglanti istegini reddetti.")};
    } else if (answer == 1) {
        m_prompts->consentAnswer.reset();
    }
    openSession();
    m_viewer->sendConnectRequest();
    QVERIFY(m_viewer->waitForType(QStringLiteral("connect-decision")));
    const Json decision = m_viewer->receivedOfType(QStringLiteral("connect-decision")).first();
    QCOMPARE(decision.value("approved", !approved), approved);
    if (approved) {
        // An approval carries a fresh resume token of 128 bits and no reason.
        const QString token = QString::fromStdString(decision.value("resumeToken", std::string()));
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(token).hasMatch(), qPrintable(token));
        QVERIFY(!decision.contains("reason"));
        QVERIFY(m_viewer->waitForType(QStringLiteral("offer")));
    } else {
        QCOMPARE(QString::fromStdString(decision.value("reason", std::string())), status);
        QVERIFY(!decision.contains("resumeToken"));
        QVERIFY(m_session->sessionId().has_value());
        QVERIFY(!m_session->sharing());
    }
    QVERIFY(QTest::qWaitFor([&] { return hostStatusText(m_session->status()) == status; }, 5000));
    QCOMPARE(m_prompts->consentCalls, 1);
}

void TestHostSession::approvalGoesBeforeCaptureAndOffer_data()
{
    QTest::addColumn<QString>("picker"); // "held", "cancelled" or "source gone"
    QTest::addColumn<QString>("after"); // what follows the approval; empty: nothing yet

    QTest::newRow("picker still open: approved, nothing captured or offered") << QStringLiteral("held") << QString();
    QTest::newRow("picker cancelled: approved, then rejected")
        << QStringLiteral("cancelled") << QStringLiteral("share-state");
    QTest::newRow("capture fails: approved, then failed")
        << QStringLiteral("source gone") << QStringLiteral("share-state");
}

void TestHostSession::approvalGoesBeforeCaptureAndOffer()
{
    QFETCH(QString, picker);
    QFETCH(QString, after);

    // The viewer hears the consent at once, whatever the choice, the capture and the offer do later.
    m_prompts->holdPicker = picker == QLatin1String("held");
    m_prompts->pickerCancels = picker == QLatin1String("cancelled");
    if (picker == QLatin1String("source gone")) {
        pickVanishingSource();
    }
    openSession();
    m_viewer->sendConnectRequest();
    QVERIFY(m_viewer->waitForType(QStringLiteral("connect-decision")));
    const Json decision = m_viewer->receivedOfType(QStringLiteral("connect-decision")).first();
    QCOMPARE(decision.value("approved", false), true);
    if (after.isEmpty()) {
        QCOMPARE(m_prompts->pickerAnswers, 0);
        QVERIFY(m_viewer->receivedOfType(QStringLiteral("offer")).isEmpty());
        QVERIFY(m_viewer->receivedOfType(QStringLiteral("share-state")).isEmpty());
        m_prompts->releasePicker();
        after = QStringLiteral("offer");
    }
    QVERIFY(m_viewer->waitForType(after));
    const QStringList types = typesOf(m_viewer->received());
    QVERIFY2(types.indexOf(QStringLiteral("connect-decision")) < types.indexOf(after), qPrintable(types.join(u',')));
}

void TestHostSession::waitingSessionWarmsTheEngine()
{
    // Without any viewer: the engine is readied while the code is passed on, nothing is captured.
    await(m_session->start());
    QVERIFY(m_session->sessionId().has_value());
    QVERIFY(m_session->warmup().state() != EngineWarmup::State::idle);
    QVERIFY(QTest::qWaitFor([&] { return m_session->warmup().state() == EngineWarmup::State::done; }, 60000));
    QVERIFY(EngineWarmup::processWarm());
    QVERIFY(!m_session->sharing());
    QVERIFY(m_session->peerLink() == nullptr);
    QCOMPARE(m_prompts->pickerCalls, 0);
}

void TestHostSession::stoppedSessionLeavesNoWarmupRunning_data()
{
    QTest::addColumn<bool>("dispose");

    QTest::newRow("stopped") << false;
    QTest::newRow("its page goes") << true;
}

void TestHostSession::stoppedSessionLeavesNoWarmupRunning()
{
    QFETCH(bool, dispose);

    await(m_session->start());
    QVERIFY(m_session->warmup().state() != EngineWarmup::State::idle);
    if (dispose) {
        m_session->dispose();
    } else {
        await(m_session->stop());
    }
    QVERIFY(m_session->warmup().state() != EngineWarmup::State::running);
    // The worker ends its step; nothing it posts brings the work back.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    QVERIFY(m_session->warmup().state() != EngineWarmup::State::running);
    if (!dispose) {
        // A new session on the same page readies what is still missing.
        await(m_session->start());
        QVERIFY(QTest::qWaitFor([&] { return m_session->warmup().state() == EngineWarmup::State::done; }, 60000));
    }
}

void TestHostSession::requestWhileAskingIsAnsweredBusy()
{
    m_prompts->holdConsent = true;
    openSession();
    m_viewer->sendConnectRequest();
    QVERIFY(QTest::qWaitFor([&] { return m_session->consentPending(); }, 5000));
    m_viewer->sendConnectRequest();
    QVERIFY(m_viewer->waitForType(QStringLiteral("connect-decision")));
    const Json busy = m_viewer->receivedOfType(QStringLiteral("connect-decision")).first();
    QCOMPARE(busy.value("approved", true), false);
    QCOMPARE(busy.value("reason", std::string()), std::string("Host su an baska bir paylasimda."));
    QCOMPARE(m_prompts->consentCalls, 1);

    m_prompts->releaseConsent();
    QVERIFY(m_viewer->waitForType(QStringLiteral("connect-decision"), 2));
    QCOMPARE(m_viewer->receivedOfType(QStringLiteral("connect-decision")).last().value("approved", false), true);
    QVERIFY(!m_session->consentPending());
}

void TestHostSession::resumeRequestsNeedTheirToken_data()
{
    QTest::addColumn<bool>("whileSharing");
    QTest::addColumn<QString>("token"); // "<good>" stands for the token the host gave
    QTest::addColumn<bool>("asksConsent");
    QTest::addColumn<bool>("approved");
    QTest::newRow("idle, no token: a first request") << false << QString() << true << true;
    QTest::newRow("sharing, no token: busy") << true << QString() << false << false;
    QTest::newRow("sharing, wrong token: busy")
        << true << QStringLiteral("0123456789abcdef0123456789abcdef") << false << false;
    QTest::newRow("sharing, token with a different length: busy") << true << QStringLiteral("00") << false << false;
    QTest::newRow("sharing, the host's token: approved") << true << QStringLiteral("<good>") << false << true;
}

void TestHostSession::resumeRequestsNeedTheirToken()
{
    QFETCH(bool, whileSharing);
    QFETCH(QString, token);
    QFETCH(bool, asksConsent);
    QFETCH(bool, approved);
    m_prompts->holdPicker = true; // the share stays in its picker: sharing, no offer yet
    openSession();
    int decisions = 0;
    if (whileSharing) {
        m_viewer->sendConnectRequest();
        QVERIFY(m_viewer->waitForType(QStringLiteral("connect-decision")));
        QVERIFY(QTest::qWaitFor([&] { return m_session->sharing(); }, 5000));
        decisions = 1;
        if (token == QLatin1String("<good>")) {
            token = QString::fromStdString(
                m_viewer->receivedOfType(QStringLiteral("connect-decision")).first().value("resumeToken", ""));
        }
    }
    const int consentBefore = m_prompts->consentCalls;
    m_viewer->sendConnectRequest(true, token);
    QVERIFY(m_viewer->waitForType(QStringLiteral("connect-decision"), decisions + 1));
    const Json answer = m_viewer->receivedOfType(QStringLiteral("connect-decision")).last();
    QCOMPARE(answer.value("approved", !approved), approved);
    QCOMPARE(m_prompts->consentCalls - consentBefore, asksConsent ? 1 : 0);
    if (!approved) {
        QCOMPARE(answer.value("reason", std::string()), std::string("Host su an baska bir paylasimda."));
    } else if (whileSharing) {
        QCOMPARE(hostStatusText(m_session->status()),
                 QStringLiteral("Bagli viewer oturumu detached pencereye tasindi."));
        // Every approval hands out a new token.
        QVERIFY(QString::fromStdString(answer.value("resumeToken", "")) != token);
    }
    m_prompts->releasePicker();
}

void TestHostSession::earlyMessagesAreNotHeld()
{
    openSession();
    // A peer that floods the host before it shares must not make it hold anything of it: answers
    // and candidates for an offer not yet sent are dropped, the rest is ignored.
    constexpr int kFlood = 600;
    const std::string bulk(4096, 'x');
    for (int i = 0; i < kFlood; ++i) {
        m_viewer->send(Json{{"type", "noise"}, {"n", i}, {"bulk", bulk}});
        m_viewer->send(Json{{"type", "answer"}, {"sdp", bulk}});
    }
    // The last one is answered only after every message before it has been taken in.
    m_viewer->sendConnectRequest();
    QVERIFY(m_viewer->waitForType(QStringLiteral("offer")));
    waitForConnected();
}

void TestHostSession::earlierViewerLeavingEndsNothing()
{
    m_session->setResumeGrace(std::chrono::milliseconds(300));
    openSession();
    // A viewer that looked in and left before asking: its leave reaches the host before any share
    // (the relay tells the host in order, before anything of the next viewer).
    await(m_viewer->closeSignaling());
    QVERIFY(QTest::qWaitFor([&] { return viewerGoneFromBackend(); }, 5000));
    m_viewer = std::make_unique<ScriptedViewer>(m_backend.server.baseUrl(), *m_session->sessionId());
    await(m_viewer->connectSignaling());
    m_viewer->sendConnectRequest();
    QVERIFY(m_viewer->waitForType(QStringLiteral("offer")));
    waitForConnected();
    // A replayed early leave would have started the grace (or already ended the session by now).
    QVERIFY(!m_session->resumeGraceRunning());
    QVERIFY(m_session->sessionId().has_value());
    QVERIFY(m_session->sharing());
}

void TestHostSession::repeatedRecordStateShowsOnce()
{
    shareToViewer();
    waitForConnected();
    for (int i = 0; i < 5; ++i) {
        m_viewer->send(Json{{"type", "record-state"}, {"state", "started"}});
    }
    m_viewer->send(Json{{"type", "record-state"}, {"state", "stopped"}});
    // Messages are taken in order: once the stop shows, every start before it has been handled.
    QTRY_COMPARE_WITH_TIMEOUT(noticesShown(NoticeKind::info, QStringLiteral("viewer tarafi kaydi durdurdu.")), 1,
                              10000);
    QCOMPARE(noticesShown(NoticeKind::info, QStringLiteral("viewer tarafi oturumu kayda baslatti.")), 1);
}

void TestHostSession::cancelledPickerRejectsShare_data()
{
    QTest::addColumn<bool>("linkReadyFirst"); // the user cancels after the share's link was made
    QTest::newRow("cancelled at once") << false;
    QTest::newRow("cancelled once the link is ready") << true;
}

void TestHostSession::cancelledPickerRejectsShare()
{
    QFETCH(bool, linkReadyFirst);
    m_prompts->pickerCancels = true;
    m_prompts->holdPicker = linkReadyFirst;
    openSession();
    const QString code = *m_session->code();
    m_viewer->sendConnectRequest();
    if (linkReadyFirst) {
        QVERIFY(QTest::qWaitFor([&] { return m_session->peerConnection() != nullptr; }, 10000));
        m_prompts->releasePicker();
    }
    QVERIFY(m_viewer->waitForType(QStringLiteral("share-state")));
    const Json state = m_viewer->receivedOfType(QStringLiteral("share-state")).first();
    QCOMPARE(state.value("state", std::string()), std::string("rejected"));
    QCOMPARE(state.value("reason", std::string()), std::string("Host ekran paylasimini secmedi veya iptal etti."));
    QVERIFY(QTest::qWaitFor([&] { return !m_session->sharing(); }, 5000));
    QCOMPARE(hostStatusText(m_session->status()), QStringLiteral("Ekran paylasimi iptal edildi."));
    QCOMPARE(m_session->code(), code);
    QVERIFY(m_session->peerConnection() == nullptr);
}

void TestHostSession::linkIsReadyWhileUserChooses()
{
    // ICE configuration, peer connection and channels don't wait for the choice; the offer does.
    m_prompts->holdPicker = true;
    openSession();
    m_viewer->sendConnectRequest();
    QVERIFY(QTest::qWaitFor([&] { return m_prompts->pickerCalls == 1; }, 5000));
    QVERIFY(QTest::qWaitFor([&] { return m_session->peerConnection() != nullptr; }, 10000));
    const lumo::PeerLink *link = m_session->peerLink();
    for (const lumo::PeerChannel which : {lumo::PeerChannel::inputReliable, lumo::PeerChannel::inputRealtime,
                                          lumo::PeerChannel::files, lumo::PeerChannel::clipboard}) {
        QVERIFY(link->channel(which) != nullptr);
    }
    QCOMPARE(m_backend.server.requests(QStringLiteral("/api/remote/ice-config")).size(), 1);
    QVERIFY(m_session->peerConnection()->senders().isEmpty());
    QVERIFY(m_viewer->receivedOfType(QStringLiteral("offer")).isEmpty());

    m_prompts->releasePicker();
    QVERIFY(m_viewer->waitForType(QStringLiteral("offer")));
    // The same link carries the share, its four channels made once.
    QCOMPARE(m_session->peerLink(), link);
    QCOMPARE(m_session->peerConnection()->dataChannels().size(), 4);

    // What a standard viewer needs from the offer: H.264 in packetization mode 1 with its profile,
    // the stream's SSRC and msid, and the data channels.
    const QString sdp =
        QString::fromStdString(m_viewer->receivedOfType(QStringLiteral("offer")).first().value("sdp", std::string()));
    const QStringList lines = sdp.split(QStringLiteral("\r\n"));
    const auto has = [&lines](const QString &pattern) { return !lines.filter(QRegularExpression(pattern)).isEmpty(); };
    QVERIFY2(has(QStringLiteral("^m=video ")), qPrintable(sdp));
    QVERIFY2(has(QStringLiteral("^m=application .* webrtc-datachannel$")), qPrintable(sdp));
    QVERIFY2(has(QStringLiteral("^a=fmtp:\\d+ .*packetization-mode=1")), qPrintable(sdp));
    QVERIFY2(has(QStringLiteral("^a=fmtp:\\d+ .*profile-level-id=42[0-9a-f]{4}")), qPrintable(sdp));
    QVERIFY2(has(QStringLiteral("^a=ssrc:\\d+ ")), qPrintable(sdp));
    QVERIFY2(has(QStringLiteral("^a=msid:\\S+ \\S+")), qPrintable(sdp));
    waitForConnected();
}

void TestHostSession::sharesPictureAndTakesInput()
{
    shareToViewer();
    waitForConnected();
    QCOMPARE(hostStatusText(m_session->status()), QStringLiteral("Baglanti kuruldu, ekran paylasiliyor."));
    QVERIFY(noticesShown(NoticeKind::success, QStringLiteral("Uzak baglanti kuruldu!")) >= 1);
    QVERIFY(m_session->sharing());

    lumo::rtc::DataChannel *reliable = openReliableChannel();
    QVERIFY(reliable != nullptr);
    QVERIFY(reliable->send(QStringLiteral(R"({"type":"mouseMove","x":0.5,"y":0.5})")));
    QVERIFY(reliable->send(QStringLiteral(R"({"type":"keyDown","key":"a"})")));
    QVERIFY(QTest::qWaitFor([&] { return m_machine->input().records().size() >= 2; }, 5000));
    QCOMPARE(m_machine->input().records().at(0).type, lumo::platform::kInputMouse);
    QCOMPARE(m_machine->input().records().at(0).mi.dwFlags, 0xC001u);
    QCOMPARE(m_machine->input().records().at(1).ki.wVk, std::uint16_t(65));

    // The viewer's settings reach the encoder: "low" caps the picture at 4 Mbit/s.
    QVERIFY(reliable->send(
        QStringLiteral(R"({"type":"session-settings","settings":{"audioQuality":"low","targetFps":30}})")));
    QVERIFY(QTest::qWaitFor(
        [&] {
            const auto senders = m_session->peerConnection()->senders();
            return !senders.isEmpty() && senders.first()->parameters().encodings.value(0).maxBitrate == 4000000;
        },
        5000));
    QCOMPARE(m_session->peerConnection()->senders().first()->parameters().encodings.first().maxFramerate, 30.0);

    // Stopping lets go of the key the viewer still holds and ends the session.
    const std::size_t before = m_machine->input().records().size();
    await(m_session->stop());
    QVERIFY(keyReleasedSince(before, 65));
    QVERIFY(!m_session->sessionId().has_value());
    QVERIFY(!m_session->sharing());
    QVERIFY(m_session->peerConnection() == nullptr);
    QCOMPARE(hostStatusText(m_session->status()), QStringLiteral("Paylasima baslamak icin oturum olusturun."));
    QVERIFY(m_viewer->waitForType(QStringLiteral("peer-disconnected")));

    // The next share makes a new session but keeps the ICE configuration.
    await(m_session->start());
    QVERIFY(m_session->sessionId().has_value());
    m_viewer = std::make_unique<ScriptedViewer>(m_backend.server.baseUrl(), *m_session->sessionId());
    await(m_viewer->connectSignaling());
    m_viewer->sendConnectRequest();
    QVERIFY(m_viewer->waitForType(QStringLiteral("offer")));
    QCOMPARE(m_backend.server.requests(QStringLiteral("/api/remote/ice-config")).size(), 1);
    // It starts from its own values, not the last viewer's 30 frames per second and low profile.
    QVERIFY(m_session->sessionValues() == lumo::HostSessionValues{});
    const auto senders = m_session->peerConnection()->senders();
    QVERIFY(!senders.isEmpty());
    QCOMPARE(senders.first()->parameters().encodings.value(0).maxFramerate, 60.0);
}

void TestHostSession::resumedViewerGetsNewOffer()
{
    shareToViewer();
    waitForConnected();
    const QString token = QString::fromStdString(
        m_viewer->receivedOfType(QStringLiteral("connect-decision")).first().value("resumeToken", ""));
    QPointer<lumo::rtc::PeerConnection> firstPeer = m_session->peerConnection();

    // The same viewer comes back on a new connection (a tab moved to its own window).
    auto resumed = std::make_unique<ScriptedViewer>(m_backend.server.baseUrl(), *m_session->sessionId());
    await(resumed->connectSignaling());
    resumed->sendConnectRequest(true, token);
    QVERIFY(resumed->waitForType(QStringLiteral("connect-decision")));
    QCOMPARE(resumed->receivedOfType(QStringLiteral("connect-decision")).first().value("approved", false), true);
    QVERIFY(resumed->waitForType(QStringLiteral("offer")));
    QCOMPARE(m_prompts->consentCalls, 1);
    QCOMPARE(m_prompts->pickerCalls, 1);
    QVERIFY(QTest::qWaitFor([&] { return firstPeer.isNull(); }, 5000));
    QVERIFY(m_session->peerConnection() != nullptr);

    m_viewer = std::move(resumed);
    waitForConnected();
    QVERIFY(m_session->sessionId().has_value());
}

void TestHostSession::viewerThatLeavesEndsSessionAfterGrace_data()
{
    QTest::addColumn<bool>("resumes");
    QTest::addColumn<std::chrono::milliseconds>("grace");
    QTest::newRow("no resume: the session ends") << false << std::chrono::milliseconds(1000);
    // Long enough that a resume on a busy machine still comes well within it.
    QTest::newRow("resumed in time: the session stays") << true << std::chrono::milliseconds(4000);
}

void TestHostSession::viewerThatLeavesEndsSessionAfterGrace()
{
    QFETCH(bool, resumes);
    QFETCH(std::chrono::milliseconds, grace);
    m_session->setResumeGrace(grace);
    shareToViewer();
    waitForConnected();
    const QString token = QString::fromStdString(
        m_viewer->receivedOfType(QStringLiteral("connect-decision")).first().value("resumeToken", ""));
    const QString sessionId = *m_session->sessionId();
    await(m_viewer->closeSignaling());
    m_viewer.reset();
    // The host tells the user the viewer left as the grace period starts.
    QTRY_COMPARE_WITH_TIMEOUT(noticesShown(NoticeKind::warning, QStringLiteral("Viewer baglantidan ayrildi.")), 1,
                              10000);
    QVERIFY2(m_session->sessionId().has_value(), "the session must survive the grace period's start");
    if (resumes) {
        QVERIFY(m_session->resumeGraceRunning());
        m_viewer = std::make_unique<ScriptedViewer>(m_backend.server.baseUrl(), sessionId);
        await(m_viewer->connectSignaling());
        m_viewer->sendConnectRequest(true, token);
        QVERIFY(m_viewer->waitForType(QStringLiteral("offer")));
        waitForConnected();
        // The grace period was called off: nothing is left to end the session.
        QVERIFY(!m_session->resumeGraceRunning());
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!m_session->sessionId().has_value(), grace.count() + 10000);
    }
    QCOMPARE(m_session->sessionId().has_value(), resumes);
    QCOMPARE(m_session->sharing(), resumes);
}

void TestHostSession::heldKeysAreReleasedWhenViewerLeaves()
{
    shareToViewer();
    waitForConnected();
    lumo::rtc::DataChannel *reliable = openReliableChannel();
    QVERIFY(reliable != nullptr);
    QVERIFY(reliable->send(QStringLiteral(R"({"type":"keyDown","key":"Backspace"})")));
    QVERIFY(QTest::qWaitFor(
        [&] {
            return !m_machine->input().records().empty() &&
                   m_machine->input().records().back().type == lumo::platform::kInputKeyboard &&
                   m_machine->input().records().back().ki.wVk == 8;
        },
        5000));
    // Only the signaling goes: the data channel may linger for a long time on a dropped line.
    const std::size_t before = m_machine->input().records().size();
    await(m_viewer->closeSignaling());
    QVERIFY(QTest::qWaitFor([&] { return keyReleasedSince(before, 8); }, 3000));
    QVERIFY2(m_session->sessionId().has_value(), "the session waits for a resume");
}

void TestHostSession::viewerLeavingWhileAskedEndsSession()
{
    m_session->setResumeGrace(std::chrono::milliseconds(300));
    m_prompts->holdConsent = true;
    openSession();
    m_viewer->sendConnectRequest();
    QVERIFY(QTest::qWaitFor([&] { return m_session->consentPending(); }, 5000));
    await(m_viewer->closeSignaling());
    // The relay's "peer-disconnected" is on its way while the user still decides.
    QVERIFY(QTest::qWaitFor([&] { return viewerGoneFromBackend(); }, 5000));
    m_prompts->releaseConsent();
    QVERIFY(QTest::qWaitFor([&] { return !m_session->sessionId().has_value(); }, 10000));
    QVERIFY(!m_session->sharing());
}

void TestHostSession::stopWhileChoosingStartsNothing()
{
    m_prompts->holdPicker = true;
    m_prompts->pickerClosable = false;
    openSession();
    m_viewer->sendConnectRequest();
    QVERIFY(QTest::qWaitFor([&] { return m_prompts->pickerCalls == 1; }, 5000));
    // The link made while the user chooses is up (its ICE configuration fetched) when the stop comes.
    QVERIFY(QTest::qWaitFor([&] { return m_session->peerConnection() != nullptr; }, 10000));
    await(m_session->stop());
    QVERIFY(m_session->peerConnection() == nullptr);
    const qsizetype iceConfigRequests = m_backend.server.requests(QStringLiteral("/api/remote/ice-config")).size();
    m_prompts->releasePicker(); // the user picks a screen after all
    QVERIFY(QTest::qWaitFor([&] { return m_prompts->pickerAnswers == 1; }, 5000));
    // Capture, ICE configuration and the link would follow the answer: none of them may come.
    const bool started = QTest::qWaitFor(
        [&] {
            return m_session->peerConnection() != nullptr || m_session->sharing() ||
                   !m_viewer->receivedOfType(QStringLiteral("offer")).isEmpty() ||
                   m_backend.server.requests(QStringLiteral("/api/remote/ice-config")).size() != iceConfigRequests;
        },
        500);
    QVERIFY(!started);
    QCOMPARE(hostStatusText(m_session->status()), QStringLiteral("Paylasima baslamak icin oturum olusturun."));
}

void TestHostSession::stopClosesOpenPicker()
{
    m_prompts->holdPicker = true;
    openSession();
    m_viewer->sendConnectRequest();
    QVERIFY(QTest::qWaitFor([&] { return m_prompts->pickerCalls == 1; }, 5000));
    await(m_session->stop());
    QCOMPARE(m_prompts->pickerClosedBySession, 1);
    // The closed picker's empty answer comes after the stop and changes nothing.
    QVERIFY(QTest::qWaitFor([&] { return m_prompts->pickerAnswers == 1; }, 5000));
    QVERIFY(!m_session->sharing());
    QCOMPARE(hostStatusText(m_session->status()), QStringLiteral("Paylasima baslamak icin oturum olusturun."));
    QVERIFY(m_viewer->receivedOfType(QStringLiteral("share-state")).isEmpty());
}

void TestHostSession::stopEndsShareBeforeSignalingCloses()
{
    shareToViewer();
    waitForConnected();
    lumo::rtc::DataChannel *reliable = openReliableChannel();
    QVERIFY(reliable != nullptr);
    // Not awaited yet: everything the share holds must be gone before the relay's goodbye.
    QCoro::Task<> stopping = m_session->stop();
    QVERIFY(m_session->peerConnection() == nullptr);
    QVERIFY(!m_session->sessionId().has_value());
    const std::size_t before = m_machine->input().records().size();
    reliable->send(QStringLiteral(R"({"type":"keyDown","key":"a"})"));

    // A new session right behind the stop keeps what it got, also once the old stop has finished.
    await(m_session->start());
    const std::optional<QString> code = m_session->code();
    QVERIFY(code.has_value());
    await(std::move(stopping));
    QCOMPARE(m_session->code(), code);
    QVERIFY(m_session->sessionId().has_value());
    for (std::size_t i = before; i < m_machine->input().records().size(); ++i) {
        const auto &record = m_machine->input().records().at(i);
        QVERIFY2(!(record.type == lumo::platform::kInputKeyboard && record.ki.wVk == 65 &&
                   (record.ki.dwFlags & lumo::platform::kKeyEventKeyUp) == 0),
                 "a key of the stopped share was pressed");
    }
}

void TestHostSession::twoAnswersApplyOnce()
{
    QTest::failOnWarning(QRegularExpression(QStringLiteral("answer not applied")));
    openSession();
    m_viewer->setAutoAnswer(false);
    m_viewer->sendConnectRequest();
    QVERIFY(m_viewer->waitForType(QStringLiteral("offer")));
    await(m_viewer->answerLatestOffer());
    // The same answer again, right behind the first.
    lumo::AnswerMessage again;
    again.sdp = m_viewer->lastAnswer();
    m_viewer->send(again.toJson());
    waitForConnected();
    QVERIFY(m_session->answerApplied());
}

void TestHostSession::failedCaptureEndsSession()
{
    pickVanishingSource();
    openSession();
    m_viewer->sendConnectRequest();
    QVERIFY(m_viewer->waitForType(QStringLiteral("share-state")));
    const Json failed = m_viewer->receivedOfType(QStringLiteral("share-state")).first();
    QCOMPARE(failed.value("state", std::string()), std::string("failed"));
    QVERIFY(QTest::qWaitFor(
        [&] { return hostStatusText(m_session->status()).startsWith(QStringLiteral("Basarilamadi: ")); }, 5000));
    QCOMPARE(noticesShown(NoticeKind::error, QStringLiteral("Paylasim baslatilamadi!")), 1);
    QVERIFY(!m_session->sharing());
    QVERIFY(!m_session->sessionId().has_value());

    // One error record with where it failed.
    const auto failureRecords = [&] {
        QList<Json> found;
        for (const auto &request : m_backend.server.requests(QStringLiteral("/api/diagnostics/client-log"))) {
            const Json record = request.json();
            if (QString::fromStdString(record.value("message", std::string()))
                    .startsWith(QStringLiteral("Paylasim baslatilamadi: "))) {
                found.append(record);
            }
        }
        return found;
    };
    QVERIFY(QTest::qWaitFor([&] { return !failureRecords().isEmpty(); }, 5000));
    QCOMPARE(failureRecords().size(), 1);
    const Json record = failureRecords().constFirst();
    QCOMPARE(record.value("level", std::string()), std::string("error"));
    QVERIFY(record["stackTrace"].is_string());
    QVERIFY(Json::parse(record["contextJson"].get<std::string>())["phase"] == Json("startShare"));
}

void TestHostSession::failedCaptureNamesWhyInStatus()
{
    // The picked screen is gone before the capture starts, and the backend has no words for that.
    pickVanishingSource();
    openSession();
    m_viewer->sendConnectRequest();
    QVERIFY(QTest::qWaitFor([&] { return m_session->status().step == lumo::HostStep::shareFailed; }, 5000));
    QVERIFY(m_session->status().capture == lumo::CaptureFailure::sourceNotFound);
    QCOMPARE(hostStatusText(m_session->status()), QStringLiteral("Basarilamadi: Kaynak bulunamadi."));
}

void TestHostSession::lostSignalingIsReopened_data()
{
    QTest::addColumn<bool>("sharing");
    QTest::addColumn<bool>("oversized"); // a frame over the size limit closes it, else a cut line
    QTest::newRow("cut while waiting: the next viewer reaches the host") << false << false;
    QTest::newRow("oversized frame while waiting: the next viewer reaches the host") << false << true;
    QTest::newRow("cut while sharing: the share goes on and a newcomer hears busy") << true << false;
}

void TestHostSession::lostSignalingIsReopened()
{
    QFETCH(bool, sharing);
    QFETCH(bool, oversized);
    m_session->setSignalingRetryDelays(std::chrono::milliseconds(50), std::chrono::milliseconds(400));
    if (sharing) {
        shareToViewer();
        waitForConnected();
    } else {
        openSession();
    }
    const QString sessionId = *m_session->sessionId();
    const QString upgradePath = QStringLiteral("/ws/remote/") + sessionId;
    const auto hostUpgrades = [&] {
        int count = 0;
        for (const auto &request : m_backend.server.requests(upgradePath)) {
            count += request.query.contains(QStringLiteral("role=host")) ? 1 : 0;
        }
        return count;
    };
    QCOMPARE(hostUpgrades(), 1);
    // A cut line or a frame the socket refuses ends the host's connection under the live session.
    if (oversized) {
        m_backend.server.sendSignalingFrame(sessionId, QStringLiteral("host"),
                                            R"({"type":"noise","bulk":")" + QByteArray(1100 * 1024, 'x') + R"("})");
    } else {
        m_backend.server.dropSignaling(sessionId, QStringLiteral("host"));
    }
    QTRY_VERIFY_WITH_TIMEOUT(hostUpgrades() >= 2, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(m_session->signalingOpen(), 10000);
    QVERIFY(m_backend.server.remoteSessionState(sessionId).value("host", false));

    auto newcomer = std::make_unique<ScriptedViewer>(m_backend.server.baseUrl(), sessionId);
    await(newcomer->connectSignaling());
    newcomer->sendConnectRequest();
    QVERIFY(newcomer->waitForType(QStringLiteral("connect-decision")));
    const Json decision = newcomer->receivedOfType(QStringLiteral("connect-decision")).first();
    QCOMPARE(decision.value("approved", sharing), !sharing);
    QCOMPARE(m_session->sharing(), true);
    if (sharing) {
        QVERIFY(m_session->peerConnected());
    }
}

void TestHostSession::thirdPartyCannotEndTheLiveShare_data()
{
    QTest::addColumn<bool>("forgedLeave"); // a "peer-disconnected" reaches the host as well
    QTest::newRow("a third party asks and leaves") << false;
    QTest::newRow("a leave is reported while the viewer's connection lives") << true;
}

void TestHostSession::thirdPartyCannotEndTheLiveShare()
{
    QFETCH(bool, forgedLeave);
    const std::chrono::milliseconds grace(300);
    m_session->setResumeGrace(grace);
    shareToViewer();
    waitForConnected();
    const QString sessionId = *m_session->sessionId();

    // Anyone with the code and password: asks, is refused as busy, leaves.
    auto intruder = std::make_unique<ScriptedViewer>(m_backend.server.baseUrl(), sessionId);
    await(intruder->connectSignaling());
    intruder->sendConnectRequest();
    QVERIFY(intruder->waitForType(QStringLiteral("connect-decision")));
    QCOMPARE(intruder->receivedOfType(QStringLiteral("connect-decision")).first().value("approved", true), false);
    await(intruder->closeSignaling());
    intruder.reset();
    if (forgedLeave) {
        m_backend.server.sendSignalingFrame(sessionId, QStringLiteral("host"),
                                            R"({"type":"peer-disconnected","role":"viewer"})");
    }

    // Well past the grace: the admitted viewer still gets its picture and is still heard.
    QTest::qWait(int(grace.count()) * 5);
    QVERIFY(m_session->sessionId().has_value());
    QVERIFY(m_session->sharing());
    QVERIFY(m_session->peerConnected());
    QVERIFY(!m_session->resumeGraceRunning());
    QCOMPARE(noticesShown(NoticeKind::warning, QStringLiteral("Viewer baglantidan ayrildi.")), 0);
    // The relay still routes the host's messages to the admitted viewer.
    QVERIFY(m_viewer->receivedOfType(QStringLiteral("peer-disconnected")).isEmpty());
    QVERIFY(m_backend.server.remoteSessionState(sessionId).value("admittedViewer", false));
    lumo::rtc::DataChannel *reliable = openReliableChannel();
    QVERIFY(reliable != nullptr);
    const std::size_t before = m_machine->input().records().size();
    QVERIFY(reliable->send(QStringLiteral(R"({"type":"keyDown","key":"a"})")));
    QVERIFY(QTest::qWaitFor([&] { return m_machine->input().records().size() > before; }, 5000));
}

QTEST_GUILESS_MAIN(TestHostSession)
#include "tst_host_session.moc"
