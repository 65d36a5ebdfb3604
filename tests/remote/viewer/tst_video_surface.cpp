/*
 * Drives a real picture widget wired to a real input capture and checks both sides of it: what
 * gets painted, and which JSON messages would leave for the host. Most tests build a fresh rig,
 * show it when focus matters, send Qt events straight to the surface and then read the messages
 * the capture's two senders recorded. Pointer positions arrive there as fractions of the painted
 * picture, so the surface and the capture have to agree on the picture rectangle. The rest covers
 * keyboard focus, the cursor shape, frame counting and a capture that lives longer than its
 * surface.
 */
#include "ui/overlay_dialog.h"
#include "remote/viewer/video_surface.h"

#include <QAction>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <memory>

using namespace lumo;

namespace {

// A window with the surface (1000 x 1000, showing a 1920 x 1080 frame) above a text field, and a
// real input capture whose senders record what would go to the host.
struct SurfaceRig {
    // Both lists are declared before the capture because its senders append to them: they exist
    // before it does and are destroyed after it.
    QStringList reliable;
    QStringList realtime;
    // The senders hold this rig's address, so a rig has to stay where it was built. The declared
    // destructor and the unique_ptr member rule out moves and copies.
    ViewerInputCapture capture{[this](const QString &m) { reliable.append(m); },
                               [this](const QString &m) { realtime.append(m); }};
    // Kept between calls so that setFitContain changes one field and passes the other settings on
    // as they were.
    ViewerAppliedSettings settings;
    // Owns the surface and the field through Qt parenting. The two raw pointers below dangle once
    // the window is reset.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    VideoSurface *surface = new VideoSurface(window.get());
    QLineEdit *field = new QLineEdit(window.get());

    // Leaves the window hidden. Tests that only paint or read the cursor can use the rig as it is;
    // tests that depend on focus call showActive first.
    SurfaceRig()
    {
        window->resize(1000, 1040);
        surface->setGeometry(0, 0, 1000, 1000);
        field->setGeometry(0, 1000, 1000, 40);
        QImage frame(1920, 1080, QImage::Format_RGB32);
        frame.fill(Qt::darkGray);
        surface->setFrame(frame);
        capture.setSettings(settings);
        surface->setInputCapture(&capture);
    }

    // Destroys the surface while the capture and the lists behind its senders still exist, so
    // anything the surface does to the capture on its way out has a live target. The explicit
    // reset keeps this true even if the members are reordered.
    ~SurfaceRig() { window.reset(); }

    // Keyboard focus counts only in the active window, so hasFocus checks mean nothing until this
    // succeeds. It returns false if the window does not become active in time. Callers wrap it in
    // QVERIFY, which must sit in the test function itself to end the test.
    [[nodiscard]] bool showActive()
    {
        window->show();
        window->activateWindow();
        return QTest::qWaitForWindowActive(window.get());
    }

    void setFitContain(bool fitContain)
    {
        // The controller applies the setting to both: what is painted and how pointers map.
        settings.fitContain = fitContain;
        capture.setSettings(settings);
        surface->setFitContain(fitContain);
    }

