#include "remote/host/host_session_texts.h"
#include "remote/session/host_session.h"
#include "remote/session/rtc/data_channel.h"
#include "support/await.h"
#include "support/backend_fixture.h"
#include "support/fake_host_machine.h"
#include "support/loopback_media_blackout.h"
#include "support/own_network.h"
#include "support/scripted_host_prompts.h"
#include "support/scripted_viewer.h"
#include "support/session_pair.h"

#include <QElapsedTimer>
#include <QNetworkInterface>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>

using lumo::HostSession;
using lumo::hostStatusText;
using lumo::NoticeKind;
using lumo::test::await;
using lumo::test::dropMediaOnLoopback;
using lumo::test::restoreLoopback;
using lumo::test::ScriptedViewer;

namespace {

bool g_isPrivateNetwork = false;

} // namespace

// How the host watches its viewer's path. A viewer holding keys whose media path goes silent while
// its signaling stays up: the host must notice without help from the engine, let go of the keys and
// say so, once. A live viewer, however quiet, is never called lost. Runs in a network namespace of
// its own, since it cuts the media path on its loopback.
class TestHostDeadPath final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void heldInputIsReleasedWhenThePathGoesSilent();
    void quietLiveViewerIsNeverCalledLost_data();
    void quietLiveViewerIsNeverCalledLost();

private:
    // A shared session with `m_viewer` connected, its picture arriving and its input channel open.
    void connectViewer(std::chrono::milliseconds reportInterval);
    [[nodiscard]] int noticesShown(NoticeKind kind, const QString &text) const;

    QList<std::pair<NoticeKind, QString>> m_notices;
    lumo::test::BackendFixture m_backend;
    std::optional<lumo::test::FakeHostMachine> m_machine;
    std::unique_ptr<lumo::test::ScriptedHostPrompts> m_prompts;
    std::unique_ptr<HostSession> m_session;
    std::unique_ptr<ScriptedViewer> m_viewer;
};

void TestHostDeadPath::initTestCase()
{
    if (!g_isPrivateNetwork) {
        QSKIP("needs a network namespace of its own (run as root)");
    }
    // A kernel built without traffic control can't silence the path; say so rather than fail.
    if (!lumo::test::runTrafficControl({"qdisc", "add", "dev", "lo", "root", "handle", "1:", "htb"})) {
        QSKIP("tc can't set a queueing discipline on loopback here (no htb in the kernel?)");
    }
    restoreLoopback();
    QVERIFY2(m_backend.start(), qPrintable(m_backend.server.errorString()));
}

void TestHostDeadPath::cleanup()
{
    restoreLoopback();
    m_viewer.reset();
    if (m_session) {
        lumo::test::disposeHost(m_backend.server, *m_session);
        m_session.reset();
    }
    m_prompts.reset();
    m_machine.reset();
    m_notices.clear();
}

void TestHostDeadPath::connectViewer(std::chrono::milliseconds reportInterval)
{
    m_backend.reset();
    m_notices.clear();
    m_machine.emplace();
    m_prompts = std::make_unique<lumo::test::ScriptedHostPrompts>(m_machine->capturer());
    m_session = std::make_unique<HostSession>(m_machine->services(m_backend.sessionApi()), *m_prompts);
    connect(m_session.get(), &HostSession::notice, this, [this](const lumo::HostNotice &notice) {
        const lumo::ShownNotice shown = lumo::hostNoticeText(notice);
        m_notices.append({shown.kind, shown.text});
    });
    await(m_session->start());
    QVERIFY(m_session->sessionId().has_value());
    m_viewer = std::make_unique<ScriptedViewer>(m_backend.server.baseUrl(), *m_session->sessionId());
    m_viewer->setReportInterval(reportInterval);
    await(m_viewer->connectSignaling());
    m_viewer->sendConnectRequest();
    QVERIFY(m_viewer->waitForType(QStringLiteral("offer")));
    QVERIFY(QTest::qWaitFor([&] { return m_session->peerConnected(); }, 20000));
    QVERIFY(QTest::qWaitFor([&] { return m_viewer->framesReceived() > 0; }, 20000));
    QVERIFY(QTest::qWaitFor(
        [&] {
            const lumo::rtc::DataChannel *reliable = m_viewer->channel(QStringLiteral("inputReliable"));
            return reliable != nullptr && reliable->state() == lumo::rtc::DataChannelState::open;
        },
        10000));
}

