/*
 * Exercises the host side of a remote screen share, from creating a session through the viewer's
 * request, the user's consent, the source choice and the WebRTC offer to input and teardown. init
 * builds a new page, state and fake machine around a backend shared by the whole run, and replaces
 * the consent and source dialogs with coroutines. Those coroutines read the test object's members
 * when they are called, so a test must set an answer, cancel flag or gate before its viewer sends
 * the connect request. The helpers build on each other: openSession connects a viewer,
 * shareToViewer goes on to the offer, and waitForConnected waits until frames arrive. Results are
 * checked on the state itself, in the messages the viewer received, and in the input records of
 * the fake machine.
 */
#include "core/async.h"
#include "ui/toast_view.h"
#include "platform/input/fake/recording_user32_input.h"
#include "remote/host/capture_source_picker.h"
#include "remote/session/desktop_capturer.h"
#include "remote/host/host_page_state.h"
#include "remote/session/remote_session_api.h"
#include "remote/session/rtc/data_channel.h"
#include "remote/session/rtc/peer_connection.h"
#include "remote/session/signaling_messages.h"
#include "support/await.h"
#include "support/backend_fixture.h"
#include "support/dialog_window.h"
#include "support/fake_host_machine.h"
#include "support/scripted_viewer.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QRegularExpression>
#include <QTest>
#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

using lumo::CaptureSource;
using lumo::ConnectionRequestResult;
using lumo::HostPageState;
using lumo::Json;
using lumo::test::await;
using lumo::test::ScriptedViewer;

namespace {

// Lets a test hold a dialog open and answer it later.
class Gate final : public QObject {
    Q_OBJECT

public:
    // The signal is not remembered: a coroutine must already be waiting on released() when this
    // runs, or it will wait for the next emission. Tests therefore wait for a sign that the dialog
    // is open before they open the gate.
    void open() { Q_EMIT released(); }

Q_SIGNALS:
    void released();
};

} // namespace

class TestHostPageState final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void createsOneSessionAndWaits();
    void consentAnswers_data();
    void consentAnswers();
    void requestWhileAskingIsAnsweredBusy();
    void resumeRequestsNeedTheirToken_data();
    void resumeRequestsNeedTheirToken();
    void earlyMessagesAreNotHeld();
    void earlierViewerLeavingEndsNothing();
    void repeatedRecordStateShowsOnce();
    void cancelledPickerRejectsShare();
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

private:
    // Creates the session through the main button and connects a scripted viewer to it.
    void openSession();
    // openSession, then a request the user accepts; the picker answers with the first screen.
    void shareToViewer();
    void waitForConnected();
    // The viewer's reliable input channel once it is open, or null after a wait.
    [[nodiscard]] lumo::rtc::DataChannel *openReliableChannel() const;
    [[nodiscard]] bool toastShown(const QString &message) const;

    // Started once in initTestCase and reset before each test, so the request counts that tests
    // compare start afresh.
    lumo::test::BackendFixture m_backend;
    std::unique_ptr<QWidget> m_window;
    QPointer<QWidget> m_page;
    std::shared_ptr<lumo::RemoteSessionApi> m_api;
    std::unique_ptr<HostPageState> m_state;
    // The viewer that the helpers talk to. A test that reconnects must put the new viewer here
    // before it calls waitForConnected or openReliableChannel.
    std::unique_ptr<ScriptedViewer> m_viewer;

    // An optional so that init can build a new machine for each test and cleanup can destroy it at
    // a chosen point.
    std::optional<lumo::test::FakeHostMachine> m_machine;

    int m_consentCalls = 0;
    // Holds three cases: an approval, a refusal with its reason, or nullopt for a dialog closed
    // without a result.
    std::optional<ConnectionRequestResult> m_consentAnswer;
    Gate *m_consentGate = nullptr; // when set, the dialog stays open until the gate opens
    // Raised when the prompt is entered, before it waits on the gate, so a value of 1 also tells a
    // test that the picker is open.
    int m_pickerCalls = 0;
    bool m_pickerCancels = false;
    Gate *m_pickerGate = nullptr;
};

void TestHostPageState::initTestCase()
{
    QVERIFY2(m_backend.start(), qPrintable(m_backend.server.errorString()));
}