    // Forgets only what was recorded. Keys or buttons the capture regards as held stay held, which
    // lets a test press first, clear, and then look at the release alone.
    void clearSent()
    {
        reliable.clear();
        realtime.clear();
    }
};

// Text that is not a JSON object yields an empty object. Its type then reads as an empty string,
// so ofType skips such a message instead of failing.
QJsonObject parsed(const QString &message)
{
    return QJsonDocument::fromJson(message.toUtf8()).object();
}

// The messages of one type, in order.
QList<QJsonObject> ofType(const QStringList &messages, const QString &type)
{
    QList<QJsonObject> found;
    for (const QString &message : messages) {
        const QJsonObject object = parsed(message);
        if (object.value(QStringLiteral("type")).toString() == type) {
            found.append(object);
        }
    }
    return found;
}

// Delivers one mouse event synchronously to the target. As Qt defines it, held is the state after
// the event: a press includes its own button, a release no longer does, and a move passes NoButton
// as the button.
void sendMouse(QWidget *target, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent event(type, at, target->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// The messages of one type for one key label (a click with modifiers also presses the modifiers).
QList<QJsonObject> ofKey(const QStringList &messages, const QString &type, const QString &label)
{
    QList<QJsonObject> found;
    for (const QJsonObject &object : ofType(messages, type)) {
        if (object.value(QStringLiteral("key")).toString() == label) {
            found.append(object);
        }
    }
    return found;
}

// Records the keys that reach it, i.e. that a child let through.
class KeyRecorder final : public QWidget {
public:
    // Qt offers a key press that a child ignores to the parent widget. The override does not call
    // the base class, so the key ends here and is recorded once.
    QList<int> pressed;

protected:
    void keyPressEvent(QKeyEvent *event) override { pressed.append(event->key()); }
};

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data fills the table for its
// namesake, which then runs once per row. No state is shared between tests; each builds its own
// widgets and capture.
class TestVideoSurface final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void clickMapsThroughPaintedPicture_data();
    void clickMapsThroughPaintedPicture();
    void togglingFitContainRemapsTheSamePoint();
    void dragAndWheelReachCapture();
    void hoverTakesFocusAndMovesPointer();
    void takesFocusOnlyWhenShownAndNoDialogHoldsIt();
    void keysReachHostIncludingTab_data();
    void keysReachHostIncludingTab();
    void windowShortcutDoesNotStealKeys();
    void losingFocusReleasesHeldKeys();
    void leavePictureKeyMovesFocusOutAndIsNeverSent_data();
    void leavePictureKeyMovesFocusOutAndIsNeverSent();
    void keysPassOnWhenCaptureDeclines();
    void cursorFollowsShowRemoteCursorOverSurfaceOnly();
    void framePaintedOncePerNewFrame();
    void paintFollowsFrameAndPictureRect_data();
    void paintFollowsFrameAndPictureRect();
    void captureOutlivingSurfaceStaysSafe();
};

void TestVideoSurface::clickMapsThroughPaintedPicture_data()
{
    QTest::addColumn<bool>("fitContain");
    QTest::addColumn<QPoint>("click");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");

    // Contain: the picture is 562.5 high, from 218.75. Cover: 1777.8 wide, from -388.9.
    QTest::newRow("contain centre") << true << QPoint(500, 500) << 0.5 << 0.5;
    // The click is 118.75 pixels above the picture's top edge at 218.75, which would map to a
    // negative y. The expected 0.0 shows that points in the bars are clamped, not dropped.
    QTest::newRow("contain bar above picture clamps to top") << true << QPoint(500, 100) << 0.5 << 0.0;
    QTest::newRow("contain left edge") << true << QPoint(0, 500) << 0.0 << 0.5;
    QTest::newRow("cover centre") << false << QPoint(500, 500) << 0.5 << 0.5;
    // Cover scales the height to exactly 1000 rows, so row 100 is 100 / 1000 = 0.1. The same click
    // is in the bar under contain.
    QTest::newRow("cover near top is inside picture") << false << QPoint(500, 100) << 0.5 << 0.1;
    // Column 0 lies 388.9 pixels into a picture 1777.8 wide, and 388.9 / 1777.8 = 0.21875. The
    // part to the left of that is cropped and cannot be clicked.
    QTest::newRow("cover left edge is past the cropped part") << false << QPoint(0, 500) << 0.21875 << 0.5;
}

void TestVideoSurface::clickMapsThroughPaintedPicture()
{
    QFETCH(bool, fitContain);
    QFETCH(QPoint, click);
    QFETCH(double, x);
    QFETCH(double, y);

    SurfaceRig rig;
    QVERIFY(rig.showActive());
    rig.setFitContain(fitContain);
    // The surface paints with its rectangle and the capture maps with its own view of it. If they
    // differed, clicks would land beside what the user sees.
    QCOMPARE(rig.surface->pictureRect(), rig.capture.pictureRect());

    QTest::mouseClick(rig.surface, Qt::LeftButton, {}, click);
    const QList<QJsonObject> downs = ofType(rig.reliable, QStringLiteral("mouseDown"));
    // Also guards the indexing below: QCOMPARE leaves the test on a mismatch, so downs[0] is read
    // only when it exists.
    QCOMPARE(downs.size(), 1);
    QCOMPARE(downs[0].value(QStringLiteral("x")).toDouble(), x);
    QCOMPARE(downs[0].value(QStringLiteral("y")).toDouble(), y);
    QCOMPARE(downs[0].value(QStringLiteral("button")).toInt(), 0);
    QCOMPARE(ofType(rig.reliable, QStringLiteral("mouseUp")).size(), 1);
}

void TestVideoSurface::togglingFitContainRemapsTheSamePoint()
{
    SurfaceRig rig;
    QVERIFY(rig.showActive());
    // Paired with modes by index for a click at row 100: clamped to 0.0 under contain, 0.1 under
    // cover, and 0.0 again after switching back, so no mapping from the previous mode may linger.
    const QList<double> expected = {0.0, 0.1, 0.0};
    const QList<bool> modes = {true, false, true};
    for (int i = 0; i < modes.size(); ++i) {
        rig.setFitContain(modes[i]);
        rig.clearSent();
        QTest::mouseClick(rig.surface, Qt::LeftButton, {}, QPoint(500, 100));
        const QList<QJsonObject> downs = ofType(rig.reliable, QStringLiteral("mouseDown"));
        QCOMPARE(downs.size(), 1);
        QCOMPARE(downs[0].value(QStringLiteral("y")).toDouble(), expected[i]);
        QCOMPARE(rig.surface->pictureRect(), rig.capture.pictureRect());
    }
    // The frame size stays that of the source image; neither scaling nor changing the fit alters
    // it.
    QCOMPARE(rig.surface->frameSize(), QSize(1920, 1080));
}

void TestVideoSurface::dragAndWheelReachCapture()
{
    SurfaceRig rig;
    QVERIFY(rig.showActive());
    // Under cover the drag from column 500 to 600 goes from x = 0.5 to (600 + 388.9) / 1777.8 =
    // 0.556, which is why the checks below ask for more than 0.5.
    rig.setFitContain(false);
    rig.clearSent();

    sendMouse(rig.surface, QEvent::MouseButtonPress, QPointF(500, 500), Qt::RightButton, Qt::RightButton);
    sendMouse(rig.surface, QEvent::MouseMove, QPointF(600, 500), Qt::NoButton, Qt::RightButton);
    sendMouse(rig.surface, QEvent::MouseButtonRelease, QPointF(600, 500), Qt::RightButton, Qt::NoButton);

    const QList<QJsonObject> downs = ofType(rig.reliable, QStringLiteral("mouseDown"));
    const QList<QJsonObject> ups = ofType(rig.reliable, QStringLiteral("mouseUp"));
    QCOMPARE(downs.size(), 1);
    // The right button travels as 2 and the left one as 0, unlike Qt's own enum, where right is 2
    // but left is 1.
    QCOMPARE(downs[0].value(QStringLiteral("button")).toInt(), 2);
    QCOMPARE(ups.size(), 1);
    QCOMPARE(ups[0].value(QStringLiteral("button")).toInt(), 2);
    QVERIFY(ups[0].value(QStringLiteral("x")).toDouble() > 0.5);
    // The first move of a burst goes out at once; the drag's own move may wait for the flush.
    rig.capture.flushPendingMouseMove();
    const QList<QJsonObject> moves = ofType(rig.realtime, QStringLiteral("mouseMove"));
    QVERIFY(!moves.isEmpty());
    QVERIFY(moves.last().value(QStringLiteral("x")).toDouble() > 0.5);

    rig.clearSent();
    const QPointF at(500, 500);
    // An angle delta of 120 is one standard wheel notch, and no pixel delta is given. The sign
    // flips on the way out: -120 in Qt becomes dy = 1.0 in the message.
    QWheelEvent wheel(at, rig.surface->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(rig.surface, &wheel);
    QVERIFY(wheel.isAccepted());
    const QList<QJsonObject> scrolls = ofType(rig.realtime, QStringLiteral("scroll"));
    QCOMPARE(scrolls.size(), 1);
    QCOMPARE(scrolls[0].value(QStringLiteral("dy")).toDouble(), 1.0);
    QCOMPARE(scrolls[0].value(QStringLiteral("dx")).toDouble(), 0.0);
}

void TestVideoSurface::hoverTakesFocusAndMovesPointer()
{
    SurfaceRig rig;
    QVERIFY(rig.showActive());
    // The test has not set any focus yet, so the surface got it just by the window being shown.
    // Focus then goes to the field to give the hover something to take it from.
    QVERIFY(rig.surface->hasFocus());
    rig.field->setFocus();
    QVERIFY(rig.field->hasFocus());
    rig.clearSent();

    sendMouse(rig.surface, QEvent::MouseMove, QPointF(500, 500), Qt::NoButton, Qt::NoButton);
    QVERIFY(rig.surface->hasFocus());
    const QList<QJsonObject> moves = ofType(rig.realtime, QStringLiteral("mouseMove"));
    // No flush is needed here, unlike after the drag: this is the first move, and it goes out at
    // once.
    QCOMPARE(moves.size(), 1);
    QCOMPARE(moves[0].value(QStringLiteral("x")).toDouble(), 0.5);
    QCOMPARE(moves[0].value(QStringLiteral("y")).toDouble(), 0.5);
}

void TestVideoSurface::takesFocusOnlyWhenShownAndNoDialogHoldsIt()
{
    SurfaceRig rig;
    QVERIFY(rig.showActive());

    // A picture in a background tab must not pull the keys away from what the user works in.
    rig.field->setFocus();
    // With the surface hidden, the explicit request on the next line has to leave the field's
    // focus alone.
    rig.surface->hide();
    rig.surface->takeFocusWhenFree();
    QVERIFY(rig.field->hasFocus());
    // Showing the surface is enough to claim the focus from an ordinary field; takeFocusWhenFree
    // is not called again here.
    rig.surface->show();
    QVERIFY(rig.surface->hasFocus());

    // A dialog's field keeps the focus when the picture appears (a password being typed).
    auto *card = new QLineEdit;
    auto *route = new lumo::OverlayDialogRoute(card, {}, [] {});
    // Parenting puts the route in the rig's window and lets the window delete it. A child added to
    // a visible window stays hidden until shown, and the card could not take the focus before
    // that.
    route->setParent(rig.window.get());
    route->setGeometry(0, 0, 400, 300);
    route->show();
    card->setFocus();
    QVERIFY(card->hasFocus());
    // Repeats the sequence that took the focus from the plain field above, then asks explicitly as
    // well. Neither may move it while the dialog's field has it.
    rig.surface->hide();
    rig.surface->show();
    rig.surface->takeFocusWhenFree();
    QVERIFY(card->hasFocus());
}

void TestVideoSurface::keysReachHostIncludingTab_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QString>("label");

    QTest::newRow("tab") << int(Qt::Key_Tab) << Qt::KeyboardModifiers() << QStringLiteral("Tab");
    // Qt reports Shift+Tab as its own key, Key_Backtab. The host still has to see the label Tab,
    // as for the unshifted key.
    QTest::newRow("shift tab") << int(Qt::Key_Backtab) << Qt::KeyboardModifiers(Qt::ShiftModifier)
                               << QStringLiteral("Tab");
    QTest::newRow("letter") << int(Qt::Key_A) << Qt::KeyboardModifiers() << QStringLiteral("A");
    QTest::newRow("escape") << int(Qt::Key_Escape) << Qt::KeyboardModifiers() << QStringLiteral("Escape");
}

void TestVideoSurface::keysReachHostIncludingTab()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, label);

