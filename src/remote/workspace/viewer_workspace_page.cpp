/*
 * Shows the workspace model as widgets: a bar of chips, a stack of session views and a start view
 * for when no tab is open. User actions and returned sessions change m_workspace first; then views
 * are added or removed, and rebuild() brings the chips, the selection and the visible page in line
 * with the model. A new tab's view must exist before rebuild(), which looks it up by session id.
 * Dialogs and window moves run as coroutines that can outlast the page, so their callbacks and
 * continuations check a liveness token before touching it.
 */
#include "remote/workspace/viewer_workspace_page.h"

#include "ui/ad_slot.h"
#include "ui/animation_curves.h"
#include "core/async.h"
#include "ui/bool_notifier.h"
#include "ui/overlay_host.h"
#include "ui/theme.h"
#include "ui/toast_service.h"
#include "remote/session/remote_session_api.h"
#include "remote/session/session_code_format.h"
#include "remote/session/viewer_session.h"
#include "remote/session/viewer_command_bus.h"
#include "remote/viewer/viewer_session_view.h"
#include "remote/workspace/connection_settings_dialog.h"
#include "remote/workspace/new_connection_dialog.h"
#include "remote/workspace/saved_clients_section.h"
#include "remote/workspace/saved_clients_store.h"
#include "remote/workspace/toolbar_icon_button.h"
#include "remote/workspace/viewer_help_dialog.h"
#include "remote/workspace/viewer_tab_chip.h"
#include "remote/workspace/workspace_style.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>