// Puts every knob back to its default, which is to approve the request and pick the first screen
// with no gate. The gates are locals of the test functions, so their pointers have to be cleared
// before another test runs. Both prompts are in place before initHostPage is called.
void TestHostPageState::init()
{
    m_backend.reset();
    m_machine.emplace();

    m_window = std::make_unique<QWidget>();
    m_window->resize(900, 700);
    m_page = new QWidget;
    lumo::test::buildOverlayWindow(*m_window, m_page);
    m_window->show();

    m_api = m_backend.sessionApi();
    m_state = std::make_unique<HostPageState>(m_api, m_page);

    m_consentCalls = 0;
    m_consentAnswer = ConnectionRequestResult{true, std::nullopt};
    m_consentGate = nullptr;
    m_pickerCalls = 0;
    m_pickerCancels = false;
    m_pickerGate = nullptr;
    // The answer is read after the gate opens, so a test may still change it while the dialog is
    // held.
    m_state->setConsentPrompt([this](QWidget *) -> QCoro::Task<std::optional<ConnectionRequestResult>> {
        ++m_consentCalls;
        if (m_consentGate != nullptr) {
            co_await qCoro(m_consentGate, &Gate::released);
        }
        co_return m_consentAnswer;
    });
    // This prompt takes no cancel handle, so stopping a share cannot close it; it still returns a
    // source after the stop. stopClosesOpenPicker installs the form that does take one.
    m_state->setSourcePrompt([this](QWidget *) -> QCoro::Task<QPointer<CaptureSource>> {
        ++m_pickerCalls;
        if (m_pickerGate != nullptr) {
            co_await qCoro(m_pickerGate, &Gate::released);
        }
        if (m_pickerCancels) {
            // A null source is how a prompt reports that the user cancelled.
            co_return QPointer<CaptureSource>();
        }
        co_return co_await lumo::test::firstScreenSource();
    });
    m_state->initHostPage();
}

// Tears down from the outside in: the viewer goes first, then the state, then the window holding
// the page the state was given, and last the machine. The short wait after disposeHostPage runs
// the event loop, so work still queued can finish while the state exists.
void TestHostPageState::cleanup()
{
    m_viewer.reset();
    if (m_state) {
        m_state->disposeHostPage();
        QTest::qWait(50);
        m_state.reset();
    }
    m_window.reset();
    m_machine.reset();
}

// Stops short of a connect request, which leaves a test free to set gates or flags afterwards and
// to choose when the viewer asks.
void TestHostPageState::openSession()
{
    await(m_state->onShareButton());
    QVERIFY(m_state->sessionId().has_value());
    m_viewer = std::make_unique<ScriptedViewer>(*m_state->sessionId());
    await(m_viewer->connectSignaling());
}

// The offer comes after both prompts have been answered, so waiting for it covers consent and
// source choice. It does not mean that the peers are connected; waitForConnected checks that.
void TestHostPageState::shareToViewer()
{
    openSession();
    m_viewer->sendConnectRequest();
    QVERIFY(m_viewer->waitForType(QStringLiteral("offer")));
}

// Asks both ends: the host must report its peer as connected and the viewer must have received a
// frame. The second check shows that the picture really flows. Each wait may take up to 20
// seconds.
void TestHostPageState::waitForConnected()
{
    QVERIFY(QTest::qWaitFor([&] { return m_state->peerConnected(); }, 20000));
    QVERIFY(QTest::qWaitFor([&] { return m_viewer->framesReceived() > 0; }, 20000));
}

// Looks the channel up anew on each poll, because it may not exist yet when the wait begins. A
// channel that exists but does not open within 10 seconds also gives null, so callers must check
// the result before sending.
lumo::rtc::DataChannel *TestHostPageState::openReliableChannel() const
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

// Finds toasts that still exist under the window and compares the whole message. A toast may
// appear some time after its cause, so callers poll this.
bool TestHostPageState::toastShown(const QString &message) const
{
    const QList<lumo::ToastView *> toasts = m_window->findChildren<lumo::ToastView *>();
    return std::any_of(toasts.begin(), toasts.end(),
                       [&](const lumo::ToastView *toast) { return toast->message() == message; });
}

void TestHostPageState::createsOneSessionAndWaits()
{
    QCOMPARE(m_state->statusText(), QStringLiteral("Paylasima baslamak icin oturum olusturun."));
    // A second press while the first is still creating must not create a second session.
    lumo::spawn(m_state->onShareButton());
    // The second press may return while the first is still at work, which is why the session id is
    // polled next rather than read at once.
    await(m_state->onShareButton());
    QVERIFY(QTest::qWaitFor([&] { return m_state->sessionId().has_value(); }, 10000));
    // Leaves time for a stray second creation request to reach the server before the requests are
    // counted.
    QTest::qWait(200);
    QCOMPARE(m_backend.server.requests(QStringLiteral("/api/remote/sessions")).size(), 1);
    QCOMPARE(m_state->statusText(), QStringLiteral("Kod ve sifreyi karsi tarafa verin."));
    QVERIFY(m_state->code().has_value());
    QVERIFY(m_state->password().has_value());
    // The server has to see the host as present in the session; a missing "host" field counts as
    // false and keeps the wait going.
    QVERIFY(QTest::qWaitFor(
        [&] { return m_backend.server.remoteSessionState(*m_state->sessionId()).value("host", false); }, 5000));
    QVERIFY(!m_state->sharing());
}