    SurfaceRig rig;
    QVERIFY(rig.showActive());
    QVERIFY(rig.surface->hasFocus());
    rig.clearSent();

    QTest::keyClick(rig.surface, Qt::Key(key), modifiers);
    // Tab is the remote desktop's, not a move to the text field.
    QVERIFY(rig.surface->hasFocus());
    QCOMPARE(ofKey(rig.reliable, QStringLiteral("keyDown"), label).size(), 1);
    QCOMPARE(ofKey(rig.reliable, QStringLiteral("keyUp"), label).size(), 1);
}

void TestVideoSurface::windowShortcutDoesNotStealKeys()
{
    SurfaceRig rig;
    auto *closeTab = new QAction(rig.window.get());
    closeTab->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    rig.window->addAction(closeTab);
    QSignalSpy triggered(closeTab, &QAction::triggered);
    QVERIFY(rig.showActive());
    rig.clearSent();

    QTest::keyClick(rig.surface, Qt::Key_W, Qt::ControlModifier);
    // Qt lets the focused widget claim a key combination before it triggers a matching shortcut. A
    // count of 0 together with the one keyDown below shows that the press went to the host instead
    // of the action.
    QCOMPARE(triggered.count(), 0);
    const QList<QJsonObject> downs = ofKey(rig.reliable, QStringLiteral("keyDown"), QStringLiteral("W"));
    QCOMPARE(downs.size(), 1);
    QVERIFY(downs[0].value(QStringLiteral("ctrl")).toBool());

    // Where the surface has no focus, the shortcut is the window's again.
    rig.field->setFocus();
    QTest::keyClick(rig.field, Qt::Key_W, Qt::ControlModifier);
    // Also proves that the action works at all, so the zero count above cannot come from a
    // shortcut that was never active.
    QCOMPARE(triggered.count(), 1);
}