namespace lumo {

namespace {

constexpr int kFadeMs = 500;

// The chips scroll sideways; a plain wheel turns into horizontal scrolling since there is nothing
// to scroll vertically.
class TabStripArea final : public QScrollArea {
public:
    explicit TabStripArea(QWidget *parent) : QScrollArea(parent)
    {
        setFocusPolicy(Qt::NoFocus); // a frame, not a Tab stop
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWidgetResizable(true);
        setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    }

protected:
    void wheelEvent(QWheelEvent *event) override
    {
        const QPoint delta = event->angleDelta();
        // A real sideways delta wins over the vertical one. One usual wheel notch is 120 units, so
        // a notch down (-120) moves the bar by 60 to the right; the scroll bar clamps at its ends.
        const int step = delta.x() != 0 ? delta.x() : delta.y();
        QScrollBar *bar = horizontalScrollBar();
        bar->setValue(bar->value() - step / 2);
        // Accepted even at either end of the strip, so the wheel doesn't go on to scroll something
        // behind it.
        event->accept();
    }
};

} // namespace

ViewerWorkspacePage::ViewerWorkspacePage(ViewerServices services, AdRegistry &ads,
                                         std::shared_ptr<Preferences> preferences, QWidget *parent)
    : QWidget(parent), m_services(std::move(services)), m_entry(std::make_shared<NewConnectionEntry>()),
      m_workspace(new ViewerWorkspace(this))
{
    setObjectName(QStringLiteral("viewerWorkspacePage"));
    // The footer stays hidden for as long as the page exists; the destructor brings it back.
    footerVisibleNotifier().setValue(false);

    // The dialogs are reached through replaceable functions, and these are the defaults. They take
    // what they need as arguments and capture nothing, so they hold no pointer to the page.
    m_dialogOpener = [](QWidget *context, std::shared_ptr<NewConnectionEntry> entry,
                        std::function<void()> connect) -> QCoro::Task<> {
        co_await openNewConnectionDialog(context, std::move(entry), std::move(connect));
    };
    m_settingsOpener = [](QWidget *context, QString code, SessionSettings initial,
                          std::function<void(const SessionSettings &)> store) -> QCoro::Task<> {
        co_await showConnectionSettingsDialog(context, std::move(code), std::move(initial), std::move(store));
    };

    // Must exist before buildStartView(), which passes the store by reference to the saved clients
    // section.
    m_savedClients = new SavedClientsStore(std::move(preferences), this);

    m_body = new QWidget(this);
    m_bodyStack = new QStackedWidget(m_body);
    m_startView = buildStartView(ads);
    m_tabPages = new QStackedWidget;
    m_tabPages->setObjectName(QStringLiteral("viewerTabPages"));
    m_bodyStack->addWidget(m_startView);
    m_bodyStack->addWidget(m_tabPages);
    auto *bodyLayout = new QVBoxLayout(m_body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->addWidget(m_bodyStack);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildTopBar());
    layout->addWidget(m_body, 1);

    // Needs the title and the strip from buildTopBar() as well as both stacks, so it can't run
    // before the layout is built.
    rebuild();
    startFadeIn();
    spawn(m_savedClients->load());
}

ViewerWorkspacePage::~ViewerWorkspacePage()
{
    footerVisibleNotifier().setValue(true);
}

ViewerSessionView *ViewerWorkspacePage::sessionView(const QString &sessionId) const
{
    // An id without a view gives a null pointer, and so does a view that has been deleted, so
    // callers test the result.
    return m_views.value(sessionId).data();
}

bool ViewerWorkspacePage::openViewerTab()
{
    // On a refusal the entry keeps its text, so the user can correct it and try again without
    // typing everything anew.
    switch (m_workspace->openTab(m_entry->codeText, m_entry->password)) {
    case NewTabRefusal::missingCodeOrPassword:
        showToast(this, QStringLiteral("Kod ve sifre giriniz!"), ToastType::warning);
        return false;
    case NewTabRefusal::tooManyTabs:
        showToast(this, QStringLiteral("En fazla 8 eszamanli baglanti."), ToastType::warning);
        return false;
    case NewTabRefusal::none:
        break;
    }

    // openTab() appends, so the new tab is the last one.
    const ViewerTab tab = m_workspace->tabs().last();
    addSessionView(tab);
    rebuild();

    // Only the password is cleared; the code stays in the entry, which the dialog shares.
    m_entry->password.clear();
    showToast(this, QStringLiteral("Baglanti aciliyor..."), ToastType::info);
    spawn(m_savedClients->record(tab.code));
    return true;
}

void ViewerWorkspacePage::pickSavedClient(const SavedClient &client)
{
    m_entry->codeText = formatSessionCode(client.code);
    // A password typed for another code must not be carried over to the picked client.
    m_entry->password.clear();
    openNewConnection();
    showToast(this, QStringLiteral("Sifre giriniz."), ToastType::warning);
}

void ViewerWorkspacePage::addSessionView(const ViewerTab &tab)
{
    ViewerSessionParams params;
    params.id = tab.id;
    params.code = tab.code;
    params.password = tab.password;
    params.resumed = tab.resumed;
    params.resumeToken = tab.resumeToken;
    // Read from the model, so the tab must already be in the workspace with its settings. Both
    // openTab() and takeReturnedSession() see to that.
    params.settings = settingsForSession(tab.id);
    // The view calls this from its own button: close after that click has finished.
    params.onClose = [this, alive = m_liveness.token(), id = tab.id] {
        if (!alive) {
            return;
        }
        // The token is checked now and again when the queued call runs, as the page may go in
        // between. The id is captured by value because the view it came from may be gone too.
        QMetaObject::invokeMethod(
            this,
            [this, alive, id] {
                if (alive) {
                    closeViewerTab(id);
                }
            },
            Qt::QueuedConnection);
    };
    auto *view = new ViewerSessionView(viewerSessionFactory(m_services), std::move(params), m_tabPages);
    // The stack owns the view; m_views is only the way to find it by session id.
    m_tabPages->addWidget(view);
    m_views.insert(tab.id, view);
    if (ViewerSession *session = view->session()) {
        // The chip's actions depend on whether the session is connected, so each state change is
        // passed on to the chip with the same id.
        connect(session, &ViewerSession::stateChanged, this, [this, id = tab.id] { syncChipOffers(id); });
    }
}

void ViewerWorkspacePage::syncChipOffers(const QString &sessionId)
{
    const ViewerSessionView *view = sessionView(sessionId);
    const ViewerSession *session = view != nullptr ? view->session() : nullptr;
    // A missing view, a missing session and a failed session all count as not connected.
    const bool connected = session != nullptr && session->connected() && !session->failed();
    for (const QPointer<ViewerTabChip> &chip : std::as_const(m_chips)) {
        if (chip && chip->sessionId() == sessionId) {
            chip->setSessionConnected(connected);
        }
    }
}

void ViewerWorkspacePage::closeViewerTab(const QString &sessionId)
{
    // The model decides first. A second close of the same id, for instance a queued one that comes
    // late, finds no tab and ends here.
    if (!m_workspace->closeTab(sessionId)) {
        return;
    }

    // Deleting the view ends its session; later, since the close may come from inside the view.
    if (const QPointer<ViewerSessionView> view = m_views.take(sessionId)) {
        m_tabPages->removeWidget(view);
        // removeWidget() neither hides nor deletes the view, and it would otherwise stay a visible
        // child until the event loop deletes it.
        view->hide();
        view->deleteLater();
    }
    rebuild();
}

void ViewerWorkspacePage::selectTab(int index)
{
    // A click on the chip that is already selected changes nothing and costs no rebuild.
    if (m_workspace->selectTab(index)) {
        rebuild();
    }
}

void ViewerWorkspacePage::storeSessionSettings(const QString &sessionId, const SessionSettings &settings)
{
    // Storing comes first and doubles as the check that the tab is open, so a session that was
    // closed while its dialog was up gets no settings.
    if (!m_workspace->storeSettings(sessionId, settings)) {
        return;
    }
    if (ViewerSessionView *view = sessionView(sessionId)) {
        view->setSettings(settings);
    }
}

void ViewerWorkspacePage::openTabSettings(const QString &sessionId)
{
    if (m_workspace->indexOfTab(sessionId) < 0) {
        return;
    }
    spawn(runTabSettings(sessionId));
}

QCoro::Task<> ViewerWorkspacePage::runTabSettings(QString sessionId)
{
    const int index = m_workspace->indexOfTab(sessionId);
    if (index < 0) {
        co_return;
    }
    const QString code = m_workspace->tabs().at(index).code;
    // The dialog starts from a copy. The tab list and the stored settings may change while it is
    // open, so no reference into them is kept over the wait.
    const SessionSettings initial = settingsForSession(sessionId);
    // The dialog may outlive the page or the tab: only a live tab takes the change.
    const std::function<void(const SessionSettings &)> store = [this, alive = m_liveness.token(),
                                                                sessionId](const SessionSettings &settings) {
        if (alive && m_workspace->indexOfTab(sessionId) >= 0) {
            storeSessionSettings(sessionId, settings);
        }
    };
    // The copy lives in this coroutine, so the callable stays intact while it runs, even if the
    // member is replaced or the page is destroyed.
    const ConnectionSettingsOpener opener = m_settingsOpener;
    co_await opener(this, code, initial, store);
}

void ViewerWorkspacePage::openNewConnection()
{
    // One dialog at a time: the start of the page, the add button and a picked client all lead
    // here, and a dialog that is already open shows the shared entry.
    if (m_dialogOpen) {
        return;
    }
    spawn(runNewConnectionDialog());
}

QCoro::Task<> ViewerWorkspacePage::runNewConnectionDialog()
{
    const auto alive = m_liveness.token();
    m_dialogOpen = true;
    // Handed to the dialog, which may call it after the page has gone; the token turns that call
    // into nothing.
    const std::function<void()> connectTab = [this, alive] {
        if (alive) {
            openViewerTab();
        }
    };
    const NewConnectionDialogOpener opener = m_dialogOpener;
    // The entry is shared, not borrowed, so the dialog's fields outlive the page if need be.
    const std::shared_ptr<NewConnectionEntry> entry = m_entry;
    // The flag must come down on an error as well, or openNewConnection() would ignore every later
    // request. The error itself is passed on.
    try {
        co_await opener(this, entry, connectTab);
    } catch (...) {
        if (alive) {
            m_dialogOpen = false;
        }
        throw;
    }
    if (alive) {
        m_dialogOpen = false;
    }
}

void ViewerWorkspacePage::setWindowBridge(std::shared_ptr<ViewerWindowBridge> bridge)
{
    // A null bridge is stored too: it makes later moves fail instead of using the previous bridge.
    m_workspace->setWindowBridge(bridge);
    if (!bridge) {
        return;
    }
    // A failed registration is tried again by the next page that opens.
    bridge->registerHandler();
    // Added even when registration failed, so returns work as soon as a later attempt succeeds. A
    // receiver whose page has gone answers noWorkspace.
    bridge->addReturnReceiver(this, [this, alive = m_liveness.token()](const DetachedSessionHandoff &handoff) {
        return alive ? onReturnedSession(handoff) : ViewerWindowBridge::ReturnOutcome::noWorkspace;
    });
}

void ViewerWorkspacePage::moveTabToNewWindow(const QString &sessionId)
{
    // A second press while the window is still opening is dropped here, without a toast.
    if (m_workspace->indexOfTab(sessionId) < 0 || m_workspace->isMoving(sessionId)) {
        return;
    }
    spawn(runMoveTabToNewWindow(sessionId));
}

QCoro::Task<> ViewerWorkspacePage::runMoveTabToNewWindow(QString sessionId)
{
    // The host's latest approval: the window resumes with it, without a consent prompt.
    QString latestResumeToken;
    if (ViewerSessionView *view = sessionView(sessionId); view != nullptr && view->session() != nullptr) {
        latestResumeToken = view->session()->resumeToken();
    }
    // The workspace is a child of this page, so both may be gone when the wait ends. The token is
    // checked before any member is used.
    const auto alive = m_liveness.token();
    const ViewerWorkspace::MoveOutcome outcome = co_await m_workspace->moveTabToWindow(sessionId, latestResumeToken);
    if (!alive) {
        // Left meanwhile: the new window runs anyway, and nothing is shown here.
        co_return;
    }
    switch (outcome) {
    case ViewerWorkspace::MoveOutcome::ignored:
    case ViewerWorkspace::MoveOutcome::ownerGone:
        break;
    case ViewerWorkspace::MoveOutcome::failed:
        showToast(this, QStringLiteral("Ayri pencere acilamadi."), ToastType::error);
        break;
    case ViewerWorkspace::MoveOutcome::moved:
        // The tab closes only now that the window has taken the session. After a failed move it is
        // still open and the user loses nothing.
        closeViewerTab(sessionId);
        showToast(this, QStringLiteral("Oturum yeni pencereye tasindi."), ToastType::info);
        break;
    }
}

ViewerWindowBridge::ReturnOutcome ViewerWorkspacePage::onReturnedSession(const DetachedSessionHandoff &handoff)
{
    // Remembered because takeReturnedSession() may move the selection. If the session's tab was
    // selected already, the screen is right and no rebuild is needed.
    const int selectedBefore = selectedIndex();
    switch (m_workspace->takeReturnedSession(handoff)) {
    case ViewerWorkspace::ReturnedTab::selected:
        if (selectedIndex() != selectedBefore) {
            rebuild();
        }
        return ViewerWindowBridge::ReturnOutcome::accepted;
    case ViewerWorkspace::ReturnedTab::tooManyTabs:
        showToast(this, QStringLiteral("Maksimum oturum acik. Ayrilan pencere geri alinamadi."), ToastType::warning);
        return ViewerWindowBridge::ReturnOutcome::tooManyTabs;
    case ViewerWorkspace::ReturnedTab::opened:
        break;
    }
    // A session opened this way sits last in the list, like a new one, but its tab carries the
    // resumed mark and the token into the view.
    addSessionView(m_workspace->tabs().last());
    rebuild();
    showToast(this, QStringLiteral("Oturum ana pencereye geri alindi."), ToastType::info);
    return ViewerWindowBridge::ReturnOutcome::accepted;
}

void ViewerWorkspacePage::showViewerHelp()
{
    if (!isVisible()) {
        return;
    }
    showViewerHelpDialog(this);
}

void ViewerWorkspacePage::setConnectionSettingsOpener(ConnectionSettingsOpener opener)
{
    // An empty function is ignored, which keeps the member callable at all times; runTabSettings()
    // calls it without a test.
    if (opener) {
        m_settingsOpener = std::move(opener);
    }
}

void ViewerWorkspacePage::setNewConnectionDialogOpener(NewConnectionDialogOpener opener)
{
    if (opener) {
        m_dialogOpener = std::move(opener);
    }
}

QWidget *ViewerWorkspacePage::buildTopBar()
{
    const WorkspaceStyle &s = workspaceStyle();
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("viewerTopBar"));
    bar->setFixedHeight(s.topBarHeight);

