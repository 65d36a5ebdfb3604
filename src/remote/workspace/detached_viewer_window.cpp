/*
 * Runs one remote session in a window of its own and hands it back to the main window over a
 * bridge. While the main window is there, the return button, the disconnect button and the
 * desktop's close all lead to runBackToMainWindow(), which waits for the answer and then closes
 * this window or leaves the session running. m_returned blocks a second hand-back, m_endRequested
 * turns a refusal into the end of the session, and m_closeAllowed lets a close event pass the
 * filter. If the main window goes away, the session ends and a message takes the view's place.
 */
#include "remote/workspace/detached_viewer_window.h"

#include "core/async.h"
#include "remote/session/session_code_format.h"
#include "remote/session/viewer_session.h"
#include "remote/viewer/viewer_session_view.h"
#include "remote/workspace/toolbar_icon_button.h"
#include "remote/workspace/workspace_style.h"
#include "ui/theme.h"
#include "ui/toast_service.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace lumo {

Q_LOGGING_CATEGORY(lcDetached, "lumo.remote.detached")

namespace {

constexpr qreal kTitleIconSize = 16;
constexpr qreal kDeviceIconSize = 18;

const QString kNoWorkspaceText =
    QStringLiteral("Ana pencerede Viewer paneli acik degil. Oturum bu pencerede devam ediyor.");
// The 8 is plain text, not computed from a limit, so a change of the tab limit has to be made here
// too.
const QString kTooManyTabsText =
    QStringLiteral("Ana pencerede en fazla 8 oturum acik. Oturum bu pencerede devam ediyor.");
const QString kRefusedText = QStringLiteral("Oturum ana pencereye geri alinamadi.");
const QString kMainWindowGoneText = QStringLiteral("Ana pencere kapandi. Bu penceredeki oturum sonlandirildi.");

// Drags move the window, a double click maximises or restores it.
class DetachedTitleBar final : public QWidget {
public:
    // The callback is called without a check on a double click, so it must not be empty.
    DetachedTitleBar(std::function<void()> toggleMaximized, QWidget *parent)
        : QWidget(parent), m_toggleMaximized(std::move(toggleMaximized))
    {
        setObjectName(QStringLiteral("detachedTitleBar"));
        setFixedHeight(DetachedViewerWindow::kTitleBarHeight);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton) {
            // The window system carries out the move from here on. The handle is null as long as
            // the top-level window has no native window, and then the press is just swallowed.
            if (QWindow *handle = window()->windowHandle()) {
                handle->startSystemMove();
            }
            event->accept();
            return;
        }
        QWidget::mousePressEvent(event);
    }
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton) {
            m_toggleMaximized();
            event->accept();
            return;
        }
        QWidget::mouseDoubleClickEvent(event);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), paletteFor(ThemeMode::dark).surface);
        painter.setPen(workspaceStyle().chipBorder);
        painter.drawLine(rect().bottomLeft(), rect().bottomRight());
    }

private:
    std::function<void()> m_toggleMaximized;
};

// The device icon at the bar's start: painted, not a button.
class DeviceIcon final : public QWidget {
public:
    explicit DeviceIcon(QWidget *parent) : QWidget(parent)
    {
        // 18 + 4 = 22 pixels square; paintEvent() takes 2 off each side, which leaves the glyph
        // its 18.
        setFixedSize(static_cast<int>(kDeviceIconSize) + 4, static_cast<int>(kDeviceIconSize) + 4);
        // Presses on the icon fall through to the bar, so the window can be dragged by it as well.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        paintToolbarGlyph(painter, ToolbarGlyph::device, QRectF(rect()).adjusted(2, 2, -2, -2),
                          workspaceStyle().tabAccent);
    }
};

} // namespace