void TestVideoSurface::losingFocusReleasesHeldKeys()
{
    SurfaceRig rig;
    QVERIFY(rig.showActive());
    // Pressed and deliberately not released. The recorded keyDown is cleared next, so the keyUp
    // found later can only come from the loss of focus; without it the host would go on holding A.
    QTest::keyPress(rig.surface, Qt::Key_A);
    rig.clearSent();

    rig.field->setFocus();
    QVERIFY(rig.field->hasFocus());
    QCOMPARE(ofKey(rig.reliable, QStringLiteral("keyUp"), QStringLiteral("A")).size(), 1);
}

// Every key goes to the remote desktop except one: Ctrl+Alt+Home moves the focus out of the
// picture (a keyboard-only user could not leave it otherwise) and is never sent; the modifiers
// already sent are let go of on the host. Near misses still go to the remote.
void TestVideoSurface::leavePictureKeyMovesFocusOutAndIsNeverSent_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("leaves");

    const Qt::KeyboardModifiers ctrlAlt = Qt::ControlModifier | Qt::AltModifier;
    QTest::newRow("Ctrl+Alt+Home leaves") << int(Qt::Key_Home) << ctrlAlt << true;
    // The keypad flag only tells where the key sits, so it must not stop the match. Shift, in a
    // row below, does make it a different combination.
    QTest::newRow("Ctrl+Alt+keypad Home leaves") << int(Qt::Key_Home) << (ctrlAlt | Qt::KeypadModifier) << true;
    QTest::newRow("Ctrl+Home goes to the remote")
        << int(Qt::Key_Home) << Qt::KeyboardModifiers(Qt::ControlModifier) << false;
    QTest::newRow("Alt+Home goes to the remote")
        << int(Qt::Key_Home) << Qt::KeyboardModifiers(Qt::AltModifier) << false;
    QTest::newRow("Ctrl+Alt+Shift+Home goes to the remote")
        << int(Qt::Key_Home) << (ctrlAlt | Qt::ShiftModifier) << false;
    QTest::newRow("Ctrl+Alt+End goes to the remote") << int(Qt::Key_End) << ctrlAlt << false;
}

