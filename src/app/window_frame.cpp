#include "app/window_frame.h"

#include "app/app_style.h"
#include "app/resize_edges.h"
#include "app/title_bar.h"
#include "core/async.h"
#include "ui/bool_notifier.h"
#include "ui/theme.h"
#include "portal/legal_footer.h"
#include "ui/overlay_host.h"

#include <QLoggingCategory>
#include <QPainter>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>

namespace lumo {

Q_LOGGING_CATEGORY(lcFrame, "lumo.app.frame")

namespace {

constexpr int kShadowHeight = 6;

// The title bar's soft shadow, laid over the top of the content; it takes no input.
class TitleBarShadow final : public QWidget {
public:
    explicit TitleBarShadow(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QLinearGradient shade(0, 0, 0, height());
        shade.setColorAt(0, appStyle().titleBarShadow);
        shade.setColorAt(1, withAlpha(appStyle().titleBarShadow, 0));
        painter.fillRect(rect(), shade);
    }
};

} // namespace

WindowFrame::WindowFrame(QWidget *child, ThemeController &theme, std::shared_ptr<ApiClient> api, QWidget *parent)
    : QWidget(parent), m_titleBar(new TitleBar(this)), m_child(child != nullptr ? child : new QWidget),
      m_footer(new LegalFooter(theme, this)), m_footerVisible(footerVisibleNotifier().value()), m_api(std::move(api)),
      m_legalDocuments(defaultLegalDocuments())
{
    setObjectName(QStringLiteral("windowFrame"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_titleBar);
    // The content and the footer sit inside the side and bottom resize bands, not under them.
    m_body = new QVBoxLayout;
    m_body->setSpacing(0);
    m_body->addWidget(m_child, 1);
    m_body->addWidget(m_footer);
    column->addLayout(m_body, 1);
    m_footer->setDocuments(m_legalDocuments);
    m_footer->setVisible(m_footerVisible);
    // The footer lies outside the content area: a dialog's barrier doesn't reach it.
    if (auto *host = qobject_cast<OverlayHost *>(m_child)) {
        host->addInertWhileModal(m_footer);
    }

    m_titleShadow = new TitleBarShadow(this);
    m_resizeEdges = new ResizeEdges(this);
    m_body->setContentsMargins(m_resizeEdges->sideMargins());

    connect(m_titleBar, &TitleBar::minimizeClicked, this, &WindowFrame::toggleMinimize);
    connect(m_titleBar, &TitleBar::maximizeClicked, this, &WindowFrame::maximizeWindow);
    connect(m_titleBar, &TitleBar::restoreClicked, this, &WindowFrame::unmaximizeWindow);
    connect(m_titleBar, &TitleBar::closeClicked, this, &WindowFrame::closeWindow);
    connect(m_titleBar, &TitleBar::checkUpdateRequested, this, &WindowFrame::onCheckUpdatePressed);
    connect(m_titleBar, &TitleBar::dragAreaDoubleClicked, this, [this] {
        // Asks the window itself: the flag may lag behind a state change that is on its way.
        if (window()->isMaximized()) {
            unmaximizeWindow();
        } else {
            maximizeWindow();
        }
    });
    connect(&footerVisibleNotifier(), &BoolNotifier::changed, this, &WindowFrame::setFooterVisible);

    spawn(loadLegalDocuments());
}

WindowFrame::~WindowFrame()
{
    // The content goes after this body; a workspace in it raises the footer notifier as it goes,
    // which must not reach a frame that is half gone.
    disconnect(&footerVisibleNotifier(), nullptr, this, nullptr);
    if (m_watchedWindow && m_watchedWindow != this) {
        m_watchedWindow->removeEventFilter(this);
    }
}

void WindowFrame::toggleMinimize()
{
    QWidget *target = window();
    if (target->isMinimized()) {
        // Back to what it was before (normal or maximised).
        target->setWindowState(target->windowState() & ~Qt::WindowMinimized);
        target->show();
        target->activateWindow();
    } else {
        target->showMinimized();
    }
}

void WindowFrame::maximizeWindow()
{
    window()->showMaximized();
}

void WindowFrame::unmaximizeWindow()
{
    window()->showNormal();
}

void WindowFrame::closeWindow()
{
    window()->close();
}

void WindowFrame::onCheckUpdatePressed()
{
    qCInfo(lcFrame) << "manual update check requested";
    Q_EMIT updateCheckRequested();
}

void WindowFrame::readWindowState()
{
    const QWidget *target = window();
    applyWindowState(target->isMaximized(), target->isFullScreen());
}

bool WindowFrame::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_watchedWindow && event->type() == QEvent::WindowStateChange) {
        const auto *change = static_cast<QWindowStateChangeEvent *>(event);
        const Qt::WindowStates before = change->oldState();
        const Qt::WindowStates now = m_watchedWindow->windowState();
        bool maximized = m_isMaximized;
        bool fullScreen = m_isFullScreen;
        // "maximize" / "unmaximize" and "enter-full-screen" / "leave-full-screen"; anything else
        // (minimise, restore from the taskbar) leaves the flags alone.
        if (before.testFlag(Qt::WindowMaximized) != now.testFlag(Qt::WindowMaximized)) {
            maximized = now.testFlag(Qt::WindowMaximized);
        }
        if (before.testFlag(Qt::WindowFullScreen) != now.testFlag(Qt::WindowFullScreen)) {
            fullScreen = now.testFlag(Qt::WindowFullScreen);
        }
        applyWindowState(maximized, fullScreen);
    }
    return QWidget::eventFilter(watched, event);
}

void WindowFrame::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    watchWindow();
}

void WindowFrame::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_titleShadow->setGeometry(0, m_titleBar->height(), width(), kShadowHeight);
}

void WindowFrame::watchWindow()
{
    // The frame is often built before it is put into its window, so the window is known for sure
    // only once it is shown.
    QWidget *target = window();
    if (target == m_watchedWindow) {
        return;
    }
    if (m_watchedWindow && m_watchedWindow != this) {
        m_watchedWindow->removeEventFilter(this);
    }
    m_watchedWindow = target;
    target->installEventFilter(this);
    readWindowState();
}

void WindowFrame::applyWindowState(bool maximized, bool fullScreen)
{
    if (maximized == m_isMaximized && fullScreen == m_isFullScreen) {
        return;
    }
    m_isMaximized = maximized;
    m_isFullScreen = fullScreen;
    m_titleBar->setWindowMaximized(maximized);
    m_titleBar->setWindowFullScreen(fullScreen);
    m_resizeEdges->setActive(!maximized && !fullScreen);
    m_body->setContentsMargins(m_resizeEdges->sideMargins());
    qCDebug(lcFrame) << "window maximised" << maximized << "full screen" << fullScreen;
    Q_EMIT windowStateFlagsChanged();
}

void WindowFrame::setFooterVisible(bool visible)
{
    m_footerVisible = visible;
    m_footer->setVisible(visible);
}

QCoro::Task<> WindowFrame::loadLegalDocuments()
{
    if (m_legalLoading) {
        co_return;
    }
    m_legalLoading = true;
    const auto alive = m_liveness.token();
    std::optional<LegalDocuments> documents = co_await fetchLegalDocuments(m_api);
    if (!alive) {
        co_return;
    }
    m_legalLoading = false;
    if (documents) {
        m_legalDocuments = std::move(*documents);
        m_footer->setDocuments(m_legalDocuments);
    }
}

} // namespace lumo
