/*
 * Sends mouse, key and character records through the input backend and checks what the X server
 * makes of them. One connection, one window over the screen and one backend are set up before the
 * first test and serve many of the tests; those that type characters, resize the screen or take
 * the display away build a backend of their own. A test that reads events first drains the queue,
 * then sends, then waits for a matching event, so leftovers of an earlier test are not counted.
 * The backend and the test talk to the server on separate connections, so results are waited for
 * and not expected at once.
 */
#include "platform/input/user32_input.h"
#include "support/x_witness.h"

#include <QHash>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>
#include <poll.h>

#include <chrono>
#include <functional>
#include <memory>

using namespace lumo::platform;

namespace {

// The upper limit for one awaited event. A wait ends as soon as its event matches, so only a
// failing check takes the full five seconds.
constexpr std::chrono::milliseconds kEventWait{5000};

// Gives the screen a smaller mode the way a display settings tool would: the monitor first, then the
// screen. Xvfb allows it.
bool shrinkScreen(Display *display, int width, int height)
{
    const Window root = DefaultRootWindow(display);
    XRRScreenResources *resources = XRRGetScreenResources(display, root);
    if (resources == nullptr || resources->noutput < 1) {
        return false;
    }
    RROutput output = resources->outputs[0];
    XRROutputInfo *info = XRRGetOutputInfo(display, resources, output);
    // A CRTC of 0 means the output drives no screen area; the function then reports failure below.
    const RRCrtc crtc = info != nullptr ? info->crtc : 0;
    if (info != nullptr) {
        XRRFreeOutputInfo(info);
    }
    // XRRModeInfo holds a pointer to non-const characters, so the name is a local array that lives
    // until the mode has been created.
    char name[] = "lumo-test";
    XRRModeInfo modeInfo{};
    modeInfo.width = unsigned(width);
    modeInfo.height = unsigned(height);
    // The totals equal the visible size, so the mode has no blanking, and the dot clock follows
    // from 60 frames a second: 1280 x 720 x 60 = 55296000.
    modeInfo.hTotal = unsigned(width);
    modeInfo.vTotal = unsigned(height);
    modeInfo.dotClock = 60UL * unsigned(width) * unsigned(height);
    modeInfo.name = name;
    // The length leaves out the terminating zero: the array has 10 bytes, the name 9 characters.
    modeInfo.nameLength = sizeof name - 1;
    const RRMode mode = XRRCreateMode(display, root, &modeInfo);
    // The CRTC accepts a mode only if the output it drives lists that mode, so it is added to the
    // output before the configuration is set.
    XRRAddOutputMode(display, output, mode);
    const Status status = XRRSetCrtcConfig(display, resources, crtc, CurrentTime, 0, 0, mode, RR_Rotate_0, &output, 1);
    // The configuration call above still reads the resources, so they are freed only after it.
    XRRFreeScreenResources(resources);
    if (crtc == 0 || status != Success) {
        return false;
    }
    // The screen may not become smaller than an active CRTC, which is why the CRTC was reduced
    // before this call. The last two arguments are millimetres: 1280 x 720 pixels become 320 x
    // 180.
    XRRSetScreenSize(display, root, width, height, width / 4, height / 4);
    // Waits until the server has handled the requests, so a connection opened after the return
    // sees the new size.
    XSync(display, False);
    return true;
}

} // namespace