void TestVideoSurface::leavePictureKeyMovesFocusOutAndIsNeverSent()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, leaves);

    SurfaceRig rig;
    QVERIFY(rig.showActive());
    QVERIFY(rig.surface->hasFocus());
    rig.clearSent();

    // All events of the click are delivered to the surface, even after the focus has moved to the
    // field. The release of Home therefore still arrives there and must be held back too, hence
    // the zero keyUp count.
    QTest::keyClick(rig.surface, Qt::Key(key), modifiers);
    QCOMPARE(rig.field->hasFocus(), leaves);
    const QString label = key == Qt::Key_Home ? QStringLiteral("Home") : QStringLiteral("End");
    QCOMPARE(ofKey(rig.reliable, QStringLiteral("keyDown"), label).size(), leaves ? 0 : 1);
    QCOMPARE(ofKey(rig.reliable, QStringLiteral("keyUp"), label).size(), leaves ? 0 : 1);
    if (leaves) {
        // Ctrl and Alt went down on the host before Home was pressed: they are let go of there.
        QVERIFY(!ofKey(rig.reliable, QStringLiteral("keyUp"), QStringLiteral("Control")).isEmpty());
        QVERIFY(!ofKey(rig.reliable, QStringLiteral("keyUp"), QStringLiteral("Alt")).isEmpty());
    }
}