void TestHostPageState::consentAnswers_data()
{
    QTest::addColumn<int>("answer"); // 0 refused with a reason, 1 closed without a result, 2 accepted
    QTest::addColumn<bool>("approved");
    QTest::addColumn<QString>("status");
    QTest::newRow("refused") << 0 << false << QStringLiteral("Host baglanti istegini reddetti.");
    // Closing the dialog gives no reason of its own, yet the row expects the same text as a
    // refusal, so the host has to supply it.
    QTest::newRow("closed without result") << 1 << false << QStringLiteral("Host baglanti istegini reddetti.");
    QTest::newRow("accepted") << 2 << true << QStringLiteral("Karsi taraf bekleniyor...");
}

void TestHostPageState::consentAnswers()
{
    QFETCH(int, answer);
    QFETCH(bool, approved);
    QFETCH(QString, status);
    if (answer == 0) {
        m_consentAnswer = ConnectionRequestResult{false, QStringLiteral("Host baglanti istegini reddetti.")};
    } else if (answer == 1) {
        m_consentAnswer.reset();
    }
    openSession();
    m_viewer->sendConnectRequest();
    QVERIFY(m_viewer->waitForType(QStringLiteral("connect-decision")));
    const Json decision = m_viewer->receivedOfType(QStringLiteral("connect-decision")).first();
    // The default is the opposite of the expected value, so a decision without the field fails
    // too: when true is expected, a missing "approved" reads as false.
    QCOMPARE(decision.value("approved", !approved), approved);
    if (approved) {
        // An approval carries a fresh resume token of 128 bits and no reason.
        const QString token = QString::fromStdString(decision.value("resumeToken", std::string()));
        // 32 hex digits of 4 bits each make the 128 bits.
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(token).hasMatch(), qPrintable(token));
        QVERIFY(!decision.contains("reason"));
        QVERIFY(m_viewer->waitForType(QStringLiteral("offer")));
    } else {
        QCOMPARE(QString::fromStdString(decision.value("reason", std::string())), status);
        QVERIFY(!decision.contains("resumeToken"));
        // A refusal turns down this request and leaves the session in place, without a share.
        QVERIFY(m_state->sessionId().has_value());
        QVERIFY(!m_state->sharing());
    }
    QVERIFY(QTest::qWaitFor([&] { return m_state->statusText() == status; }, 5000));
    QCOMPARE(m_consentCalls, 1);
}

void TestHostPageState::requestWhileAskingIsAnsweredBusy()
{
    Gate gate;
    m_consentGate = &gate;
    openSession();
    m_viewer->sendConnectRequest();
    // The second request must find the dialog open; sent earlier, it would not test the busy case.
    QVERIFY(QTest::qWaitFor([&] { return m_state->consentDialogOpen(); }, 5000));
    m_viewer->sendConnectRequest();
    QVERIFY(m_viewer->waitForType(QStringLiteral("connect-decision")));
    // The first decision to arrive belongs to the second request, because the first request is
    // still held at the gate.
    const Json busy = m_viewer->receivedOfType(QStringLiteral("connect-decision")).first();
    QCOMPARE(busy.value("approved", true), false);
    QCOMPARE(busy.value("reason", std::string()), std::string("Host su an baska bir paylasimda."));
    QCOMPARE(m_consentCalls, 1);

    gate.open();
    // The count of 2 waits for another decision beside the busy one. It answers the original
    // request and shows that the refusal in between did not disturb the open dialog.
    QVERIFY(m_viewer->waitForType(QStringLiteral("connect-decision"), 2));
    QCOMPARE(m_viewer->receivedOfType(QStringLiteral("connect-decision")).last().value("approved", false), true);
    QVERIFY(!m_state->consentDialogOpen());
}