// Drives the system backend against the X server of DISPLAY (Xvfb under ctest) and checks what the
// server itself reports: pointer position, events on a window of the test's own connection.
class TestX11User32Input final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A skip here skips all the tests of the class, but cleanupTestCase still runs, with
        // m_display and m_input null.
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            QSKIP("needs an X display (run under xvfb-run)");
        }
        m_display = XOpenDisplay(nullptr);
        QVERIFY(m_display != nullptr);
        const int screen = DefaultScreen(m_display);
        m_width = DisplayWidth(m_display, screen);
        m_height = DisplayHeight(m_display, screen);

        // A window over the whole screen, so every pointer position is inside it.
        XSetWindowAttributes attributes{};
        // Keeps a window manager from moving, resizing or decorating the window, which would spoil
        // the full cover.
        attributes.override_redirect = True;
        // StructureNotifyMask brings the MapNotify awaited below. Key releases are not selected,
        // so a key that goes down and up gives one key event.
        attributes.event_mask = KeyPressMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask;
        m_window =
            XCreateWindow(m_display, DefaultRootWindow(m_display), 0, 0, unsigned(m_width), unsigned(m_height), 0,
                          CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
        XMapRaised(m_display, m_window);
        // Focus can only go to a viewable window; setting it before the window is mapped would
        // make the server answer with BadMatch.
        QVERIFY(waitForEvent([](const XEvent &event) { return event.type == MapNotify; }));
        XSetInputFocus(m_display, m_window, RevertToPointerRoot, CurrentTime);
        XSync(m_display, False);

        m_input = createSystemUser32Input();
    }

    void cleanupTestCase()
    {
        // The backend goes while the test's connection is still open. The display is null if
        // initTestCase skipped or could not connect, and Xlib must not be given a null display.
        m_input.reset();
        if (m_display != nullptr) {
            XDestroyWindow(m_display, m_window);
            XCloseDisplay(m_display);
        }
    }

    void absoluteMoveCoversTheWholeScreen_data()
    {
        QTest::addColumn<int>("dx");
        QTest::addColumn<int>("dy");
        QTest::addColumn<double>("fractionX");
        QTest::addColumn<double>("fractionY");

        QTest::newRow("centre") << 32768 << 32768 << 0.5 << 0.5;
        QTest::newRow("top-left") << 0 << 0 << 0.0 << 0.0;
        QTest::newRow("bottom-right") << 65535 << 65535 << 1.0 << 1.0;
        // Absolute coordinates run from 0 to 65535 on both axes whatever the screen size. Here
        // -500 counts as 0 and 70000 as 65535, so the pointer ends in the bottom-left corner.
        QTest::newRow("out of range is clamped") << -500 << 70000 << 0.0 << 1.0;
    }

    void absoluteMoveCoversTheWholeScreen()
    {
        QFETCH(int, dx);
        QFETCH(int, dy);
        QFETCH(double, fractionX);
        QFETCH(double, fractionY);

        QCOMPARE(send(makeMouseInput(dx, dy, 0, kMouseEventAbsoluteMove)), 1u);

        // The last pixel is one less than the width: on a screen 1920 wide, fraction 1.0 gives
        // 1919 and 0.5 gives 960. One pixel either way is accepted below, as scaling from 65535
        // steps can round differently.
        const int expectedX = qRound(fractionX * (m_width - 1));
        const int expectedY = qRound(fractionY * (m_height - 1));
        QTRY_VERIFY(qAbs(pointer().x() - expectedX) <= 1 && qAbs(pointer().y() - expectedY) <= 1);
    }

    void relativeMoveIsRelative()
    {
        // Starts from the centre so that the relative step cannot be cut off at a screen edge.
        send(makeMouseInput(32768, 32768, 0, kMouseEventAbsoluteMove));
        QTRY_VERIFY(qAbs(pointer().x() - m_width / 2) <= 1);
        // The position is read back, not computed, because the absolute move may be a pixel off
        // the centre while the relative step is compared exactly.
        const QPoint start = pointer();

        send(makeMouseInput(40, -25, 0, kMouseEventMove));
        QTRY_COMPARE(pointer(), start + QPoint(40, -25));
    }

    void keysReachTheFocusedWindow_data()
    {
        QTest::addColumn<int>("vk");
        QTest::addColumn<int>("keysym");

        // The key is compared by its unshifted keysym, so virtual key 65 is expected as the small
        // letter.
        QTest::newRow("letter A types a") << 65 << int(XK_a);
        QTest::newRow("digit 7") << int('7') << int(XK_7);
        QTest::newRow("return") << 13 << int(XK_Return);
        QTest::newRow("OEM semicolon") << 0xBA << int(XK_semicolon);
        QTest::newRow("F5") << 0x74 << int(XK_F5);
        QTest::newRow("left arrow") << 0x25 << int(XK_Left);
        // On X the keypad digits sit behind Num Lock: the backend maps a key of its own.
        QTest::newRow("numpad 3 without Num Lock") << 0x63 << int(XK_KP_3);
    }

    void keysReachTheFocusedWindow()
    {
        QFETCH(int, vk);
        QFETCH(int, keysym);

        // Drops key presses left in the queue, which nextKeyPress would otherwise take for this
        // row's key. It also brings the cached keymap up to date.
        drainEvents();
        QCOMPARE(send(makeKeyboardInput(quint16(vk), 0, 0)), 1u);
        // Without the release the key would stay down in the server and could repeat into the rows
        // that follow.
        QCOMPARE(send(makeKeyboardInput(quint16(vk), 0, kKeyEventKeyUp)), 1u);

        KeySym typed = NoSymbol;
        unsigned keycode = 0;
        QVERIFY(nextKeyPress(typed, keycode));
        QCOMPARE(int(typed), keysym);
        // The scan code the injector puts in its records is the key's keycode.
        QCOMPARE(m_input->MapVirtualKeyW(quint32(vk), kMapVkToVsc), keycode);
    }

    // Characters the keymap lacks (the server's keymap is a US one) are typed as themselves.
    void charactersReachTheFocusedWindow_data()
    {
        QTest::addColumn<QString>("text");

        QTest::newRow("turkish letters") << QStringLiteral("çğışöüÇĞİŞÖÜ");
        QTest::newRow("signs") << QStringLiteral("€₺é½");
        QTest::newRow("a character beyond the BMP") << QStringLiteral("😀");
        QTest::newRow("a character again") << QStringLiteral("şçşç");
        QString many;
        // More distinct characters than the keymap has spare keycodes: borrowed ones are taken again.
        for (char16_t c = 0x100; c < 0x100 + 300; ++c) {
            // The loop gives 300 characters, U+0100 to U+022B, each one once. All lie above
            // U+00FF, so each is expected in the Unicode form of a keysym.
            many += QChar(c);
        }
        QTest::newRow("more characters than spare keycodes") << many;
    }

    // Types the text one character at a time and reads each back as a key press before sending the
    // next. The keysym must be that of the character, and the keycode must be the one the same
    // character had earlier in the row.
    void charactersReachTheFocusedWindow()
    {
        QFETCH(QString, text);

        // A backend of its own, whose borrowed keycodes go back at the end of the row.
        const std::unique_ptr<User32Input> input = createSystemUser32Input();
        const auto sendUnit = [&](QChar unit, std::uint32_t flags) {
            InputRecord record = makeKeyboardInput(0, unit.unicode(), kKeyEventUnicode | flags);
            return input->SendInput(1, &record, kInputRecordSize);
        };
        drainEvents();
        QHash<char32_t, unsigned> keycodes;
        // Goes by code points, not UTF-16 units, because a character beyond the BMP takes two
        // units but must arrive as one key press.
        for (const char32_t character : text.toUcs4()) {
            const QString units = QString::fromUcs4(&character, 1);
            // The down records of all units go before the first up record. For U+1F600 that is
            // D83D and DE00 down, then D83D and DE00 up.
            for (const QChar unit : units) {
                QCOMPARE(sendUnit(unit, 0), 1u);
            }
            for (const QChar unit : units) {
                QCOMPARE(sendUnit(unit, kKeyEventKeyUp), 1u);
            }
            KeySym typed = NoSymbol;
            unsigned keycode = 0;
            QVERIFY(nextKeyPress(typed, keycode));
            // Keysyms of Latin-1 characters equal their code, others are the code plus 0x01000000:
            // ç (U+00E7) is 0xE7, ş (U+015F) is 0x0100015F.
            const KeySym expected = character <= 0xFF ? KeySym(character) : KeySym(0x01000000 | character);
            QVERIFY2(typed == expected, qPrintable(QStringLiteral("U+%1 came as keysym 0x%2")
                                                       .arg(quint32(character), 4, 16, QLatin1Char('0'))
                                                       .arg(quint64(typed), 0, 16)));
            // A character typed again goes on the keycode it had.
            QCOMPARE(keycodes.value(character, keycode), keycode);
            // Stored after the comparison, whose default value lets a first appearance pass. In
            // "şçşç" the third press must therefore have the keycode of the first.
            keycodes.insert(character, keycode);
        }
    }

    // The viewer's Shift is down on the host while it types a character: the character stays itself
    // even where the keymap has it on a key of its own ("q" is "Q" there with Shift).
    void characterIgnoresShiftHeld()
    {
        const std::unique_ptr<User32Input> input = createSystemUser32Input();
        const auto sendRecord = [&](InputRecord record) { return input->SendInput(1, &record, kInputRecordSize); };
        drainEvents();
        // Virtual key 0x10 is Shift. It stays down through the whole loop, so the server has the
        // modifier set when each character is sent.
        QCOMPARE(sendRecord(makeKeyboardInput(0x10, 0, 0)), 1u);
        QString typed;
        for (const char16_t unit : {u'q', u'1', u'\u00e7'}) {
            QCOMPARE(sendRecord(makeKeyboardInput(0, unit, kKeyEventUnicode)), 1u);
            QCOMPARE(sendRecord(makeKeyboardInput(0, unit, kKeyEventUnicode | kKeyEventKeyUp)), 1u);
            KeySym keysym = NoSymbol;
            QVERIFY(waitForEvent([&](XEvent &event) {
                // Shift presses are passed over: the one sent at the start, and any that arrives
                // between the characters.
                if (event.type != KeyPress || XLookupKeysym(&event.xkey, 0) == XK_Shift_L) {
                    return false;
                }
                char buffer[8] = {};
                // Unlike XLookupKeysym with index 0, this lookup applies the modifiers stored in
                // the event. A "q" pressed with Shift still in effect would come out as "Q" and
                // fail the test.
                XLookupString(&event.xkey, buffer, sizeof buffer, &keysym, nullptr);
                return true;
            }));
            // The cast is enough because all three characters are Latin-1, where the keysym is the
            // character code.
            typed += QChar(char16_t(keysym));
        }
        // Shift goes up before the final comparison, which leaves the test at once when it fails.
        QCOMPARE(sendRecord(makeKeyboardInput(0x10, 0, kKeyEventKeyUp)), 1u);
        QCOMPARE(typed, QStringLiteral("q1\u00e7"));
    }

    // The keymap belongs to every client of the display: keys borrowed for the keypad or a character
    // go back.
    void borrowedKeysAreGivenBack()
    {
        // Asks the server for its current keymap and does not use Xlib's cached copy, so changes
        // made by the backend's connection show without handling a MappingNotify first.
        const auto firstLevelHas = [this](KeySym keysym) {
            int minKeycode = 0;
            int maxKeycode = 0;
            XDisplayKeycodes(m_display, &minKeycode, &maxKeycode);
            int symsPerCode = 0;
            KeySym *map =
                XGetKeyboardMapping(m_display, KeyCode(minKeycode), maxKeycode - minKeycode + 1, &symsPerCode);
            bool found = false;
            for (int index = 0; map != nullptr && index <= maxKeycode - minKeycode; ++index) {
                // The map is a flat array with symsPerCode entries for each keycode, the first
                // being the unshifted one. With 7 entries per code, the keycode two above the
                // lowest starts at entry 14.
                found |= map[index * symsPerCode] == keysym;
            }
            XFree(map);
            return found;
        };
        // A precondition: if the keypad digit were already on a first level, finding it later
        // would not show that the backend put it there.
        QVERIFY(!firstLevelHas(XK_KP_8));
        {
            std::unique_ptr<User32Input> input = createSystemUser32Input();
            InputRecord press = makeKeyboardInput(0x68, 0, 0); // numpad 8
            InputRecord release = makeKeyboardInput(0x68, 0, kKeyEventKeyUp);
            QCOMPARE(input->SendInput(1, &press, kInputRecordSize), 1u);
            QCOMPARE(input->SendInput(1, &release, kInputRecordSize), 1u);
            // The key has been released, yet its mapping is still there: a borrowed keycode is
            // kept beyond the key's release.
            QVERIFY(firstLevelHas(XK_KP_8));
            InputRecord character = makeKeyboardInput(0, 0xFE, kKeyEventUnicode); // þ
            QCOMPARE(input->SendInput(1, &character, kInputRecordSize), 1u);
            character.ki.dwFlags |= kKeyEventKeyUp;
            QCOMPARE(input->SendInput(1, &character, kInputRecordSize), 1u);
            QVERIFY(firstLevelHas(XK_thorn));
        }
        // The block above has ended and its backend is destroyed; that is what returns the
        // keycodes.
        QVERIFY(!firstLevelHas(XK_KP_8));
        QVERIFY(!firstLevelHas(XK_thorn));
        // The mapping changes left MappingNotify events in this connection's queue. Handling them
        // here refreshes the cached keymap for later tests.
        drainEvents();
    }

    void buttonsAndWheelReachTheWindow_data()
    {
        QTest::addColumn<QList<quint32>>("mouseData");
        QTest::addColumn<quint32>("flags");
        QTest::addColumn<QList<int>>("pressed");

        // A wheel delta is signed but travels in an unsigned field as two's complement: -120
        // becomes 4294967176.
        const auto wheel = [](int delta) { return quint32(qint32(delta)); };
        QTest::newRow("left click") << QList<quint32>{0} << (kMouseEventLeftDown | kMouseEventLeftUp) << QList<int>{1};
        // One record may carry several buttons. The expected order, 3 before 2, holds the backend
        // to pressing right before middle.
        QTest::newRow("right and middle")
            << QList<quint32>{0}
            << (kMouseEventRightDown | kMouseEventMiddleDown | kMouseEventRightUp | kMouseEventMiddleUp)
            << QList<int>{3, 2};
        QTest::newRow("XBUTTON1 is button 8")
            << QList<quint32>{kXButton1} << (kMouseEventXDown | kMouseEventXUp) << QList<int>{8};
        QTest::newRow("XBUTTON2 is button 9")
            << QList<quint32>{kXButton2} << (kMouseEventXDown | kMouseEventXUp) << QList<int>{9};
        QTest::newRow("one notch toward the user is button 5")
            << QList<quint32>{wheel(-120)} << kMouseEventWheel << QList<int>{5};
        QTest::newRow("one notch away is button 4") << QList<quint32>{wheel(120)} << kMouseEventWheel << QList<int>{4};
        QTest::newRow("two notches are two clicks")
            << QList<quint32>{wheel(-240)} << kMouseEventWheel << QList<int>{5, 5};
        // A part of a notch is kept until the sum reaches 120: 60 + 60 gives one click, and 60 -
        // 60 - 120 in the next row gives one click the other way. The rows share one backend, so
        // each row's deltas add up to whole notches and leave nothing for the next.
        QTest::newRow("half notches add up")
            << QList<quint32>{wheel(60), wheel(60)} << kMouseEventWheel << QList<int>{4};
        QTest::newRow("opposite halves cancel")
            << QList<quint32>{wheel(60), wheel(-60), wheel(-120)} << kMouseEventWheel << QList<int>{5};
        QTest::newRow("right on the horizontal wheel is button 7")
            << QList<quint32>{wheel(120)} << kMouseEventHWheel << QList<int>{7};
        QTest::newRow("left on the horizontal wheel is button 6")
            << QList<quint32>{wheel(-120)} << kMouseEventHWheel << QList<int>{6};
    }

    void buttonsAndWheelReachTheWindow()
    {
        QFETCH(QList<quint32>, mouseData);
        QFETCH(quint32, flags);
        QFETCH(QList<int>, pressed);

        send(makeMouseInput(16384, 16384, 0, kMouseEventAbsoluteMove));
        drainEvents();
        for (const quint32 data : mouseData) {
            QCOMPARE(send(makeMouseInput(0, 0, data, flags)), 1u);
        }
        // A final left click marks the end, so that missing or extra presses show.
        send(makeMouseInput(0, 0, 0, kMouseEventLeftDown | kMouseEventLeftUp));

        QList<int> presses;
        // Collects presses until there are more than expected and the last is button 1. For {5, 5}
        // the list must become 5, 5, 1; with one click missing it stops at 5, 1, never matches and
        // the wait runs out. An extra click lands in the list and fails the comparison.
        QVERIFY(waitForEvent([&](XEvent &event) {
            if (event.type != ButtonPress) {
                return false;
            }
            presses << int(event.xbutton.button);
            return presses.size() > pressed.size() && presses.last() == 1;
        }));
        // Takes off the press of the closing left click, which is not part of the row.
        presses.removeLast();
        QCOMPARE(presses, pressed);
    }

    void primaryScreenMetrics()
    {
        // Xvfb has one monitor: the primary screen is the whole screen.
        QCOMPARE(m_input->GetSystemMetrics(kSmCxScreen), m_width);
        QCOMPARE(m_input->GetSystemMetrics(kSmCyScreen), m_height);
        QCOMPARE(m_input->GetSystemMetrics(kSmCxVirtualScreen), m_width);
        QCOMPARE(m_input->GetSystemMetrics(kSmCyVirtualScreen), m_height);
    }

    void showCursorKeepsADisplayCount()
    {
        // Each call returns the count after its change, starting from 0. The calls end at 0 again,
        // because the backend is shared with the other tests.
        QCOMPARE(m_input->ShowCursor(false), -1);
        QCOMPARE(m_input->ShowCursor(false), -2);
        QCOMPARE(m_input->ShowCursor(true), -1);
        QCOMPARE(m_input->ShowCursor(true), 0);
        QCOMPARE(m_input->ShowCursor(true), 1);
        QCOMPARE(m_input->ShowCursor(false), 0);
        // The connection survived the XFixes requests: input still arrives.
        drainEvents();
        send(makeMouseInput(0, 0, 0, kMouseEventLeftDown | kMouseEventLeftUp));
        QVERIFY(waitForEvent([](const XEvent &event) { return event.type == ButtonPress; }));
    }

    // After a resolution change absolute moves still span the screen. Runs on an X server of its own,
    // so the other tests keep their screen.
    void absoluteMoveFollowsAScreenResize()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty()) {
            QSKIP("needs Xvfb");
        }
        QProcess server;
        // Guards and locals are undone in reverse order: the backend, the test's connection,
        // DISPLAY, and the server last. Killing the server under an open connection would be a
        // fatal I/O error for Xlib, which ends the process.
        const auto stopServer = qScopeGuard([&] {
            server.kill();
            server.waitForFinished();
        });
        // With -displayfd the server picks a free display number itself and writes it to the given
        // descriptor, here standard output, so it cannot clash with a display already running.
        server.start(xvfb, {"-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"});
        QVERIFY2(server.waitForStarted(), qPrintable(server.errorString()));
        // Ends with a full line, or when nothing arrives for ten seconds or the server exits; the
        // check on the number below catches the last two.
        while (!server.canReadLine() && server.waitForReadyRead(10000)) {
        }
        const QByteArray number = server.readLine().trimmed();
        QVERIFY2(!number.isEmpty(), "Xvfb named no display");

        const QByteArray saved = qgetenv("DISPLAY");
        const auto restore = qScopeGuard([&] { qputenv("DISPLAY", saved); });
        // Both XOpenDisplay and the new backend take the display from this variable, so it must be
        // set before either connects.
        qputenv("DISPLAY", ":" + number);
        Display *own = XOpenDisplay(nullptr);
        QVERIFY(own != nullptr);
        const auto closeOwn = qScopeGuard([&] { XCloseDisplay(own); });
        const std::unique_ptr<User32Input> input = createSystemUser32Input();
        QCOMPARE(input->GetSystemMetrics(kSmCxVirtualScreen), 1920);

        QVERIFY(shrinkScreen(own, 1280, 720));
        // A connection keeps the screen size it was told when it was opened, so a new one is
        // needed to see that the server has really changed it.
        Display *fresh = XOpenDisplay(nullptr);
        QVERIFY(fresh != nullptr);
        const int freshWidth = DisplayWidth(fresh, DefaultScreen(fresh));
        XCloseDisplay(fresh);
        QCOMPARE(freshWidth, 1280);

        // The notice of the change reaches the backend's connection on its own time: send until it did.
        const auto movedToCentre = [&] {
            // The centre of 1280 x 720 is 640, 360. While the backend still reckons with 1920 x
            // 1080, the same record aims at 960, 540, so the position tells whether it knows the
            // new size.
            InputRecord record = makeMouseInput(32768, 32768, 0, kMouseEventAbsoluteMove);
            (void)input->SendInput(1, &record, kInputRecordSize);
            const QPoint at = lumo::test::pointerPosition(own);
            return qAbs(at.x() - 640) <= 1 && qAbs(at.y() - 360) <= 1;
        };
        QTRY_VERIFY(movedToCentre());
        QCOMPARE(input->GetSystemMetrics(kSmCxVirtualScreen), 1280);
        QCOMPARE(input->GetSystemMetrics(kSmCyVirtualScreen), 720);
    }

    void withoutDisplayEverythingIsANoOp()
    {
        const QByteArray saved = qgetenv("DISPLAY");
        const auto restore = qScopeGuard([&] { qputenv("DISPLAY", saved); });
        qputenv("DISPLAY", "");

        // This also demands the warning: the test fails if the message does not come.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no X display"));
        const std::unique_ptr<User32Input> input = createSystemUser32Input();
        InputRecord record = makeMouseInput(100, 100, 0, kMouseEventAbsoluteMove);
        QCOMPARE(input->SendInput(1, &record, kInputRecordSize), 0u);
        QCOMPARE(input->GetSystemMetrics(kSmCxScreen), 0);
        QCOMPARE(input->MapVirtualKeyW(65, kMapVkToVsc), 0u);
        // The display count works without a display: it goes from 0 to -1 as it does with one.
        QCOMPARE(input->ShowCursor(false), -1);
    }

    void wrongRecordSizeInsertsNothing()
    {
        InputRecord record = makeKeyboardInput(65, 0, 0);
        // A record size other than the expected one is refused as a whole, and so is a null record
        // pointer with the right size. Both report zero records inserted.
        QCOMPARE(m_input->SendInput(1, &record, kInputRecordSize - 8), 0u);
        QCOMPARE(m_input->SendInput(1, nullptr, kInputRecordSize), 0u);
    }