// The arguments are moved into the members first, so the body must read m_launch and m_services;
// the parameters are already emptied.
DetachedViewerWindow::DetachedViewerWindow(DetachedWindowLaunch launch, ViewerServices services, QWidget *parent)
    : QWidget(parent), m_launch(std::move(launch)), m_services(std::move(services))
{
    setObjectName(QStringLiteral("detachedViewerPage"));

    ViewerSessionParams params;
    params.id = m_launch.session.id;
    params.code = m_launch.session.code;
    params.password = m_launch.session.password;
    params.resumed = true;
    params.resumeToken = m_launch.session.resumeToken;
    // The error face's close: after that click has finished.
    params.onClose = [this, alive = m_liveness.token()] {
        if (!alive) {
            return;
        }
        // disconnectAndClose() may hide the view and schedule its deletion, and this callback
        // comes from inside that view. The window may also go before the timer fires, hence the
        // second check.
        QTimer::singleShot(0, this, [this, alive] {
            if (alive) {
                disconnectAndClose();
            }
        });
    };
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildTitleBar());
    // Without the session service there is nothing to run (the workspace doesn't open either).
    if (m_services.sessionApi) {
        // Created only with a session service and dropped again when the session ends, so the
        // other methods test m_view before they use it.
        m_view = new ViewerSessionView(viewerSessionFactory(m_services), std::move(params), this);
        m_view->setObjectName(QStringLiteral("detached-") + m_launch.session.id);
        layout->addWidget(m_view, 1);
    } else {
        qCWarning(lcDetached) << "no session service; the detached window can't run its session";
        // Takes up the view's space, so the title bar stays at the top.
        layout->addStretch(1);
    }

    if (m_launch.bridge) {
        connect(m_launch.bridge.get(), &ViewerWindowBridgeClient::mainWindowGone, this,
                &DetachedViewerWindow::onMainWindowGone);
    }
}

DetachedViewerWindow::~DetachedViewerWindow()
{
    // Discarded without a hand-back (the application quit some other way): the session still goes
    // back, without waiting for the answer.
    if (!m_returned && m_launch.bridge) {
        m_launch.bridge->returnSessionWithoutWaiting(currentHandoff());
    }
}

ViewerSessionView *DetachedViewerWindow::sessionView() const
{
    return m_view;
}

QWidget *DetachedViewerWindow::buildTitleBar()
{
    const WorkspaceStyle &s = workspaceStyle();
    auto *bar = new DetachedTitleBar([this] { toggleWindowMaximized(); }, this);

    auto *title = new QLabel(QStringLiteral("Viewer ") + formatSessionCode(m_launch.session.code), bar);
    title->setObjectName(QStringLiteral("detachedTitle"));
    // As with the icon, presses on the title must reach the bar, or the window couldn't be dragged
    // by its text.
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont font = title->font();
    font.setPixelSize(13);
    font.setBold(true);
    title->setFont(font);
    QPalette titlePalette = title->palette();
    titlePalette.setColor(QPalette::WindowText, s.title);
    title->setPalette(titlePalette);

    // One row per button, in order from left to right. The actions capture this window, which owns
    // the bar and its buttons and so outlives them.
    struct ButtonSetup {
        ToolbarGlyph glyph;
        QString tooltip;
        QColor color;
        const char *name;
        std::function<void()> action;
    };
    const ButtonSetup setups[] = {
        {ToolbarGlyph::sendFile, QStringLiteral("Dosya Gonder"), s.tabAccent, "detachedSendFileButton",
         [this] { postCommand(ViewerSessionCommand::sendFile); }},
        {ToolbarGlyph::record, QStringLiteral("Kaydi Baslat / Durdur"), s.recordAction, "detachedRecordButton",
         [this] { postCommand(ViewerSessionCommand::toggleRecord); }},
        {ToolbarGlyph::attach, QStringLiteral("Ana pencereye geri al"), s.barIcon, "detachedReturnButton",
         [this] { backToMainWindow(); }},
        {ToolbarGlyph::closeTab, QStringLiteral("Baglantiyi kes"), s.barIcon, "detachedDisconnectButton",
         [this] { disconnectAndClose(); }},
    };

    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(10, 0, 8, 0);
    layout->setSpacing(6);
    layout->addWidget(new DeviceIcon(bar));
    // The stretch gives the title the spare width and pushes the buttons to the far end.
    layout->addWidget(title, 1);
    for (const ButtonSetup &setup : setups) {
        auto *button = new ToolbarIconButton(setup.glyph, setup.tooltip, setup.color, kTitleIconSize, bar);
        button->setObjectName(QString::fromLatin1(setup.name));
        button->setOnTap(setup.action);
        layout->addWidget(button);
    }
    return bar;
}

