#include "platform/system/linux/x11_error_trap.h"

#include <QTest>

#include <X11/Xlib.h>

using namespace lumo::platform;

namespace {

int g_outerErrors = 0;
int g_temporaryErrors = 0;

int countOuter(Display *, XErrorEvent *)
{
    ++g_outerErrors;
    return 0;
}

int countTemporary(Display *, XErrorEvent *)
{
    ++g_temporaryErrors;
    return 0;
}

// A request the server answers with BadWindow: no window has this id.
void failOn(Display *display)
{
    XMapWindow(display, Window(1));
    XSync(display, False);
}

} // namespace

// The process-wide X error handler against a real X server (Xvfb): trapped connections record
// their errors, every other connection's errors go to the handler that was there before.
class TestX11ErrorTrap final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            QSKIP("needs an X server (run under xvfb-run)");
        }
        // The handler the application had before any connection was trapped.
        XSetErrorHandler(countOuter);
    }

    // Another library swaps in a handler of its own for a moment while a connection is trapped
    // (the screen source does so on its thread): afterwards nothing of that swap stays behind.
    void temporaryHandlerSwapIsNotTakenOver()
    {
        Display *first = XOpenDisplay(nullptr);
        Display *second = XOpenDisplay(nullptr);
        Display *untrapped = XOpenDisplay(nullptr);
        QVERIFY(first != nullptr && second != nullptr && untrapped != nullptr);
        trapXErrors(first);

        const XErrorHandler saved = XSetErrorHandler(countTemporary);
        trapXErrors(second);
        XSetErrorHandler(saved);

        g_outerErrors = 0;
        g_temporaryErrors = 0;
        failOn(first);
        failOn(second);
        QCOMPARE(takeXError(first), int(BadWindow));
        QCOMPARE(takeXError(second), int(BadWindow));
        QCOMPARE(takeXError(first), 0);

        failOn(untrapped);
        QCOMPARE(g_outerErrors, 1);
        QCOMPARE(g_temporaryErrors, 0);

        // Untrapped, a connection's errors go to the earlier handler as well.
        untrapXErrors(second);
        failOn(second);
        QCOMPARE(g_outerErrors, 2);
        QCOMPARE(takeXError(second), 0);

        untrapXErrors(first);
        XCloseDisplay(untrapped);
        XCloseDisplay(second);
        XCloseDisplay(first);
    }
};

QTEST_GUILESS_MAIN(TestX11ErrorTrap)
#include "tst_x11_error_trap.moc"