void TestHostPageState::resumeRequestsNeedTheirToken_data()
{
    QTest::addColumn<bool>("whileSharing");
    QTest::addColumn<QString>("token"); // "<good>" stands for the token the host gave
    QTest::addColumn<bool>("asksConsent");
    QTest::addColumn<bool>("approved");
    QTest::newRow("idle, no token: a first request") << false << QString() << true << true;
    QTest::newRow("sharing, no token: busy") << true << QString() << false << false;
    // This token has the same 32 digits in length as a real one, so it has to be turned down by
    // its content. The next row covers a token of another length.
    QTest::newRow("sharing, wrong token: busy")
        << true << QStringLiteral("0123456789abcdef0123456789abcdef") << false << false;
    QTest::newRow("sharing, token with a different length: busy") << true << QStringLiteral("00") << false << false;
    QTest::newRow("sharing, the host's token: approved") << true << QStringLiteral("<good>") << false << true;
}

// Sends a resume request either to an idle host or to one that is already sharing. Without a share
// there is nothing to resume, so the request goes through consent like a first one. During a share
// the token alone decides, and the user is not asked again.
void TestHostPageState::resumeRequestsNeedTheirToken()
{
    QFETCH(bool, whileSharing);
    QFETCH(QString, token);
    QFETCH(bool, asksConsent);
    QFETCH(bool, approved);
    Gate picker;
    m_pickerGate = &picker; // the share stays in its picker: sharing, no offer yet
    openSession();
    int decisions = 0;
    if (whileSharing) {
        m_viewer->sendConnectRequest();
        QVERIFY(m_viewer->waitForType(QStringLiteral("connect-decision")));
        QVERIFY(QTest::qWaitFor([&] { return m_state->sharing(); }, 5000));
        // The approval of the first request is already among the received messages, so the answer
        // to the resume is decision number 2; on an idle host it is number 1.
        decisions = 1;
        if (token == QLatin1String("<good>")) {
            token = QString::fromStdString(
                m_viewer->receivedOfType(QStringLiteral("connect-decision")).first().value("resumeToken", ""));
        }
    }
    // The baseline is 1 when sharing and 0 when idle, so the difference counts the prompts caused
    // by the resume request alone.
    const int consentBefore = m_consentCalls;
    m_viewer->sendConnectRequest(true, token);
    QVERIFY(m_viewer->waitForType(QStringLiteral("connect-decision"), decisions + 1));
    const Json answer = m_viewer->receivedOfType(QStringLiteral("connect-decision")).last();
    QCOMPARE(answer.value("approved", !approved), approved);
    QCOMPARE(m_consentCalls - consentBefore, asksConsent ? 1 : 0);
    if (!approved) {
        QCOMPARE(answer.value("reason", std::string()), std::string("Host su an baska bir paylasimda."));
    } else if (whileSharing) {
        QCOMPARE(m_state->statusText(), QStringLiteral("Bagli viewer oturumu detached pencereye tasindi."));
        // Every approval hands out a new token.
        QVERIFY(QString::fromStdString(answer.value("resumeToken", "")) != token);
    }
    // Lets a prompt that is still waiting on the gate run on before the local gate is destroyed.
    picker.open();
}

void TestHostPageState::earlyMessagesAreNotHeld()
{
    openSession();
    // A peer that floods the host before it shares must not make it hold anything of it: answers
    // and candidates for an offer not yet sent are dropped, the rest is ignored.
    constexpr int kFlood = 600;
    // Two messages per round over 600 rounds carry 1200 copies of these 4096 bytes, about 4.9 MB
    // in all.
    const std::string bulk(4096, 'x');
    for (int i = 0; i < kFlood; ++i) {
        m_viewer->send(Json{{"type", "noise"}, {"n", i}, {"bulk", bulk}});
        m_viewer->send(Json{{"type", "answer"}, {"sdp", bulk}});
    }
    // The last one is answered only after every message before it has been taken in.
    m_viewer->sendConnectRequest();
    QVERIFY(m_viewer->waitForType(QStringLiteral("offer")));
    // Reaching a connection also shows that none of the bogus answers was kept and used for the
    // real offer.
    waitForConnected();
}

void TestHostPageState::earlierViewerLeavingEndsNothing()
{
    m_state->setResumeGrace(std::chrono::milliseconds(300));
    openSession();
    // A viewer that looked in and left before asking: its leave reaches the host before any share.
    await(m_viewer->closeSignaling());
    // Gives the relay time to tell the host about the leave before the next viewer connects.
    QTest::qWait(300);
    m_viewer = std::make_unique<ScriptedViewer>(*m_state->sessionId());
    await(m_viewer->connectSignaling());
    m_viewer->sendConnectRequest();
    QVERIFY(m_viewer->waitForType(QStringLiteral("offer")));
    waitForConnected();
    QTest::qWait(1000); // well past the grace an early leave would have started
    QVERIFY(m_state->sessionId().has_value());
    QVERIFY(m_state->sharing());
}