int TestHostDeadPath::noticesShown(NoticeKind kind, const QString &text) const
{
    return int(std::count(m_notices.begin(), m_notices.end(), std::pair<NoticeKind, QString>{kind, text}));
}

void TestHostDeadPath::heldInputIsReleasedWhenThePathGoesSilent()
{
    // Reports as often as our own viewer does.
    connectViewer(lumo::PeerLink::kReportInterval);
    if (QTest::currentTestFailed()) {
        return;
    }
    lumo::rtc::DataChannel *reliable = m_viewer->channel(QStringLiteral("inputReliable"));

    // Two keys and the left button held down.
    QVERIFY(reliable->send(QStringLiteral(R"({"type":"keyDown","key":"a"})")));
    QVERIFY(reliable->send(QStringLiteral(R"({"type":"keyDown","key":"Shift"})")));
    QVERIFY(reliable->send(QStringLiteral(R"({"type":"mouseDown","button":0,"x":0.5,"y":0.5})")));
    const auto &records = m_machine->input().records();
    const auto pressed = [&](bool wantUp) {
        bool key = false;
        bool button = false;
        for (const auto &record : records) {
            if (record.type == lumo::platform::kInputKeyboard && record.ki.wVk == 65 &&
                ((record.ki.dwFlags & lumo::platform::kKeyEventKeyUp) != 0) == wantUp) {
                key = true;
            }
            if (record.type == lumo::platform::kInputMouse &&
                (record.mi.dwFlags &
                 (wantUp ? lumo::platform::kMouseEventLeftUp : lumo::platform::kMouseEventLeftDown)) != 0) {
                button = true;
            }
        }
        return key && button;
    };
    QVERIFY(QTest::qWaitFor([&] { return pressed(false); }, 5000));
    QVERIFY(!pressed(true));
    QCOMPARE(hostStatusText(m_session->status()), QStringLiteral("Baglanti kuruldu, ekran paylasiliyor."));

    const QString lost = QStringLiteral("Baglanti kesildi.");
    const QString connected = QStringLiteral("Uzak baglanti kuruldu!");
    QCOMPARE(noticesShown(NoticeKind::warning, lost), 0);
    QCOMPARE(noticesShown(NoticeKind::success, connected), 1);

    QVERIFY2(dropMediaOnLoopback(m_backend.server.port()), "tc could not silence the media path on loopback");
    QElapsedTimer silent;
    silent.start();
    QTRY_VERIFY_WITH_TIMEOUT(pressed(true), 30000);
    // The figures the goals are about; measured, not asserted.
    qInfo("held input released %lld ms after the path went silent", silent.elapsed());
    QTRY_COMPARE_WITH_TIMEOUT(hostStatusText(m_session->status()), lost, 30000);
    qInfo("loss shown %lld ms after the path went silent", silent.elapsed());
    QVERIFY(!m_session->peerConnected());
    // Its signaling is still there: the viewer may resume, so the session waits.
    QVERIFY(m_session->sessionId().has_value());
    QVERIFY(!m_session->resumeGraceRunning());

    // The path comes back before anyone gave up: the share is reported whole again.
    restoreLoopback();
    QTRY_VERIFY_WITH_TIMEOUT(m_session->peerConnected(), 30000);
    QCOMPARE(hostStatusText(m_session->status()), QStringLiteral("Baglanti kuruldu, ekran paylasiliyor."));
    // Whatever the watch and the engine report late about the same loss and return adds nothing.
    QTest::qWait(3000);
    QCOMPARE(noticesShown(NoticeKind::warning, lost), 1);
    QCOMPARE(noticesShown(NoticeKind::success, connected), 2);
}

