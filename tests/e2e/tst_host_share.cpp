// The host side on a real X display: the host page creates a session, the user accepts the
// request and picks the screen in the real dialogs, the picture reaches a scripted viewer over
// WebRTC, and the viewer's pointer move and key press arrive on the X display.
#include "core/preferences.h"
#include "core/ad_registry.h"
#include "ui/dialog_action_button.h"
#include "platform/capture/capture_backend.h"
#include "platform/input/user32_input.h"
#include "remote/host/capture_source_picker.h"
#include "remote/host/capture_source_tile.h"
#include "remote/host/connection_request_dialog.h"
#include "remote/session/desktop_capturer.h"
#include "remote/host/host_page.h"
#include "remote/host/host_session_texts.h"
#include "remote/session/input_injector.h"
#include "remote/session/host_session.h"
#include "remote/session/rtc/data_channel.h"
#include "support/await.h"
#include "support/backend_fixture.h"
#include "support/dialog_window.h"
#include "support/scripted_viewer.h"
#include "support/x_witness.h"

#include <QAbstractButton>
#include <QTest>

#include <X11/keysym.h>

#include <memory>

using lumo::test::await;
using lumo::test::ScriptedViewer;
using lumo::test::XWitness;

namespace {

// Gives the first visible descendant of type T, or null. Hidden ones are passed over, so a caller
// can poll until a dialog is really on screen before clicking it.
template <typename T>
T *findShown(QWidget *root)
{
    for (T *candidate : root->findChildren<T *>()) {
        if (candidate->isVisible()) {
            return candidate;
        }
    }
    return nullptr;
}

// The label must match in full, as the button's text or its accessible name, so a button showing
// only an icon can be found too. Null when no visible button matches.
QAbstractButton *buttonLabelled(QWidget *root, const QString &label)
{
    for (QAbstractButton *button : root->findChildren<QAbstractButton *>()) {
        if (button->isVisible() && (button->text() == label || button->accessibleName() == label)) {
            return button;
        }
    }
    return nullptr;
}

} // namespace

class TestHostShare final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY2(m_backend.start(), qPrintable(m_backend.server.errorString())); }
    void sharesScreenAndTakesInput();

private:
    lumo::test::BackendFixture m_backend;
};

