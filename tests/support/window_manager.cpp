#include "support/window_manager.h"

#include "platform/system/linux/x11_error_trap.h"

#include <QStandardPaths>
#include <QTest>
#include <QWidget>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace lumo::test {

QString WindowManager::executable()
{
    return QStandardPaths::findExecutable(QStringLiteral("openbox"));
}

namespace {

// The window that `window`'s _NET_SUPPORTING_WM_CHECK names, or None.
Window supportingWmCheck(Display *display, Window window)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char *data = nullptr;
    const int status = XGetWindowProperty(display, window, XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False), 0,
                                          1, False, XA_WINDOW, &type, &format, &count, &remaining, &data);
    Window named = None;
    if (status == Success && type == XA_WINDOW && format == 32 && count == 1 && data != nullptr) {
        named = *reinterpret_cast<Window *>(data);
    }
    if (data != nullptr) {
        XFree(data);
    }
    return named;
}

} // namespace

bool WindowManager::runs()
{
    Display *display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return false;
    }
    // A window manager that ended (killed, say) leaves the root's property behind, naming a window
    // that is gone: it counts only while that child exists and names itself in turn.
    platform::trapXErrors(display);
    bool running = false;
    if (const Window child = supportingWmCheck(display, DefaultRootWindow(display)); child != None) {
        running = supportingWmCheck(display, child) == child;
    }
    XSync(display, False);
    (void)platform::takeXError(display);
    platform::untrapXErrors(display);
    XCloseDisplay(display);
    return running;
}

bool WindowManager::start()
{
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->start(executable(), {QStringLiteral("--sm-disable")});
    return m_process->waitForStarted(5000);
}

bool WindowManager::waitUntilManaging()
{
    QWidget probe;
    probe.setWindowTitle(QStringLiteral("probe"));
    probe.resize(40, 40);
    for (int attempt = 0; attempt < 20; ++attempt) {
        probe.show();
        if (QTest::qWaitForWindowExposed(&probe, 500)) {
            return true;
        }
        probe.hide();
    }
    return false;
}

void WindowManager::stop()
{
    if (!m_process) {
        return;
    }
    m_process->terminate();
    if (!m_process->waitForFinished(5000)) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
    m_process.reset();
    // Openbox leaves its check on the root window when it ends; the next test on this display
    // must not take it for a window manager that still runs.
    if (Display *display = XOpenDisplay(nullptr)) {
        if (!runs()) {
            XDeleteProperty(display, DefaultRootWindow(display),
                            XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False));
        }
        XCloseDisplay(display);
    }
}

} // namespace lumo::test