void TestVideoSurface::keysPassOnWhenCaptureDeclines()
{
    KeyRecorder parent;
    parent.resize(400, 300);
    // Owned by the parent, which is declared before the capture and so outlives it. That is why
    // the capture is detached at the end of the test.
    auto *surface = new VideoSurface(&parent);
    surface->setGeometry(parent.rect());

    // Without a capture nothing is swallowed.
    QTest::keyClick(surface, Qt::Key_B);
    // Only the press shows up, because the recorder does not override the release handler.
    QCOMPARE(parent.pressed, QList<int>{Qt::Key_B});

    // A plain repeat is the application's when local shortcuts are not suppressed.
    QStringList reliable;
    ViewerInputCapture capture([&reliable](const QString &m) { reliable.append(m); }, [](const QString &) {});
    ViewerAppliedSettings settings;
    settings.suppressLocalShortcuts = false;
    capture.setSettings(settings);
    surface->setInputCapture(&capture);
    parent.pressed.clear();
    // The last argument marks the press as an auto-repeat, and there is no modifier, which makes
    // it the plain repeat that the capture declines with these settings.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_C, Qt::NoModifier, QStringLiteral("c"), true);
    QApplication::sendEvent(surface, &repeat);
    QCOMPARE(parent.pressed, QList<int>{Qt::Key_C});
    QVERIFY(reliable.isEmpty());

    // The capture is a local that is destroyed before the parent and its surface, so the surface
    // must let go of the pointer first.
    surface->setInputCapture(nullptr);
}

void TestVideoSurface::cursorFollowsShowRemoteCursorOverSurfaceOnly()
{
    SurfaceRig rig;
    QCOMPARE(rig.surface->cursor().shape(), Qt::ArrowCursor);
    rig.surface->setShowRemoteCursor(false);
    QCOMPARE(rig.surface->cursor().shape(), Qt::BlankCursor);
    // The blank cursor must belong to the surface alone. Set on the window, it would hide the
    // pointer outside the picture as well.
    QVERIFY(rig.window->cursor().shape() != Qt::BlankCursor);
    QVERIFY(rig.field->cursor().shape() != Qt::BlankCursor);
    rig.surface->setShowRemoteCursor(true);
    QCOMPARE(rig.surface->cursor().shape(), Qt::ArrowCursor);
}

void TestVideoSurface::framePaintedOncePerNewFrame()
{
    SurfaceRig rig;
    QVERIFY(rig.showActive());
    QSignalSpy painted(rig.surface, &VideoSurface::framePainted);
    QImage frame(640, 360, QImage::Format_RGB32);
    frame.fill(Qt::blue);
    // Showing the rig may already have painted its first frame, so the count is compared with this
    // baseline and not with zero.
    const qint64 before = rig.surface->framesPainted();

    rig.surface->setFrame(frame, 42);
    rig.surface->repaint();
    QCOMPARE(painted.count(), 1);
    // The number passed to setFrame comes back as the signal's argument, which ties a paint to the
    // frame that caused it.
    QCOMPARE(painted.at(0).at(0).toLongLong(), 42);
    QCOMPARE(rig.surface->framesPainted(), before + 1);

    // Repaints of the same frame (a resize, an overlay) are not new frames.
    rig.surface->repaint();
    rig.surface->resize(900, 900);
    rig.surface->repaint();
    QCOMPARE(painted.count(), 1);
    QCOMPARE(rig.surface->framesPainted(), before + 1);

    // The same image under a new number counts as a new frame; identical pixels do not suppress
    // the signal.
    rig.surface->setFrame(frame, 43);
    rig.surface->repaint();
    QCOMPARE(painted.count(), 2);
    QCOMPARE(painted.at(1).at(0).toLongLong(), 43);
}

