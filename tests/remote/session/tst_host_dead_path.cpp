#include "remote/session/host_session.h"
#include "remote/session/rtc/data_channel.h"
#include "support/await.h"
#include "support/backend_fixture.h"
#include "support/fake_host_machine.h"
#include "support/scripted_host_prompts.h"
#include "support/scripted_viewer.h"

#include <QElapsedTimer>
#include <QNetworkInterface>
#include <QProcess>
#include <QTest>

#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>

using lumo::HostSession;
using lumo::test::await;
using lumo::test::ScriptedViewer;

namespace {

bool g_isPrivateNetwork = false;

bool run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Silences every UDP datagram on loopback (the media path) while TCP (the signaling) keeps
// flowing: an htb class whose queue holds nothing takes all of UDP.
bool dropUdpOnLoopback()
{
    const QString tc = QStringLiteral("tc");
    return run(tc, QStringList({"qdisc", "add", "dev", "lo", "root", "handle", "1:", "htb", "default", "10"})) &&
           run(tc, QStringList(
                       {"class", "add", "dev", "lo", "parent", "1:", "classid", "1:10", "htb", "rate", "10gbit"})) &&
           run(tc, QStringList(
                       {"class", "add", "dev", "lo", "parent", "1:", "classid", "1:20", "htb", "rate", "10gbit"})) &&
           run(tc,
               QStringList({"qdisc", "add", "dev", "lo", "parent", "1:20", "handle", "20:", "pfifo", "limit", "0"})) &&
           run(tc, QStringList({"filter", "add", "dev", "lo", "parent", "1:", "protocol", "ip", "prio", "1", "u32",
                                "match", "ip", "protocol", "17", "0xff", "flowid", "1:20"}));
}

void restoreLoopback()
{
    run(QStringLiteral("tc"), {"qdisc", "del", "dev", "lo", "root"});
}

} // namespace

// A viewer holding keys whose media path goes silent while its signaling stays up: the host must
// notice without help from the engine, let go of the keys and say so. Runs in a network namespace
// of its own, since it cuts UDP on its loopback.
class TestHostDeadPath final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void heldInputIsReleasedWhenThePathGoesSilent();

private:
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
    if (!run(QStringLiteral("tc"), {"qdisc", "add", "dev", "lo", "root", "handle", "1:", "htb"})) {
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
        m_session->dispose();
        QTest::qWait(50);
        m_session.reset();
    }
    m_prompts.reset();
    m_machine.reset();
}

void TestHostDeadPath::heldInputIsReleasedWhenThePathGoesSilent()
{
    m_backend.reset();
    m_machine.emplace();
    m_prompts = std::make_unique<lumo::test::ScriptedHostPrompts>(m_machine->capturer());
    m_session = std::make_unique<HostSession>(m_machine->services(m_backend.sessionApi()), *m_prompts);
    await(m_session->start());
    QVERIFY(m_session->sessionId().has_value());
    m_viewer = std::make_unique<ScriptedViewer>(*m_session->sessionId());
    await(m_viewer->connectSignaling());
    m_viewer->sendConnectRequest();
    QVERIFY(m_viewer->waitForType(QStringLiteral("offer")));
    QVERIFY(QTest::qWaitFor([&] { return m_session->peerConnected(); }, 20000));
    QVERIFY(QTest::qWaitFor([&] { return m_viewer->framesReceived() > 0; }, 20000));
    lumo::rtc::DataChannel *reliable = nullptr;
    QVERIFY(QTest::qWaitFor(
        [&] {
            reliable = m_viewer->channel(QStringLiteral("inputReliable"));
            return reliable != nullptr && reliable->state() == lumo::rtc::DataChannelState::open;
        },
        10000));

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
    QCOMPARE(m_session->statusText(), QStringLiteral("Baglanti kuruldu, ekran paylasiliyor."));

    QVERIFY2(dropUdpOnLoopback(), "tc could not silence UDP on loopback");
    QElapsedTimer silent;
    silent.start();
    QTRY_VERIFY_WITH_TIMEOUT(pressed(true), 30000);
    // The figure the goal is about; measured, not asserted.
    qInfo("held input released %lld ms after the path went silent", silent.elapsed());
    QCOMPARE(m_session->statusText(), QStringLiteral("Baglanti kesildi."));
    QVERIFY(!m_session->peerConnected());
    // Its signaling is still there: the viewer may resume, so the session waits.
    QVERIFY(m_session->sessionId().has_value());
    QVERIFY(!m_session->resumeGraceRunning());

    // The path comes back before anyone gave up: the share is reported whole again.
    restoreLoopback();
    QTRY_VERIFY_WITH_TIMEOUT(m_session->peerConnected(), 30000);
    QCOMPARE(m_session->statusText(), QStringLiteral("Baglanti kuruldu, ekran paylasiliyor."));
}

int main(int argc, char **argv)
{
    // Before any thread exists: the namespace is the process's, and the dev server started later
    // inherits it.
    if (geteuid() == 0 && unshare(CLONE_NEWNET) == 0) {
        g_isPrivateNetwork = std::system("ip link set lo up") == 0;
    }
    QCoreApplication app(argc, argv);
    TestHostDeadPath test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_host_dead_path.moc"