void TestHostPageState::repeatedRecordStateShowsOnce()
{
    // Counts matching toasts where toastShown would stop at the first, since a duplicate is
    // exactly what this test looks for.
    const auto shown = [&](const QString &message) {
        const QList<lumo::ToastView *> toasts = m_window->findChildren<lumo::ToastView *>();
        return std::count_if(toasts.begin(), toasts.end(),
                             [&](const lumo::ToastView *toast) { return toast->message() == message; });
    };
    shareToViewer();
    waitForConnected();
    for (int i = 0; i < 5; ++i) {
        m_viewer->send(Json{{"type", "record-state"}, {"state", "started"}});
    }
    m_viewer->send(Json{{"type", "record-state"}, {"state", "stopped"}});
    // Messages are taken in order: once the stop shows, every start before it has been handled.
    QTRY_VERIFY_WITH_TIMEOUT(toastShown(QStringLiteral("viewer tarafi kaydi durdurdu.")), 10000);
    QCOMPARE(shown(QStringLiteral("viewer tarafi oturumu kayda baslatti.")), 1);
}

void TestHostPageState::cancelledPickerRejectsShare()
{
    m_pickerCancels = true;
    openSession();
    // Kept to show that cancelling the picker leaves the same session open, with its code
    // unchanged, so the viewer can ask again.
    const QString code = *m_state->code();
    m_viewer->sendConnectRequest();
    QVERIFY(m_viewer->waitForType(QStringLiteral("share-state")));
    const Json state = m_viewer->receivedOfType(QStringLiteral("share-state")).first();
    // A cancelled choice is reported as "rejected" and keeps the session, while a capture that
    // breaks is reported as "failed" and ends it; see failedCaptureEndsSession.
    QCOMPARE(state.value("state", std::string()), std::string("rejected"));
    QCOMPARE(state.value("reason", std::string()), std::string("Host ekran paylasimini secmedi veya iptal etti."));
    QVERIFY(QTest::qWaitFor([&] { return !m_state->sharing(); }, 5000));
    QCOMPARE(m_state->statusText(), QStringLiteral("Ekran paylasimi iptal edildi."));
    QCOMPARE(m_state->code(), code);
    QVERIFY(m_state->peerConnection() == nullptr);
}

void TestHostPageState::sharesPictureAndTakesInput()
{
    shareToViewer();
    waitForConnected();
    QCOMPARE(m_state->statusText(), QStringLiteral("Baglanti kuruldu, ekran paylasiliyor."));
    QVERIFY(m_state->sharing());

    lumo::rtc::DataChannel *reliable = openReliableChannel();
    QVERIFY(reliable != nullptr);
    // The order of the two sends fixes the order of the records: the mouse move becomes record 0
    // and the key press record 1.
    QVERIFY(reliable->send(QStringLiteral(R"({"type":"mouseMove","x":0.5,"y":0.5})")));
    QVERIFY(reliable->send(QStringLiteral(R"({"type":"keyDown","key":"a"})")));
    QVERIFY(QTest::qWaitFor([&] { return m_machine->input().records().size() >= 2; }, 5000));
    QCOMPARE(m_machine->input().records().at(0).type, lumo::platform::kInputMouse);
    // These are the Win32 flags for move (0x0001), virtual desktop (0x4000) and absolute (0x8000),
    // so the viewer's 0..1 position goes out as an absolute position on the whole desktop.
    QCOMPARE(m_machine->input().records().at(0).mi.dwFlags, 0xC001u);
    // Windows virtual-key codes for letters equal the capital's character code, so "a" arrives as
    // 65.
    QCOMPARE(m_machine->input().records().at(1).ki.wVk, std::uint16_t(65));

    // The viewer's settings reach the encoder: "low" caps the picture at 4 Mbit/s.
    QVERIFY(reliable->send(
        QStringLiteral(R"({"type":"session-settings","settings":{"audioQuality":"low","targetFps":30}})")));
    // The settings travel over the data channel, so their effect is polled. The sender list is
    // tested for being empty before first() is called, and value(0) gives a default encoding if
    // there is none yet.
    QVERIFY(QTest::qWaitFor(
        [&] {
            const auto senders = m_state->peerConnection()->senders();
            return !senders.isEmpty() && senders.first()->parameters().encodings.value(0).maxBitrate == 4000000;
        },
        5000));
    QCOMPARE(m_state->peerConnection()->senders().first()->parameters().encodings.first().maxFramerate, 30.0);

    // Stopping lets go of the key the viewer still holds and ends the session.
    const std::size_t before = m_machine->input().records().size();
    await(m_state->stopSharing(true));
    bool released = false;
    for (std::size_t i = before; i < m_machine->input().records().size(); ++i) {
        const auto &record = m_machine->input().records().at(i);
        // Needs all three to match in one record: a keyboard event, key 65 and the key-up flag.
        // There is no polling, so the release must be recorded by the time stopSharing has
        // finished.
        released |= record.type == lumo::platform::kInputKeyboard && record.ki.wVk == 65 &&
                    (record.ki.dwFlags & lumo::platform::kKeyEventKeyUp) != 0;
    }
    QVERIFY(released);
    QVERIFY(!m_state->sessionId().has_value());
    QVERIFY(!m_state->sharing());
    QVERIFY(m_state->peerConnection() == nullptr);
    QCOMPARE(m_state->statusText(), QStringLiteral("Paylasima baslamak icin oturum olusturun."));
    QVERIFY(m_viewer->waitForType(QStringLiteral("peer-disconnected")));

    // The next share makes a new session but keeps the ICE configuration.
    await(m_state->onShareButton());
    QVERIFY(m_state->sessionId().has_value());
    m_viewer = std::make_unique<ScriptedViewer>(*m_state->sessionId());
    await(m_viewer->connectSignaling());
    m_viewer->sendConnectRequest();
    QVERIFY(m_viewer->waitForType(QStringLiteral("offer")));
    // Counted over both sessions of this test, so a second fetch for the new session would make it
    // 2.
    QCOMPARE(m_backend.server.requests(QStringLiteral("/api/remote/ice-config")).size(), 1);
}

