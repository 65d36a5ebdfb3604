#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

struct _XDisplay;

namespace lumo::test {

// Where the pointer is on the default screen of an open display connection.
[[nodiscard]] QPoint pointerPosition(_XDisplay *display);

// The test's own X client: a plain window that records the pointer buttons and keys the display
// delivers to it, for checking that injected input lands where it should. Xlib stays out of the
// header so that its macros don't collide with Qt's names.
class XWitness final {
public:
    struct PointerPress {
        unsigned int button = 0;
        QPoint root; // where the pointer was on the screen
    };

    // Opens `displayName` (DISPLAY when empty) and maps the window raised at `geometry`.
    explicit XWitness(const QString &displayName = {}, QRect geometry = QRect(0, 0, 300, 200));
    ~XWitness();
    XWitness(const XWitness &) = delete;
    XWitness &operator=(const XWitness &) = delete;

    [[nodiscard]] bool isOpen() const { return m_display != nullptr; }
    [[nodiscard]] QRect geometry() const { return m_geometry; }

    // On top of every other window, and the keyboard focus.
    void raise();
    void focus();

    [[nodiscard]] QPoint pointer() const;
    [[nodiscard]] QSize screenSize() const;

    // What arrived since the last take, in arrival order.
    [[nodiscard]] QList<unsigned long> takeKeyPresses(); // keysyms, unshifted
    [[nodiscard]] QList<PointerPress> takePointerPresses();

private:
    void drain();

    _XDisplay *m_display = nullptr;
    unsigned long m_window = 0;
    QRect m_geometry;
    QList<unsigned long> m_keyPresses;
    QList<PointerPress> m_pointerPresses;
};

} // namespace lumo::test
