#include "platform/clipboard/fake/fake_text_clipboard.h"
#include "remote/viewer/viewer_session_texts.h"
#include "remote/channels/host_channels.h"
#include "remote/channels/viewer_channels.h"
#include "remote/session/host_session.h"
#include "remote/session/remote_session_api.h"
#include "remote/session/viewer_command_bus.h"
#include "remote/session/viewer_session.h"
#include "support/await.h"
#include "support/backend_fixture.h"
#include "support/fake_host_machine.h"
#include "support/scripted_host_prompts.h"

#include <QTest>

#include <memory>
#include <optional>

using lumo::ClipboardSyncMode;
using lumo::HostSession;
using lumo::SessionSettings;
using lumo::ViewerSession;
using lumo::platform::FakeTextClipboard;
using lumo::test::await;

namespace {

constexpr int kTimeoutMs = 20000;

} // namespace

// The real host and viewer sessions over the dev backend and WebRTC with their channels attached,
// each with its own clipboard: the sessions poll on their own (no tick is driven by the test), follow the viewer's mode and
// keep what was exchanged across a reconnect.
class TestClipboardSessions final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void textCrossesBothWaysWithoutEcho();
    void viewerModeReachesHost();

private:
    void connect(std::optional<SessionSettings> settings);

    lumo::test::BackendFixture m_backend;
    std::shared_ptr<lumo::RemoteSessionApi> m_api;
    std::optional<lumo::test::FakeHostMachine> m_machine;
    std::unique_ptr<lumo::test::ScriptedHostPrompts> m_prompts;
    std::shared_ptr<FakeTextClipboard> m_hostClipboard;
    std::shared_ptr<FakeTextClipboard> m_viewerClipboard;
    std::unique_ptr<HostSession> m_host;
    std::unique_ptr<ViewerSession> m_viewer;
};

void TestClipboardSessions::initTestCase()
{
    QVERIFY2(m_backend.start(), qPrintable(m_backend.server.errorString()));
}

void TestClipboardSessions::init()
{
    m_backend.reset();
    m_api = m_backend.sessionApi();
    m_machine.emplace();
    m_hostClipboard = std::make_shared<FakeTextClipboard>();
    m_viewerClipboard = std::make_shared<FakeTextClipboard>();
}

void TestClipboardSessions::cleanup()
{
    if (m_viewer) {
        m_viewer->dispose();
        QTest::qWait(50);
        m_viewer.reset();
    }
    if (m_host) {
        m_host->dispose();
        QTest::qWait(50);
        m_host.reset();
    }
    m_prompts.reset();
    m_machine.reset();
}

void TestClipboardSessions::connect(std::optional<SessionSettings> settings)
{
    m_prompts = std::make_unique<lumo::test::ScriptedHostPrompts>(m_machine->capturer());
    lumo::HostServices hostServices = m_machine->services(m_api);
    hostServices.clipboard = m_hostClipboard;
    m_host = std::make_unique<HostSession>(hostServices, *m_prompts);
    new lumo::HostChannels(*m_host, *m_prompts);
    await(m_host->start());
    QVERIFY(m_host->code().has_value());

    ViewerSession::Params params{QStringLiteral("tab-1"), *m_host->code(), *m_host->password(), false,
                                 std::move(settings)};
    m_viewer = std::make_unique<ViewerSession>(
        lumo::ViewerServices{m_api, std::make_shared<lumo::ViewerCommandBus>(), m_viewerClipboard}, std::move(params));
    new lumo::ViewerChannels(*m_viewer);
    m_viewer->start();
    QVERIFY2(QTest::qWaitFor([&] { return m_viewer->connected(); }, kTimeoutMs),
             qPrintable(lumo::viewerStatusText(m_viewer->status())));
}

void TestClipboardSessions::textCrossesBothWaysWithoutEcho()
{
    connect(std::nullopt);

    m_hostClipboard->copy(u"  kopya host  ");
    QVERIFY(QTest::qWaitFor([&] { return m_viewerClipboard->current() == u"kopya host"; }, kTimeoutMs));
    m_viewerClipboard->copy(u"kopya viewer");
    QVERIFY(QTest::qWaitFor([&] { return m_hostClipboard->current() == u"kopya viewer"; }, kTimeoutMs));
    // Then a third text from the host: had either side echoed, a write would lie between them.
    m_hostClipboard->copy(u"ucuncu");
    QVERIFY(QTest::qWaitFor([&] { return m_viewerClipboard->current() == u"ucuncu"; }, kTimeoutMs));
    QCOMPARE(m_viewerClipboard->writes(), (std::vector<std::u16string>{u"kopya host", u"ucuncu"}));
    QCOMPARE(m_hostClipboard->writes(), (std::vector<std::u16string>{u"kopya viewer"}));
}

void TestClipboardSessions::viewerModeReachesHost()
{
    SessionSettings settings;
    settings.clipboardSyncMode = ClipboardSyncMode::hostToViewer;
    connect(settings);
    QVERIFY(QTest::qWaitFor([&] { return m_host->sessionValues().clipboardSyncMode == u"hostToViewer"; }, kTimeoutMs));

    // The viewer keeps its text; the host's goes out.
    m_viewerClipboard->copy(u"viewer metni");
    m_hostClipboard->copy(u"host metni");
    QVERIFY(QTest::qWaitFor([&] { return m_viewerClipboard->current() == u"host metni"; }, kTimeoutMs));

    // Switched to viewerToHost: the host stops sending and takes the viewer's text.
    settings.clipboardSyncMode = ClipboardSyncMode::viewerToHost;
    m_viewer->updateSettings(settings);
    QVERIFY(QTest::qWaitFor([&] { return m_host->sessionValues().clipboardSyncMode == u"viewerToHost"; }, kTimeoutMs));
    m_hostClipboard->copy(u"host ikinci");
    m_viewerClipboard->copy(u"viewer ikinci");
    QVERIFY(QTest::qWaitFor([&] { return m_hostClipboard->current() == u"viewer ikinci"; }, kTimeoutMs));
    QCOMPARE(m_viewerClipboard->writes(), std::vector<std::u16string>{u"host metni"});
    QCOMPARE(m_hostClipboard->writes(), std::vector<std::u16string>{u"viewer ikinci"});
}

QTEST_GUILESS_MAIN(TestClipboardSessions)
#include "tst_clipboard_sessions.moc"