// Commands go through the shared channel under the session's id rather than straight to the view.
// Once the view is gone, a click on these buttons does nothing.
void DetachedViewerWindow::postCommand(ViewerSessionCommand command)
{
    if (m_services.commands && m_view) {
        m_services.commands->post(m_launch.session.id, command);
    }
}

// Falls back to the token from the launch while the running session has none yet. It needs the
// live view for the newest token, so it must be called before closeWindow() drops the view.
DetachedSessionHandoff DetachedViewerWindow::currentHandoff() const
{
    DetachedSessionHandoff handoff = m_launch.session;
    // The host hands out a new token with every approval: the latest one resumes.
    if (m_view && m_view->session() != nullptr && !m_view->session()->resumeToken().isEmpty()) {
        handoff.resumeToken = m_view->session()->resumeToken();
    }
    return handoff;
}

// Leaves m_endRequested alone: if the main window declines, the session goes on here, unlike after
// disconnectAndClose().
void DetachedViewerWindow::backToMainWindow()
{
    if (m_returned) {
        return;
    }
    spawn(runBackToMainWindow());
}

void DetachedViewerWindow::disconnectAndClose()
{
    // Set before the checks below, so that it counts for a hand-back already under way. If the
    // user clicks return and then closes the window before a refusal arrives, that refusal ends
    // the session instead of keeping the window open.
    m_endRequested = true;
    if (m_ended != nullptr) {
        // The main window went: nothing to hand back to.
        closeWindow();
        return;
    }
    if (m_returned) {
        // A hand-back is under way: its answer closes the window, taken or not.
        return;
    }
    spawn(runBackToMainWindow());
}

QCoro::Task<> DetachedViewerWindow::runBackToMainWindow()
{
    if (m_returned) {
        co_return;
    }
    // Before the await: a second click meanwhile does nothing.
    m_returned = true;
    // A copy of its own keeps the bridge alive across the await, even if this window and its
    // m_launch are destroyed meanwhile.
    const std::shared_ptr<ViewerWindowBridgeClient> bridge = m_launch.bridge;
    // With no one to take the session, it ends with the window. m_returned stays set, so the
    // destructor doesn't try to send it either.
    if (!bridge || !bridge->isConnected()) {
        closeWindow();
        co_return;
    }
    // Taken before the await, because the window may be deleted while it waits; after it, no
    // member may be touched until the token has been checked.
    const auto alive = m_liveness.token();
    const DetachedSessionHandoff handoff = currentHandoff();
    const ReturnAnswer answer = co_await bridge->returnSession(handoff);
    if (!alive) {
        co_return;
    }
    Q_EMIT returnAnswered(answer);
    // Read after the await, so a close requested while waiting counts too. It comes before the
    // switch so that no toast appears in a window about to close.
    if (answer != ReturnAnswer::accepted && m_endRequested) {
        // Disconnecting or closing ends the session here when the main window can't take it.
        qCInfo(lcDetached) << "the main window did not take the session: it ends with this window";
        closeWindow();
        co_return;
    }
    switch (answer) {
    case ReturnAnswer::accepted:
        qCInfo(lcDetached) << "session handed back to the main window";
        closeWindow();
        co_return;
    // Leaving early here keeps m_returned set, so no new attempt starts before onMainWindowGone()
    // has run. With the bridge still connected, it is handled like a refusal.
    case ReturnAnswer::unreachable:
        // The bridge went meanwhile: onMainWindowGone() ends the session and says so.
        if (!bridge->isConnected()) {
            co_return;
        }
        showToast(this, kRefusedText, ToastType::error);
        break;
    case ReturnAnswer::noWorkspace:
        showToast(this, kNoWorkspaceText, ToastType::warning);
        break;
    case ReturnAnswer::tooManyTabs:
        showToast(this, kTooManyTabsText, ToastType::warning);
        break;
    case ReturnAnswer::refused:
        showToast(this, kRefusedText, ToastType::error);
        break;
    }
    // Nothing went back: the session stays here and the user may try again.
    m_returned = false;
}