    auto *back = new ToolbarIconButton(ToolbarGlyph::back, QStringLiteral("Geri"), s.barIcon, s.headerIconSize, bar);
    back->setObjectName(QStringLiteral("viewerBackButton"));
    back->setOnTap([this] { Q_EMIT backRequested(); });

    m_title = new QLabel(QStringLiteral("Viewer Paneli"), bar);
    m_title->setObjectName(QStringLiteral("viewerTitle"));
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(s.titlePixelSize);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    QPalette titlePalette = m_title->palette();
    titlePalette.setColor(QPalette::WindowText, s.title);
    m_title->setPalette(titlePalette);

    m_strip = new TabStripArea(bar);
    m_strip->setObjectName(QStringLiteral("viewerTabStrip"));
    m_strip->setFixedHeight(s.headerHeight);
    m_stripContent = new QWidget;
    m_stripLayout = new QHBoxLayout(m_stripContent);
    m_stripLayout->setContentsMargins(0, 0, 0, 0);
    m_stripLayout->setSpacing(6);
    // The stretch stays the last item and keeps the chips to the left. syncChips() inserts by
    // index in front of it, so nothing may be added after it.
    m_stripLayout->addStretch(1);
    m_strip->setWidget(m_stripContent);

    auto *add = new ToolbarIconButton(ToolbarGlyph::newConnection, QStringLiteral("Yeni Baglanti"), s.accent,
                                      s.headerIconSize, bar);
    add->setObjectName(QStringLiteral("newConnectionButton"));
    add->setOnTap([this] { openNewConnection(); });
    auto *help = new ToolbarIconButton(ToolbarGlyph::help, QStringLiteral("Yardim"), s.barIcon, s.headerIconSize, bar);
    help->setObjectName(QStringLiteral("viewerHelpButton"));
    help->setOnTap([this] { showViewerHelp(); });

    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->setSpacing(8);
    layout->addWidget(back);
    // Title and strip have the same stretch, but rebuild() shows one of them at a time, so the
    // visible one gets all the spare width.
    layout->addWidget(m_title, 1);
    layout->addWidget(m_strip, 1);
    layout->addWidget(add);
    layout->addWidget(help);
    // Toasts rest below the bar, never over "+" and "?".
    OverlayHost::keepToastsClearOf(bar);
    return bar;
}