// What changes after a red frame has been painted. Each case would show wrong pixels if the
// picture scaled for the earlier paint were reused.
enum class SurfaceChange { newFrameSameSize, narrowerSurface, fitToCover };

void TestVideoSurface::paintFollowsFrameAndPictureRect_data()
{
    QTest::addColumn<SurfaceChange>("change");
    QTest::addColumn<QPoint>("inPicture");
    QTest::addColumn<QPoint>("inBars");
    // The surface is 1000 x 1000 and contains a 16:9 picture (rows 219..781) before the change.
    QTest::newRow("a new frame of the same size is painted, not the one scaled before")
        << SurfaceChange::newFrameSameSize << QPoint(500, 500) << QPoint(500, 100);
    // At 400 wide the picture is 400 * 1080 / 1920 = 225 rows high, from 387.5 to 612.5. Row 640
    // is now in the bar but was inside the old picture, so leftover pixels there would be red.
    QTest::newRow("a narrower surface paints the picture smaller (rows 388..612)")
        << SurfaceChange::narrowerSurface << QPoint(200, 500) << QPoint(200, 640);
    // Row 900 was in the bar below row 781 under contain and must now be red. Cover leaves no
    // bars, so the bar point stays null and its check is skipped.
    QTest::newRow("cover fills the whole height") << SurfaceChange::fitToCover << QPoint(500, 900) << QPoint();
}

void TestVideoSurface::paintFollowsFrameAndPictureRect()
{
    QFETCH(SurfaceChange, change);
    QFETCH(QPoint, inPicture);
    QFETCH(QPoint, inBars);
    SurfaceRig rig;
    QImage red(1920, 1080, QImage::Format_RGB32);
    red.fill(Qt::red);
    rig.surface->setFrame(red);
    // Grabbing renders the widget without showing it. This first paint is needed for the test: it
    // gives the surface an earlier result that it might wrongly reuse.
    QCOMPARE(rig.surface->grab().toImage().pixelColor(500, 500), QColor(Qt::red));

    QColor expected = Qt::red;
    switch (change) {
    case SurfaceChange::newFrameSameSize: {
        QImage blue(1920, 1080, QImage::Format_RGB32);
        blue.fill(Qt::blue);
        rig.surface->setFrame(blue);
        expected = Qt::blue;
        break;
    }
    case SurfaceChange::narrowerSurface:
        rig.surface->resize(400, 1000);
        break;
    case SurfaceChange::fitToCover:
        rig.surface->setFitContain(false);
        break;
    }
    const QImage painted = rig.surface->grab().toImage();
    QCOMPARE(painted.pixelColor(inPicture), expected);
    // A QPoint of (0, 0) counts as null, so that corner cannot serve as a bar sample in the table.
    if (!inBars.isNull()) {
        QVERIFY(painted.pixelColor(inBars) != expected);
    }
}

void TestVideoSurface::captureOutlivingSurfaceStaysSafe()
{
    QStringList reliable;
    ViewerInputCapture capture([&reliable](const QString &m) { reliable.append(m); }, [](const QString &) {});
    {
        // The inner scope destroys the surface while the capture is still attached; nothing
        // detaches it first, unlike in keysPassOnWhenCaptureDeclines.
        auto surface = std::make_unique<VideoSurface>();
        surface->resize(1000, 1000);
        // The pixels are left unset because only the frame's size enters the rectangle and nothing
        // is painted here.
        surface->setFrame(QImage(1920, 1080, QImage::Format_RGB32));
        surface->setInputCapture(&capture);
        QCOMPARE(capture.pictureRect(), surface->pictureRect());
    }
    // The geometry the capture was given now reads an empty box instead of a dead widget.
    QCOMPARE(capture.pictureRect(), (PictureRect{0, 0, 1, 1}));
    // The point is the middle of the 1 x 1 box, and the press still has to produce its message
    // with the surface gone.
    capture.onPointerDown(QPointF(0.5, 0.5), Qt::LeftButton);
    QCOMPARE(ofType(reliable, QStringLiteral("mouseDown")).size(), 1);
}

// Supplies main with a QApplication, which widgets need. The moc output is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestVideoSurface)
#include "tst_video_surface.moc"