void TestHostPageState::resumedViewerGetsNewOffer()
{
    shareToViewer();
    waitForConnected();
    const QString token = QString::fromStdString(
        m_viewer->receivedOfType(QStringLiteral("connect-decision")).first().value("resumeToken", ""));
    // A QPointer turns null when its object is destroyed, which lets the test see that the host
    // really deletes the old peer connection and does not just replace its pointer.
    QPointer<lumo::rtc::PeerConnection> firstPeer = m_state->peerConnection();

    // The same viewer comes back on a new connection (a tab moved to its own window).
    auto resumed = std::make_unique<ScriptedViewer>(*m_state->sessionId());
    await(resumed->connectSignaling());
    resumed->sendConnectRequest(true, token);
    QVERIFY(resumed->waitForType(QStringLiteral("connect-decision")));
    QCOMPARE(resumed->receivedOfType(QStringLiteral("connect-decision")).first().value("approved", false), true);
    QVERIFY(resumed->waitForType(QStringLiteral("offer")));
    // Both counts stay at 1: a resume with the right token asks for neither consent nor a source,
    // and the share goes on with the one already picked.
    QCOMPARE(m_consentCalls, 1);
    QCOMPARE(m_pickerCalls, 1);
    QVERIFY(QTest::qWaitFor([&] { return firstPeer.isNull(); }, 5000));
    QVERIFY(m_state->peerConnection() != nullptr);

    // The swap must come before waitForConnected, which reads m_viewer; the frames the old viewer
    // already received would otherwise satisfy it.
    m_viewer = std::move(resumed);
    waitForConnected();
    QVERIFY(m_state->sessionId().has_value());
}

void TestHostPageState::viewerThatLeavesEndsSessionAfterGrace_data()
{
    QTest::addColumn<bool>("resumes");
    QTest::newRow("no resume: the session ends") << false;
    QTest::newRow("resumed in time: the session stays") << true;
}

void TestHostPageState::viewerThatLeavesEndsSessionAfterGrace()
{
    QFETCH(bool, resumes);
    // Long enough that a resume on a busy machine still comes well within it.
    constexpr std::chrono::milliseconds grace(4000);
    m_state->setResumeGrace(grace);
    shareToViewer();
    waitForConnected();
    const QString token = QString::fromStdString(
        m_viewer->receivedOfType(QStringLiteral("connect-decision")).first().value("resumeToken", ""));
    const QString sessionId = *m_state->sessionId();
    await(m_viewer->closeSignaling());
    m_viewer.reset();
    // The host tells the user the viewer left as the grace period starts.
    QTRY_VERIFY_WITH_TIMEOUT(toastShown(QStringLiteral("Viewer baglantidan ayrildi.")), 10000);
    // Started when the toast shows, so its 4000 + 1000 = 5000 ms end after the grace period would.
    // If the resume takes 2000 ms of that, the wait after it lasts the remaining 3000 ms.
    QDeadlineTimer pastGrace(grace + std::chrono::milliseconds(1000));
    QVERIFY2(m_state->sessionId().has_value(), "the session must survive the grace period's start");
    if (resumes) {
        m_viewer = std::make_unique<ScriptedViewer>(sessionId);
        await(m_viewer->connectSignaling());
        m_viewer->sendConnectRequest(true, token);
        QVERIFY(m_viewer->waitForType(QStringLiteral("offer")));
        waitForConnected();
        // Only time shows that the grace period was called off: wait out where it would have ended.
        QTest::qWait(int(std::max<qint64>(pastGrace.remainingTime(), 0)));
    } else {
        // Allows the 4000 ms grace period plus 10 seconds for a slow machine.
        QTRY_VERIFY_WITH_TIMEOUT(!m_state->sessionId().has_value(), grace.count() + 10000);
    }
    QCOMPARE(m_state->sessionId().has_value(), resumes);
    QCOMPARE(m_state->sharing(), resumes);
}