QWidget *ViewerWorkspacePage::buildStartView(AdRegistry &ads)
{
    const WorkspaceStyle &s = workspaceStyle();
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("viewerStartView"));
    scroll->setFocusPolicy(Qt::NoFocus); // a frame, not a Tab stop
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));

    auto *content = new QWidget;
    auto *column = new QWidget(content);
    // On a wide window the column stops growing here, and the stretches on both sides share the
    // rest, which centres it.
    column->setMaximumWidth(s.startViewMaxWidth);
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(16, 16, 16, 16);
    columnLayout->setSpacing(16);
    columnLayout->addWidget(new AdSlot(AdSize::leaderboard, QStringLiteral("viewer_top"), ads, column));
    columnLayout->addWidget(new AdSlot(AdSize::banner, QStringLiteral("viewer_middle"), ads, column));
    // The section keeps a reference to the store. Picking a client there fills the entry and opens
    // the connection dialog.
    m_savedSection = new SavedClientsSection(
        *m_savedClients, [this](const SavedClient &client) { pickSavedClient(client); }, column);
    columnLayout->addWidget(m_savedSection);
    columnLayout->addWidget(new AdSlot(AdSize::banner, QStringLiteral("viewer_bottom"), ads, column));
    columnLayout->addStretch(1);

    auto *centre = new QHBoxLayout(content);
    centre->setContentsMargins(0, 0, 0, 0);
    centre->addStretch(0);
    centre->addWidget(column, 1);
    centre->addStretch(0);
    // The scroll area takes ownership of the content, and with it of the column and the ad slots.
    scroll->setWidget(content);
    return scroll;
}