void DetachedViewerWindow::onMainWindowGone()
{
    // m_ended doubles as the flag for having been here, so a repeated signal doesn't build a
    // second message.
    if (m_ended != nullptr) {
        return;
    }
    qCWarning(lcDetached) << "the main window went away: ending this window's session";
    // Nothing can go back any more; closing the window is just closing it.
    m_returned = true;
    // From here on the event filter lets the desktop's close through instead of starting a
    // hand-back.
    m_closeAllowed = true;
    if (m_view) {
        // Deleting the view disposes its session: the connection and the socket close.
        m_view->hide();
        m_view->deleteLater();
        // Cleared at once, although the view itself lives until the event loop deletes it, so
        // nothing uses it in between.
        m_view = nullptr;
    }
    m_ended = new QWidget(this);
    m_ended->setObjectName(QStringLiteral("detachedEndedView"));
    auto *text = new QLabel(kMainWindowGoneText, m_ended);
    text->setObjectName(QStringLiteral("detachedEndedText"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    QPalette textPalette = text->palette();
    textPalette.setColor(QPalette::WindowText, workspaceStyle().title);
    text->setPalette(textPalette);
    auto *close = new QPushButton(QStringLiteral("Pencereyi Kapat"), m_ended);
    close->setObjectName(QStringLiteral("detachedEndedClose"));
    connect(close, &QPushButton::clicked, this, &DetachedViewerWindow::closeWindow);
    auto *column = new QVBoxLayout(m_ended);
    column->addStretch(1);
    column->addWidget(text);
    column->addWidget(close, 0, Qt::AlignHCenter);
    column->addStretch(1);
    // The cast relies on the constructor having installed a QVBoxLayout. The stretch of 1 gives
    // the message the room the view had.
    static_cast<QVBoxLayout *>(layout())->addWidget(m_ended, 1);
    showToast(this, kMainWindowGoneText, ToastType::warning);
}

void DetachedViewerWindow::closeWindow()
{
    // Must be set before close() below: that call sends a Close event through eventFilter(), which
    // would otherwise swallow it and call disconnectAndClose() again.
    m_closeAllowed = true;
    if (m_view) {
        // The session ends now, not whenever the process gets round to it: the main window's tab
        // takes over the host's connection.
        m_view->hide();
        m_view->deleteLater();
        m_view = nullptr;
    }
    // The page can sit inside another top-level window, and then that window has to close, not
    // just the page.
    if (QWidget *top = window(); top != this) {
        top->close();
    } else {
        close();
    }
}

void DetachedViewerWindow::toggleWindowMaximized()
{
    QWidget *top = window();
    if (top->isMaximized()) {
        top->showNormal();
    } else {
        top->showMaximized();
    }
}

// The surrounding window is looked up here rather than in the constructor, because the page may be
// placed into it only afterwards.
void DetachedViewerWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    QWidget *top = window();
    // Set on the first show only, so showing the page again doesn't overwrite a title changed
    // since.
    if (!m_titleSet) {
        m_titleSet = true;
        top->setWindowTitle(QStringLiteral("Lumo Viewer \u2014 ") + formatSessionCode(m_launch.session.code));
    }
    // If the page is shown in a different window than before, the filter moves along; left on the
    // old one, it would keep receiving that window's events.
    if (m_watchedWindow != top) {
        if (m_watchedWindow) {
            m_watchedWindow->removeEventFilter(this);
        }
        m_watchedWindow = top;
        if (top != this) {
            top->installEventFilter(this);
        }
    }
}

bool DetachedViewerWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Closing the window (the desktop's close, Alt+F4) hands the session back first; the window
    // closes once the main window answered.
    if (watched == m_watchedWindow && event->type() == QEvent::Close && !m_closeAllowed) {
        // Ignoring the event refuses the close, and returning true keeps it from the window's own
        // handler. When closeWindow() later closes the window, m_closeAllowed is set and the
        // second Close event passes.
        event->ignore();
        disconnectAndClose();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void DetachedViewerWindow::paintEvent(QPaintEvent *)
{
    // Fills the whole page, so the area below the title bar has a background even when no session
    // view covers it.
    QPainter painter(this);
    painter.fillRect(rect(), paletteFor(ThemeMode::dark).scaffold);
}

} // namespace lumo