void TestHostPageState::heldKeysAreReleasedWhenViewerLeaves()
{
    shareToViewer();
    waitForConnected();
    lumo::rtc::DataChannel *reliable = openReliableChannel();
    QVERIFY(reliable != nullptr);
    QVERIFY(reliable->send(QStringLiteral(R"({"type":"keyDown","key":"Backspace"})")));
    // The press must be recorded before the viewer leaves, since a release is expected just for
    // keys that are held. Backspace has virtual-key code 8.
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
    QVERIFY(QTest::qWaitFor(
        [&] {
            for (std::size_t i = before; i < m_machine->input().records().size(); ++i) {
                const auto &record = m_machine->input().records().at(i);
                if (record.type == lumo::platform::kInputKeyboard && record.ki.wVk == 8 &&
                    (record.ki.dwFlags & lumo::platform::kKeyEventKeyUp) != 0) {
                    return true;
                }
            }
            return false;
        },
        3000));
    // The release was recorded while the session still exists, so it is tied to the viewer's
    // leaving and not to the end of the session.
    QVERIFY2(m_state->sessionId().has_value(), "the session waits for a resume");
}

void TestHostPageState::viewerLeavingWhileAskedEndsSession()
{
    m_state->setResumeGrace(std::chrono::milliseconds(300));
    Gate gate;
    m_consentGate = &gate;
    openSession();
    m_viewer->sendConnectRequest();
    QVERIFY(QTest::qWaitFor([&] { return m_state->consentDialogOpen(); }, 5000));
    await(m_viewer->closeSignaling());
    QTest::qWait(300); // the relay's "peer-disconnected" arrives while the user still decides
    // The default answer approves the request, so this is a yes given to a viewer that has already
    // gone. The session must still end and not stay in a share nobody watches.
    gate.open();
    QVERIFY(QTest::qWaitFor([&] { return !m_state->sessionId().has_value(); }, 10000));
    QVERIFY(!m_state->sharing());
}

void TestHostPageState::stopWhileChoosingStartsNothing()
{
    Gate picker;
    m_pickerGate = &picker;
    openSession();
    m_viewer->sendConnectRequest();
    // The prompt has been entered and now waits on the gate, so the stop that follows hits the
    // host in the middle of the choice.
    QVERIFY(QTest::qWaitFor([&] { return m_pickerCalls == 1; }, 5000));
    await(m_state->stopSharing(true));
    picker.open(); // the user picks a screen after all
    // Gives the late source time to start a share by mistake; the checks below would then find a
    // peer connection, a changed status or an offer.
    QTest::qWait(500);
    QVERIFY(m_state->peerConnection() == nullptr);
    QVERIFY(!m_state->sharing());
    QCOMPARE(m_state->statusText(), QStringLiteral("Paylasima baslamak icin oturum olusturun."));
    QVERIFY(m_viewer->receivedOfType(QStringLiteral("offer")).isEmpty());
}

void TestHostPageState::stopClosesOpenPicker()
{
    // Replaces the scripted prompt from init with the real picker and passes it the cancel handle
    // through which a stop can reach it.
    m_state->setSourcePrompt([](QWidget *context, lumo::PickerCancel cancel) {
        return lumo::showCaptureSourcePicker(context, std::move(cancel));
    });
    openSession();
    m_viewer->sendConnectRequest();
    QPointer<lumo::CaptureSourcePicker> picker;
    QVERIFY(QTest::qWaitFor(
        [&] {
            picker = m_window->findChild<lumo::CaptureSourcePicker *>();
            return !picker.isNull();
        },
        5000));
    await(m_state->stopSharing(true));
    // A closed picker may be deleted at once or linger as a closed widget, so either counts. The
    // QPointer makes the first case readable.
    QVERIFY(QTest::qWaitFor([&] { return picker.isNull() || picker->isClosed(); }, 5000));
    QTest::qWait(200);
    QVERIFY(!m_state->sharing());
    QCOMPARE(m_state->statusText(), QStringLiteral("Paylasima baslamak icin oturum olusturun."));
}

