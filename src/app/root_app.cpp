#include "app/root_app.h"

#include "app/animated_switcher.h"
#include "app/main_shell.h"
#include "app/splash_screen.h"
#include "app/window_frame.h"
#include "core/async.h"
#include "core/localization_service.h"
#include "core/preferences.h"
#include "portal/desktop_update_service.h"
#include "portal/update_gate.h"
#include "ui/overlay_host.h"
#include "ui/qt_translations.h"
#include "ui/theme.h"
#include "remote/workspace/detached_viewer_window.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLocale>
#include <QLoggingCategory>
#include <QTimer>
#include <QVBoxLayout>

namespace lumo {

Q_LOGGING_CATEGORY(lcRoot, "lumo.app.root")

RootApp::RootApp(std::optional<DetachedWindowLaunch> launch, ShellServices services, QWidget *parent,
                 std::chrono::milliseconds splashDuration)
    : QWidget(parent), m_launch(std::move(launch)), m_services(std::move(services)), m_theme(new ThemeController(this)),
      m_overlayHost(new OverlayHost), m_home(new AnimatedSwitcher), m_qtTranslations(new QtTranslations(this))
{
    setObjectName(QStringLiteral("rootApp"));
    setAutoFillBackground(true);
    m_home->setObjectName(QStringLiteral("homeSwitcher"));
    m_overlayHost->setContent(m_home);
    m_overlayHost->setToastService(m_services.toasts);
    if (!m_services.preferences) {
        // Start-up always passes the store it opened; a window without one opens the file itself.
        m_services.preferences = Preferences::openDefault();
        m_services.viewer.preferences = m_services.preferences;
    }
    if (!m_services.localization) {
        // Start-up always passes one; a window without it shows the built-in Turkish texts.
        m_services.localization = std::make_shared<LocalizationService>(m_services.preferences, m_services.api);
    }

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    applyPalette();
    connect(m_theme, &ThemeController::paletteChanged, this, &RootApp::applyPalette);

    const bool isDetachedWindow = m_launch.has_value();
    m_initialising = !isDetachedWindow;
    if (isDetachedWindow) {
        setLocale(QLocale(QStringLiteral("tr")));
        m_qtTranslations->setLanguage(QStringLiteral("tr"));
        layout->addWidget(m_overlayHost);
        auto *page = new DetachedViewerWindow(*m_launch, m_services.viewer);
        // The window's own title bar lies in the content area: toasts keep off its buttons.
        OverlayHost::keepToastsClearOf(page->findChild<QWidget *>(QStringLiteral("detachedTitleBar")));
        m_home->setCurrent(page);
    } else {
        // The frame and everything in it live as long as the window; only the page inside changes.
        m_frame = new WindowFrame(m_overlayHost, *m_theme, m_services.api, this);
        layout->addWidget(m_frame);
        if (m_services.updates) {
            // Once per main window, around every page and dialog; the title bar's button works
            // on every page.
            new UpdateGate(m_services.updates, m_overlayHost);
            connect(m_frame, &WindowFrame::updateCheckRequested, this,
                    [updates = m_services.updates] { spawn(updates->checkForUpdateManually()); });
        }
        m_home->setCurrent(new SplashScreen);
        m_splashTimer = new QTimer(this);
        m_splashTimer->setSingleShot(true);
        m_splashTimer->setInterval(splashDuration);
        connect(m_splashTimer, &QTimer::timeout, this, &RootApp::endSplash);
        m_splashTimer->start();
    }

    spawn(m_theme->loadThemeMode(m_services.preferences));

    if (!isDetachedWindow) {
        LocalizationService &localization = *m_services.localization;
        setLocale(QLocale(localization.currentCode()));
        m_qtTranslations->setLanguage(QtTranslations::languageInForce(localization));
        connect(&localization, &LocalizationService::changed, this, &RootApp::onLocaleChanged);
        spawn(localization.loadLocale());
    }
}

RootApp::~RootApp() = default;

MainShell *RootApp::shell() const
{
    return m_shell;
}

void RootApp::toggleThemeMode()
{
    spawn(m_theme->toggleThemeMode(m_services.preferences));
}

void RootApp::endSplash()
{
    if (!m_initialising) {
        return;
    }
    m_initialising = false;
    ++m_shellKey;
    // The only place a shell is made, so there is exactly one per window.
    m_shell = new MainShell(*m_theme, m_services);
    m_home->setCurrent(m_shell);
    if (m_frame != nullptr) {
        // One request for a manual update check, from the title bar or from the settings page.
        connect(m_shell, &MainShell::updateCheckRequested, m_frame, &WindowFrame::updateCheckRequested);
    }
    if (m_services.updates) {
        connect(m_shell, &MainShell::refreshedAfterLogin, this,
                [updates = m_services.updates] { spawn(updates->checkRequiredVersionAfterLogin()); });
    }
    qCInfo(lcRoot) << "splash ended, shell shown";
    Q_EMIT shellShown(m_shell);
}

void RootApp::onLocaleChanged()
{
    const LocalizationService &localization = *m_services.localization;
    setLocale(QLocale(localization.currentCode()));
    // Qt's own dialogs (file and folder pickers) follow the window's language.
    m_qtTranslations->setLanguage(QtTranslations::languageInForce(localization));
    // New translations may come without a new language: pages re-read their texts on
    // LanguageChange, which QWidget passes on to every child.
    QEvent languageChange(QEvent::LanguageChange);
    QCoreApplication::sendEvent(this, &languageChange);
}

void RootApp::applyPalette()
{
    setPalette(toQPalette(m_theme->palette()));
}

} // namespace lumo