void ViewerWorkspacePage::syncChips()
{
    // The ids are compared as ordered lists, so a rebuild for a mere change of selection leaves
    // the chips alone. With tabs a, c and chips a, b, c, chip b is hidden and deleted later, while
    // a and c are kept and put back at positions 0 and 1.
    QStringList wanted;
    for (const ViewerTab &tab : tabs()) {
        wanted.append(tab.id);
    }
    QStringList current;
    for (const QPointer<ViewerTabChip> &chip : m_chips) {
        // A chip that has been deleted leaves an empty entry, so the lists differ and the row is
        // laid out afresh.
        current.append(chip ? chip->sessionId() : QString());
    }
    if (wanted != current) {
        QHash<QString, ViewerTabChip *> kept;
        for (const QPointer<ViewerTabChip> &chip : std::as_const(m_chips)) {
            if (!chip) {
                continue;
            }
            // Kept chips leave the layout as well, since they are all inserted again in tab order
            // below.
            m_stripLayout->removeWidget(chip);
            if (wanted.contains(chip->sessionId())) {
                kept.insert(chip->sessionId(), chip);
            } else {
                // Later: the click that closed the tab may still be running inside this chip.
                chip->hide();
                chip->deleteLater();
            }
        }
        m_chips.clear();
        for (const ViewerTab &tab : tabs()) {
            ViewerTabChip *chip = kept.value(tab.id);
            if (chip == nullptr) {
                const auto alive = m_liveness.token();
                const QString id = tab.id;
                ViewerTabChipActions actions;
                // These two actions hold the command bus itself and need no liveness check: they
                // don't touch the page. The bus may be null, and a press then does nothing.
                const std::shared_ptr<ViewerCommandBus> commands = m_services.commands;
                actions.sendFile = [commands, id] {
                    if (commands) {
                        commands->post(id, ViewerSessionCommand::sendFile);
                    }
                };
                actions.toggleRecord = [commands, id] {
                    if (commands) {
                        commands->post(id, ViewerSessionCommand::toggleRecord);
                    }
                };
                // The remaining actions call into the page, so they check the token first. They
                // carry the session id rather than an index, which would shift when another tab
                // closes.
                actions.moveToWindow = [this, alive, id] {
                    if (alive) {
                        moveTabToNewWindow(id);
                    }
                };
                actions.close = [this, alive, id] {
                    if (alive) {
                        closeViewerTab(id);
                    }
                };
                actions.settings = [this, alive, id] {
                    if (alive) {
                        openTabSettings(id);
                    }
                };
                chip = new ViewerTabChip(tab, std::move(actions), m_stripContent);
                chip->setObjectName(QStringLiteral("viewerTabChip"));
                connect(chip, &QAbstractButton::clicked, this, [this, id] {
                    // A click that lands as its tab goes selects nothing else.
                    if (const int index = m_workspace->indexOfTab(id); index >= 0) {
                        selectTab(index);
                    }
                });
            }
            // m_chips grows by one per round, so its size is the next position: 0, 1, 2 and so on,
            // in front of the trailing stretch.
            m_stripLayout->insertWidget(static_cast<int>(m_chips.size()), chip);
            // A widget added to a parent that is already visible stays hidden until it is shown.
            chip->show();
            m_chips.append(chip);
            // Comes after the append, because syncChipOffers() looks through m_chips. It gives a
            // new chip the current state of its session, which may have changed before the chip
            // existed.
            syncChipOffers(tab.id);
        }
    }
    // Runs even when the chips were left alone, because a change of selection alone also ends up
    // here.
    for (int i = 0; i < m_chips.size(); ++i) {
        if (m_chips.at(i)) {
            m_chips.at(i)->setSelected(i == selectedIndex());
        }
    }
}