// Checks what a stop does before it first suspends. The peer connection and session id are read
// right after spawn, with no event loop run in between, so code moved behind an await inside
// stopSharing would break this test.
void TestHostPageState::stopEndsShareBeforeSignalingCloses()
{
    shareToViewer();
    waitForConnected();
    lumo::rtc::DataChannel *reliable = openReliableChannel();
    QVERIFY(reliable != nullptr);
    // The stop is not awaited: everything the share holds must be gone before the relay's goodbye.
    lumo::spawn(m_state->stopSharing(true));
    QVERIFY(m_state->peerConnection() == nullptr);
    QVERIFY(!m_state->sessionId().has_value());
    const std::size_t before = m_machine->input().records().size();
    // The result is ignored because the channel may already refuse the message; what matters is
    // that no key press comes out of it.
    reliable->send(QStringLiteral(R"({"type":"keyDown","key":"a"})"));

    // A new session right behind the stop keeps what it got.
    await(m_state->onShareButton());
    const std::optional<QString> code = m_state->code();
    QVERIFY(code.has_value());
    // Leaves time for the rest of the earlier stop to finish; if it cleared state without regard
    // to the new session, the code or session id would be lost.
    QTest::qWait(500);
    QCOMPARE(m_state->code(), code);
    QVERIFY(m_state->sessionId().has_value());
    // Looks for presses of key 65 and lets key-up records pass, since releasing keys is a normal
    // part of stopping.
    for (std::size_t i = before; i < m_machine->input().records().size(); ++i) {
        const auto &record = m_machine->input().records().at(i);
        QVERIFY2(!(record.type == lumo::platform::kInputKeyboard && record.ki.wVk == 65 &&
                   (record.ki.dwFlags & lumo::platform::kKeyEventKeyUp) == 0),
                 "a key of the stopped share was pressed");
    }
}

void TestHostPageState::twoAnswersApplyOnce()
{
    // Turns a matching warning into a test failure. It has to be set before the answers are sent,
    // since it works on messages logged from then on.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("answer not applied")));
    openSession();
    // With automatic answers off, the test decides when the first answer goes out and can send its
    // copy directly after it.
    m_viewer->setAutoAnswer(false);
    m_viewer->sendConnectRequest();
    QVERIFY(m_viewer->waitForType(QStringLiteral("offer")));
    await(m_viewer->answerLatestOffer());
    // The same answer again, right behind the first.
    lumo::AnswerMessage again;
    again.sdp = m_viewer->lastAnswer();
    m_viewer->send(again.toJson());
    waitForConnected();
    QVERIFY(m_state->answerApplied());
}

void TestHostPageState::failedCaptureEndsSession()
{
    // The picked source vanishes before it can be captured.
    m_state->setSourcePrompt([this](QWidget *) -> QCoro::Task<QPointer<CaptureSource>> {
        const QList<CaptureSource *> sources =
            co_await lumo::DesktopCapturer::instance().getSources(lumo::CaptureSourceType::screen);
        // Removed after the list was taken, so the prompt still returns a source that looks valid
        // and the failure comes when capture starts. A null source would count as a cancel and
        // give "rejected" instead.
        m_machine->desktop().removeTarget("screen:0");
        co_return QPointer<CaptureSource>(sources.value(0));
    });
    openSession();
    m_viewer->sendConnectRequest();
    QVERIFY(m_viewer->waitForType(QStringLiteral("share-state")));
    const Json failed = m_viewer->receivedOfType(QStringLiteral("share-state")).first();
    QCOMPARE(failed.value("state", std::string()), std::string("failed"));
    // Compares just the fixed prefix, because the text after it depends on the error.
    QVERIFY(QTest::qWaitFor([&] { return m_state->statusText().startsWith(QStringLiteral("Basarilamadi: ")); }, 5000));
    QVERIFY(!m_state->sharing());
    QVERIFY(!m_state->sessionId().has_value());
}

// Supplies main() and runs the private slots as tests. The moc file is included after it because
// the Q_OBJECT classes are declared in this source file and not in a header.
QTEST_MAIN(TestHostPageState)
#include "tst_host_page_state.moc"
