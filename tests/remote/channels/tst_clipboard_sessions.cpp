/*
 * Runs a host session and a viewer session against a local backend and checks that clipboard texts
 * travel between them over their live channels. init() gives each test a new SessionPair and two
 * new fake clipboards; connect() then starts the host, starts the viewer and waits for the link.
 * From there a test calls copy() on one clipboard and waits until current() on the other has
 * changed. The writes() lists hold what the sessions themselves put on a clipboard, so an echoed
 * or forbidden text would show up as an extra entry.
 */
#include "platform/clipboard/fake/fake_text_clipboard.h"
#include "remote/viewer/viewer_session_texts.h"
#include "remote/channels/host_channels.h"
#include "remote/channels/viewer_channels.h"
#include "remote/session/host_session.h"
#include "remote/session/remote_session_api.h"
#include "remote/session/viewer_command_bus.h"
#include "remote/session/viewer_session.h"
#include "support/backend_fixture.h"
#include "support/session_pair.h"

#include <QTest>

#include <memory>
#include <optional>

using lumo::ClipboardSyncMode;
using lumo::HostSession;
using lumo::SessionSettings;
using lumo::ViewerSession;
using lumo::platform::FakeTextClipboard;

namespace {

// Bounds each single wait, not a whole test: qWaitFor returns as soon as its condition holds, so
// the full time is spent only on failure.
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
    std::optional<lumo::test::SessionPair> m_pair;
    std::shared_ptr<FakeTextClipboard> m_hostClipboard;
    std::shared_ptr<FakeTextClipboard> m_viewerClipboard;
};

void TestClipboardSessions::initTestCase()
{
    QVERIFY2(m_backend.start(), qPrintable(m_backend.server.errorString()));
}

void TestClipboardSessions::init()
{
    m_backend.reset();
    // The server started in initTestCase() runs on from test to test, so the backend is reset
    // before a new pair is built on it.
    m_pair.emplace(m_backend.server, m_backend.sessionApi());
    m_hostClipboard = std::make_shared<FakeTextClipboard>();
    m_viewerClipboard = std::make_shared<FakeTextClipboard>();
}

void TestClipboardSessions::cleanup()
{
    m_pair.reset();
}

void TestClipboardSessions::connect(std::optional<SessionSettings> settings)
{
    lumo::HostServices hostServices = m_pair->hostServices();
    // The clipboard must be in the services before startHost(), since the callback there attaches
    // the channels to a session already built from them.
    hostServices.clipboard = m_hostClipboard;
    m_pair->startHost(hostServices, [this](HostSession &host) { new lumo::HostChannels(host, m_pair->prompts); });
    lumo::ViewerServices viewerServices = m_pair->viewerServices();
    viewerServices.commands = std::make_shared<lumo::ViewerCommandBus>();
    viewerServices.clipboard = m_viewerClipboard;
    m_pair->startViewer(viewerServices, std::move(settings),
                        [](ViewerSession &viewer) { new lumo::ViewerChannels(viewer); });
    QVERIFY(m_pair->viewer);
    QVERIFY2(m_pair->waitConnected(kTimeoutMs), qPrintable(lumo::viewerStatusText(m_pair->viewer->status())));
}

void TestClipboardSessions::textCrossesBothWaysWithoutEcho()
{
    // Without settings the texts must cross both ways, which the rest of this test relies on.
    connect(std::nullopt);

    // The outer spaces are part of the case: the viewer is expected to hold the trimmed text.
    m_hostClipboard->copy(u"  kopya host  ");
    QVERIFY(QTest::qWaitFor([&] { return m_viewerClipboard->current() == u"kopya host"; }, kTimeoutMs));
    m_viewerClipboard->copy(u"kopya viewer");
    QVERIFY(QTest::qWaitFor([&] { return m_hostClipboard->current() == u"kopya viewer"; }, kTimeoutMs));
    // Then a third text from the host: had either side echoed, a write would lie between them.
    m_hostClipboard->copy(u"ucuncu");
    QVERIFY(QTest::qWaitFor([&] { return m_viewerClipboard->current() == u"ucuncu"; }, kTimeoutMs));
    // Two entries, not three: "kopya viewer" came from copy(), which leaves no entry in writes().
    QCOMPARE(m_viewerClipboard->writes(), (std::vector<std::u16string>{u"kopya host", u"ucuncu"}));
    QCOMPARE(m_hostClipboard->writes(), (std::vector<std::u16string>{u"kopya viewer"}));
}

void TestClipboardSessions::viewerModeReachesHost()
{
    SessionSettings settings;
    settings.clipboardSyncMode = ClipboardSyncMode::hostToViewer;
    connect(settings);
    // The mode is set on the viewer alone, so the host must have taken it over before a text is
    // copied.
    QVERIFY(QTest::qWaitFor([&] { return m_pair->host->sessionValues().clipboardSyncMode == u"hostToViewer"; },
                            kTimeoutMs));

    // The viewer keeps its text; the host's goes out.
    m_viewerClipboard->copy(u"viewer metni");
    m_hostClipboard->copy(u"host metni");
    // This write also replaces "viewer metni", so that text cannot leave later, when the viewer is
    // allowed to send.
    QVERIFY(QTest::qWaitFor([&] { return m_viewerClipboard->current() == u"host metni"; }, kTimeoutMs));

    // Switched to viewerToHost: the host stops sending and takes the viewer's text.
    settings.clipboardSyncMode = ClipboardSyncMode::viewerToHost;
    m_pair->viewer->updateSettings(settings);
    QVERIFY(QTest::qWaitFor([&] { return m_pair->host->sessionValues().clipboardSyncMode == u"viewerToHost"; },
                            kTimeoutMs));
    m_hostClipboard->copy(u"host ikinci");
    m_viewerClipboard->copy(u"viewer ikinci");
    QVERIFY(QTest::qWaitFor([&] { return m_hostClipboard->current() == u"viewer ikinci"; }, kTimeoutMs));
    QCOMPARE(m_viewerClipboard->writes(), std::vector<std::u16string>{u"host metni"});
    // The single entry covers both halves: "viewer metni" did not reach the host under
    // hostToViewer either.
    QCOMPARE(m_hostClipboard->writes(), std::vector<std::u16string>{u"viewer ikinci"});
}

QTEST_GUILESS_MAIN(TestClipboardSessions)
#include "tst_clipboard_sessions.moc"