void TestHostDeadPath::quietLiveViewerIsNeverCalledLost_data()
{
    QTest::addColumn<int>("reportIntervalMs");
    QTest::addColumn<bool>("sendsMessages");
    QTest::addColumn<bool>("holdSurvives");

    QTest::newRow("our viewer: RTCP about every second, a key held")
        << int(lumo::PeerLink::kReportInterval.count()) << false << true;
    // What a viewer that sets nothing sends: receiver reports 2.5 to 7.5 s apart, nothing else.
    QTest::newRow("engine default: RTCP every 2.5 to 7.5 s only") << 0 << false << false;
    // Reports switched off: only its data-channel traffic (DTLS and SCTP) reaches the host.
    QTest::newRow("no RTCP: a data-channel message every 2 to 6 s") << 3600 * 1000 << true << false;
}

// The viewer stays connected and idle for longer than any silence of a live viewer; the host's user
// then ends the share with "Paylasimi Durdur". Neither is a lost connection.
void TestHostDeadPath::quietLiveViewerIsNeverCalledLost()
{
    QFETCH(int, reportIntervalMs);
    QFETCH(bool, sendsMessages);
    QFETCH(bool, holdSurvives);

    connectViewer(std::chrono::milliseconds(reportIntervalMs));
    if (QTest::currentTestFailed()) {
        return;
    }
    lumo::rtc::DataChannel *reliable = m_viewer->channel(QStringLiteral("inputReliable"));
    // Shift held still: nothing more is sent for it.
    QVERIFY(reliable->send(QStringLiteral(R"({"type":"keyDown","key":"Shift"})")));
    const auto &records = m_machine->input().records();
    const auto shiftEvents = [&](bool up) {
        return std::count_if(records.begin(), records.end(), [up](const auto &record) {
            return record.type == lumo::platform::kInputKeyboard && record.ki.wVk == 16 &&
                   ((record.ki.dwFlags & lumo::platform::kKeyEventKeyUp) != 0) == up;
        });
    };
    QVERIFY(QTest::qWaitFor([&] { return shiftEvents(false) > 0; }, 5000));

    QTimer chatter;
    chatter.setSingleShot(true);
    connect(&chatter, &QTimer::timeout, this, [&] {
        if (reliable->state() == lumo::rtc::DataChannelState::open) {
            reliable->send(QStringLiteral(R"({"type":"session-keepalive","ts":1})"));
        }
        chatter.start(QRandomGenerator::global()->bounded(2000, 6000));
    });
    if (sendsMessages) {
        chatter.start(QRandomGenerator::global()->bounded(2000, 6000));
    }

    // Longer than the loss limit, and twice the longest gap of the quietest row (its reports are at
    // most 7.5 s apart).
    QTest::qWait(15000);
    chatter.stop();
    const QString lost = QStringLiteral("Baglanti kesildi.");
    QCOMPARE(noticesShown(NoticeKind::warning, lost), 0);
    QVERIFY(m_session->peerConnected());
    QCOMPARE(hostStatusText(m_session->status()), QStringLiteral("Baglanti kuruldu, ekran paylasiliyor."));
    QVERIFY(m_session->peerLink() != nullptr && m_session->peerLink()->pathAlive());
    // One connection, told once, however the engine reached it.
    QCOMPARE(noticesShown(NoticeKind::success, QStringLiteral("Uzak baglanti kuruldu!")), 1);
    if (holdSurvives) {
        QCOMPARE(shiftEvents(true), 0);
    }

    // What "Paylasimi Durdur" does once confirmed.
    await(m_session->stop());
    QTest::qWait(500);
    QCOMPARE(noticesShown(NoticeKind::warning, lost), 0);
    QVERIFY(!m_session->sessionId().has_value());
}

int main(int argc, char **argv)
{
    // Before any thread exists: the namespace is the process's, and the dev server started later
    // inherits it.
    g_isPrivateNetwork = lumo::test::enterOwnNetworkNamespace();
    QCoreApplication app(argc, argv);
    TestHostDeadPath test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_host_dead_path.moc"