private:
    // Takes the record by value so that a temporary can be passed, and returns how many records
    // were inserted: 1 when it was accepted.
    std::uint32_t send(InputRecord record) { return m_input->SendInput(1, &record, kInputRecordSize); }

    QPoint pointer() { return lumo::test::pointerPosition(m_display); }

    void drainEvents()
    {
        // The round trip brings in the events the server has already sent to this connection;
        // without it they could arrive after the queue was found empty.
        XSync(m_display, False);
        while (XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            // Xlib decodes key events with a cached keymap. Dropping this event unhandled would
            // leave later lookups on the old mapping.
            if (event.type == MappingNotify) {
                XRefreshKeyboardMapping(&event.xmapping);
            }
        }
    }

    // Reads this connection's events until one matches; false when none does within kEventWait.
    bool waitForEvent(const std::function<bool(XEvent &)> &matches)
    {
        QDeadlineTimer deadline(kEventWait);
        while (!deadline.hasExpired()) {
            while (XPending(m_display) > 0) {
                XEvent event;
                XNextEvent(m_display, &event);
                // Done before the event is offered to the matcher, so a key press that follows a
                // mapping change is decoded with the new keymap.
                if (event.type == MappingNotify) {
                    XRefreshKeyboardMapping(&event.xmapping);
                }
                // Events that do not match are dropped, so a later wait cannot find them.
                if (matches(event)) {
                    return true;
                }
            }
            // Sleeps only once Xlib's queue is empty, because events already read from the socket
            // would not wake poll. The 50 ms limit lets the loop look at the deadline again.
            pollfd fd{ConnectionNumber(m_display), POLLIN, 0};
            poll(&fd, 1, 50);
        }
        return false;
    }

    // The next key press the window gets: the key's unshifted keysym and its keycode.
    bool nextKeyPress(KeySym &typed, unsigned &keycode)
    {
        return waitForEvent([&](XEvent &event) {
            if (event.type != KeyPress) {
                return false;
            }
            // Index 0 ignores Shift and other modifiers. Both results keep the caller's values if
            // no key press arrives.
            typed = XLookupKeysym(&event.xkey, 0);
            keycode = event.xkey.keycode;
            return true;
        });
    }

    Display *m_display = nullptr;
    Window m_window = 0;
    // The screen size read at the start. It stays valid because the test that changes a screen
    // size does so on another server.
    int m_width = 0;
    int m_height = 0;
    // Shared by the tests, so what it keeps between calls, such as parts of a wheel notch or the
    // cursor count, carries over from one to the next.
    std::unique_ptr<User32Input> m_input;
};

QTEST_GUILESS_MAIN(TestX11User32Input)
#include "tst_x11_user32_input.moc"
