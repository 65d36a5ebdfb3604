#pragma once

#include "app/main_shell.h"
#include "remote/workspace/detached_window_launch.h"

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <optional>

class QTimer;

namespace lumo {

class AnimatedSwitcher;
class OverlayHost;
class QtTranslations;
class ThemeController;
class WindowFrame;

// The top view of every window, run as the window's content once start-up succeeded. It owns the
// window's theme and locale and its one home view. The main window (no launch) shows the splash
// for 3 s and then the main shell, all inside the window frame; a detached viewer window (with a
// launch) shows its viewer page at once, without frame, splash or language loading. The shell
// gets the services the root app was made with; the main window loads and follows their
// localization.
class RootApp final : public QWidget {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kSplashDuration{3000};

    // Tests pass a short `splashDuration` so the shell comes at once.
    explicit RootApp(std::optional<DetachedWindowLaunch> launch, ShellServices services = {}, QWidget *parent = nullptr,
                     std::chrono::milliseconds splashDuration = kSplashDuration);
    ~RootApp() override;

    [[nodiscard]] const std::optional<DetachedWindowLaunch> &launch() const { return m_launch; }
    [[nodiscard]] ThemeController &theme() const { return *m_theme; }
    [[nodiscard]] bool isInitialising() const { return m_initialising; }
    // 0 until the splash ends, then 1 for the life of the window.
    [[nodiscard]] int shellKey() const { return m_shellKey; }

    // The switcher holding the page shown now (splash, shell or detached viewer page).
    [[nodiscard]] AnimatedSwitcher *home() const { return m_home; }
    // Qt's own texts (file dialogs) in the window's language.
    [[nodiscard]] QtTranslations &qtTranslations() const { return *m_qtTranslations; }
    // Where toasts and dialogs of this window go.
    [[nodiscard]] OverlayHost *overlayHost() const { return m_overlayHost; }
    // nullptr in a detached viewer window.
    [[nodiscard]] WindowFrame *frame() const { return m_frame; }
    // nullptr until the splash has ended.
    [[nodiscard]] MainShell *shell() const;

    // Flips between dark and light at once and stores the choice.
    void toggleThemeMode();

Q_SIGNALS:
    void shellShown(lumo::MainShell *shell);

private:
    void endSplash();
    void onLocaleChanged();
    void applyPalette();

    std::optional<DetachedWindowLaunch> m_launch;
    ShellServices m_services;
    ThemeController *m_theme = nullptr;
    OverlayHost *m_overlayHost = nullptr;
    AnimatedSwitcher *m_home = nullptr;
    QtTranslations *m_qtTranslations = nullptr;
    WindowFrame *m_frame = nullptr;
    QTimer *m_splashTimer = nullptr;
    QPointer<MainShell> m_shell;
    bool m_initialising = false;
    int m_shellKey = 0;
};

} // namespace lumo