// The page and its dialogs run in this process and thread, so the waits use qWaitFor, which keeps
// the event loop turning; a plain sleep would stall them. The steps build on one live session, and
// the first failed check ends the test.
void TestHostShare::sharesScreenAndTakesInput()
{
    m_backend.reset();
    XWitness witness;
    QVERIFY2(witness.isOpen(), "no X display");

    // Locals are destroyed in reverse order, so this outlives `window` and the widgets the window
    // owns.
    lumo::AdRegistry ads(m_backend.accountClient(), m_backend.config.token);
    QWidget window;
    window.resize(900, 800);
    // This machine's own screen and input, as start-up makes them.
    lumo::HostServices services{
        m_backend.sessionApi(),
        std::make_shared<lumo::DesktopCapturer>(lumo::platform::createSystemCaptureBackend()),
        std::make_shared<lumo::InputInjector>(&lumo::platform::createSystemUser32Input),
    };
    services.preferences = m_backend.config.preferences;
    auto *page = new lumo::HostPage(lumo::hostSessionFactory(services), ads);
    lumo::test::buildOverlayWindow(window, page);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QAbstractButton *start = nullptr;
    // The assignment inside the condition is intended: the wait ends when the pointer is no longer
    // null, and `start` then holds the button.
    QVERIFY(QTest::qWaitFor([&] { return (start = buttonLabelled(page, QStringLiteral("Paylasimi Baslat"))); }));
    QTest::mouseClick(start, Qt::LeftButton);
    lumo::HostSession *session = page->session();
    // The id arrives some time after the click, and the lines below dereference it.
    QVERIFY(QTest::qWaitFor([&] { return session->sessionId().has_value(); }, 10000));
    // An id alone isn't enough: the viewer's request goes out next, so the server must already
    // report the host as present.
    QVERIFY(QTest::qWaitFor(
        [&] { return m_backend.server.remoteSessionState(*session->sessionId()).value("host", false); }, 5000));

    ScriptedViewer viewer(m_backend.server.baseUrl(), *session->sessionId());
    await(viewer.connectSignaling());
    viewer.sendConnectRequest();

    lumo::ConnectionRequestDialog *consent = nullptr;
    QVERIFY(QTest::qWaitFor([&] { return (consent = findShown<lumo::ConnectionRequestDialog>(&window)); }, 5000));
    // The card takes input while it still scales in: a click needs only the button shown and enabled.
    QVERIFY(QTest::qWaitFor(
        [&] { return consent->acceptButton()->isVisible() && consent->acceptButton()->isEnabled(); }, 5000));
    QTest::mouseClick(consent->acceptButton(), Qt::LeftButton);
    QVERIFY(viewer.waitForType(QStringLiteral("connect-decision")));
    // A refusal would be a decision as well, so the flag itself is checked; a missing flag counts
    // as false and fails.
    QCOMPARE(viewer.receivedOfType(QStringLiteral("connect-decision")).first().value("approved", false), true);

    lumo::CaptureSourcePicker *picker = nullptr;
    QVERIFY(QTest::qWaitFor([&] { return (picker = findShown<lumo::CaptureSourcePicker>(&window)); }, 5000));
    // The picker can be visible before it has tiles. The empty check comes first because first()
    // must not be called on an empty list.
    QVERIFY(QTest::qWaitFor([&] { return !picker->tiles().isEmpty() && picker->tiles().first()->isVisible(); }, 10000));
    QTest::mouseClick(picker->tiles().first(), Qt::LeftButton);
    // A click on a disabled button does nothing, so the share button must become enabled after the
    // tile is chosen.
    QVERIFY(QTest::qWaitFor([&] { return picker->shareButton()->isEnabled(); }, 2000));
    QTest::mouseClick(picker->shareButton(), Qt::LeftButton);

    QVERIFY(viewer.waitForType(QStringLiteral("offer"), 1, 15000));
    QVERIFY(QTest::qWaitFor([&] { return session->peerConnected(); }, 20000));
    QCOMPARE(lumo::hostStatusText(session->status()), QStringLiteral("Baglanti kuruldu, ekran paylasiliyor."));
    // Three frames rather than one, so a stream that stalls after its first picture fails.
    QVERIFY(QTest::qWaitFor([&] { return viewer.framesReceived() >= 3; }, 20000));

    lumo::rtc::DataChannel *input = nullptr;
    QVERIFY(QTest::qWaitFor(
        [&] {
            // Looked up again on each poll, because the channel is null until it exists, and it
            // must be open before anything is sent. The last lookup leaves `input` ready for the
            // sends below.
            input = viewer.channel(QStringLiteral("inputReliable"));
            return input != nullptr && input->state() == lumo::rtc::DataChannelState::open;
        },
        10000));

    // A pointer move to three quarters of the picture lands there on the display.
    QVERIFY(input->send(QStringLiteral(R"({"type":"mouseMove","x":0.75,"y":0.25})")));
    const QSize screen = witness.screenSize();
    // On a 1280x800 display this is (960, 200); swapped axes would give (320, 600). The tolerance
    // is the sum of both offsets: (961, 201) passes, (962, 201) is 3 away and fails.
    const QPoint expected(qRound(screen.width() * 0.75), qRound(screen.height() * 0.25));
    QVERIFY2(QTest::qWaitFor([&] { return (witness.pointer() - expected).manhattanLength() <= 2; }, 5000),
             qPrintable(QStringLiteral("pointer at %1,%2").arg(witness.pointer().x()).arg(witness.pointer().y())));

    // A key typed on the viewer reaches the focused X window.
    witness.focus();
    QVERIFY(input->send(QStringLiteral(R"({"type":"keyDown","key":"a"})")));
    // Without the release the key would stay held down on the display.
    QVERIFY(input->send(QStringLiteral(R"({"type":"keyUp","key":"a"})")));
    QList<unsigned long> keys;
    QVERIFY(QTest::qWaitFor(
        [&] {
            // Presses are gathered over all polls, so one returned by an earlier poll still
            // counts. Further keys in the list don't fail the check; only the "a" has to be there.
            keys += witness.takeKeyPresses();
            return keys.contains(XK_a);
        },
        5000));

    // Leaving the page must reach the other side too: the viewer has to be told that its peer is
    // gone.
    page->leave();
    QVERIFY(viewer.waitForType(QStringLiteral("peer-disconnected")));
}

// Widgets are created in this process, so the test needs a full QApplication.
QTEST_MAIN(TestHostShare)
#include "tst_host_share.moc"
