#pragma once

#include <QProcess>
#include <QString>

#include <memory>

namespace lumo::test {

// Openbox on this process's X display (DISPLAY) for as long as the object lives.
class WindowManager final {
public:
    WindowManager() = default;
    ~WindowManager() { stop(); }
    WindowManager(const WindowManager &) = delete;
    WindowManager &operator=(const WindowManager &) = delete;

    // Where openbox is installed; empty when it isn't.
    [[nodiscard]] static QString executable();
    // Whether some window manager claims the display (_NET_SUPPORTING_WM_CHECK on the root window).
    [[nodiscard]] static bool runs();

    // Starts openbox; false, with errorString(), when the process didn't start. That it claims the
    // display, or manages windows yet, is the caller's to wait for.
    [[nodiscard]] bool start();
    // Openbox claims the display before it manages windows: a window mapped in between is never
    // shown. Shows a probe window again and again until the window manager shows it; false when it
    // never does. Needs a QApplication.
    [[nodiscard]] static bool waitUntilManaging();
    // Terminates it, killing it when it doesn't end.
    void stop();

    [[nodiscard]] QString errorString() const { return m_process ? m_process->errorString() : QString(); }

private:
    std::unique_ptr<QProcess> m_process;
};

} // namespace lumo::test
