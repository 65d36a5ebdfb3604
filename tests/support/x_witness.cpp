/*
 * Opens a separate X connection with one window and reads back the input the server sends to it.
 * Requests that change the window end in XSync, so the server has handled them by the time the
 * call returns. Both take functions go through drain(), which empties the event queue into one
 * list per kind. When the display can't be opened, the methods do nothing or return empty values.
 */
#include "support/x_witness.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <utility>

namespace lumo::test {

XWitness::XWitness(const QString &displayName, QRect geometry) : m_geometry(geometry)
{
    const QByteArray name = displayName.toLocal8Bit();
    m_display = XOpenDisplay(name.isEmpty() ? nullptr : name.constData());
    if (m_display == nullptr) {
        return;
    }
    const int screen = DefaultScreen(m_display);
    // X refuses windows of zero width or height, so both are raised to at least 1.
    m_window =
        XCreateSimpleWindow(m_display, RootWindow(m_display, screen), geometry.x(), geometry.y(),
                            static_cast<unsigned int>(qMax(1, geometry.width())),
                            static_cast<unsigned int>(qMax(1, geometry.height())), 0, 0, WhitePixel(m_display, screen));
    // Without this mask the server wouldn't report keys and buttons to this client.
    XSelectInput(m_display, m_window, KeyPressMask | ButtonPressMask | ExposureMask);
    XMapRaised(m_display, m_window);
    XSync(m_display, False);
}

XWitness::~XWitness()
{
    if (m_display != nullptr) {
        XDestroyWindow(m_display, m_window);
        XCloseDisplay(m_display);
    }
}

void XWitness::raise()
{
    if (m_display == nullptr) {
        return;
    }
    XRaiseWindow(m_display, m_window);
    XSync(m_display, False);
}

void XWitness::focus()
{
    if (m_display == nullptr) {
        return;
    }
    // X accepts the focus only for a window that is viewable.
    XSetInputFocus(m_display, m_window, RevertToParent, CurrentTime);
    XSync(m_display, False);
}

QPoint pointerPosition(_XDisplay *display)
{
    Window root = 0;
    Window child = 0;
    int rootX = 0;
    int rootY = 0;
    int winX = 0;
    int winY = 0;
    unsigned int mask = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &winX, &winY, &mask);
    return {rootX, rootY};
}

QPoint XWitness::pointer() const
{
    return m_display == nullptr ? QPoint() : pointerPosition(m_display);
}

QSize XWitness::screenSize() const
{
    if (m_display == nullptr) {
        return {};
    }
    const int screen = DefaultScreen(m_display);
    return {DisplayWidth(m_display, screen), DisplayHeight(m_display, screen)};
}

QList<unsigned long> XWitness::takeKeyPresses()
{
    drain();
    // The exchange leaves an empty list behind, so the next call returns only newer presses.
    return std::exchange(m_keyPresses, {});
}

QList<XWitness::PointerPress> XWitness::takePointerPresses()
{
    drain();
    return std::exchange(m_pointerPresses, {});
}

void XWitness::drain()
{
    if (m_display == nullptr) {
        return;
    }
    // Kept per kind, so taking one kind doesn't throw the other away.
    while (XPending(m_display) > 0) {
        // XNextEvent blocks on an empty queue, which is why XPending is asked before each read.
        // Other events, such as exposures, are read and dropped.
        XEvent event;
        XNextEvent(m_display, &event);
        if (event.type == KeyPress) {
            m_keyPresses.append(XLookupKeysym(&event.xkey, 0));
        } else if (event.type == ButtonPress) {
            // Root coordinates, so a test can compare them with the screen position it injected.
            m_pointerPresses.append({event.xbutton.button, QPoint(event.xbutton.x_root, event.xbutton.y_root)});
        }
    }
}

} // namespace lumo::test