void ViewerWorkspacePage::rebuild()
{
    const bool hasTabs = !tabs().isEmpty();
    // Comes before the strip is shown and before the selected chip is looked up, so both work on
    // the current set of chips.
    syncChips();

    m_title->setVisible(!hasTabs);
    m_strip->setVisible(hasTabs);
    // Without tabs the selected index is -1, so the lookup further down must not be reached.
    if (!hasTabs) {
        m_bodyStack->setCurrentWidget(m_startView);
        return;
    }
    if (ViewerSessionView *view = sessionView(tabs().at(selectedIndex()).id)) {
        m_tabPages->setCurrentWidget(view);
    }
    m_bodyStack->setCurrentWidget(m_tabPages);

    // Once the strip has laid the chips out.
    const QPointer<ViewerTabChip> chip = m_chips.value(selectedIndex());
    // The chip may be deleted before the timer fires, hence the guarded pointer. The page as
    // context cancels the call when the page goes.
    QTimer::singleShot(0, this, [this, chip] {
        if (chip) {
            m_strip->ensureWidgetVisible(chip, 0, 0);
        }
    });
}

void ViewerWorkspacePage::startFadeIn()
{
    auto *effect = new QGraphicsOpacityEffect(m_body);
    // Starts transparent, so the body isn't painted at full strength before the animation's first
    // step.
    effect->setOpacity(0);
    m_body->setGraphicsEffect(effect);
    m_fade = new QVariantAnimation(this);
    m_fade->setDuration(kFadeMs);
    m_fade->setEasingCurve(curves::easeOut());
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
    // The effect is the context object: removing it from the body deletes it, and the connection
    // that writes to it ends with it.
    connect(m_fade, &QVariantAnimation::valueChanged, effect,
            [effect](const QVariant &value) { effect->setOpacity(value.toReal()); });
    // The effect would keep rendering the sessions' video through an offscreen pass.
    connect(m_fade, &QVariantAnimation::finished, this, [this] { m_body->setGraphicsEffect(nullptr); });
    m_fade->start();
}

void ViewerWorkspacePage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Always the dark scaffold colour, whatever theme the rest of the application uses.
    painter.fillRect(rect(), paletteFor(ThemeMode::dark).scaffold);
    if (!m_firstFrameSeen) {
        // Set before the timer is started, so further paints in the meantime don't schedule a
        // second dialog.
        m_firstFrameSeen = true;
        // The only time the dialog opens by itself.
        QTimer::singleShot(0, this, [this] {
            // Asked again when the timer fires: by then the page may be hidden, or a returned
            // session may have opened a tab, and the dialog would only be in the way.
            if (isVisible() && tabs().isEmpty()) {
                openNewConnection();
            }
        });
    }
}

} // namespace lumo
