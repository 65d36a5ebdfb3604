#include "support/window_manager.h"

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

bool WindowManager::runs()
{
    Display *display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return false;
    }
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char *data = nullptr;
    XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False), 0,
                       1, False, XA_WINDOW, &type, &format, &count, &remaining, &data);
    if (data != nullptr) {
        XFree(data);
    }
    XCloseDisplay(display);
    return type == XA_WINDOW && count == 1;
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
}

} // namespace lumo::test
