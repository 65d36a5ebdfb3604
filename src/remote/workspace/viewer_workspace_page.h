#pragma once

#include "core/async.h"
#include "remote/session/session_settings.h"
#include "remote/session/viewer_services.h"
#include "remote/workspace/saved_clients.h"
#include "remote/workspace/viewer_tabs.h"
#include "remote/workspace/viewer_window_bridge.h"
#include "remote/workspace/viewer_workspace.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class QHBoxLayout;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVariantAnimation;

namespace lumo {

class AdRegistry;
class SavedClientsSection;
class Preferences;
class SavedClientsStore;
class ToolbarIconButton;
class ViewerSessionView;
class ViewerTabChip;
struct NewConnectionEntry;

// The viewer side of the main window: up to 8 remote sessions as tabs. Every tab's session runs
// from its opening until its closing (or until the page is destroyed), shown or not; only the
// selected tab's view is visible. GUI thread only.
class ViewerWorkspacePage final : public QWidget {
    Q_OBJECT

public:
    // Stands in for openNewConnectionDialog (same parameters), for tests.
    using NewConnectionDialogOpener = std::function<QCoro::Task<>(
        QWidget *context, std::shared_ptr<NewConnectionEntry> entry, std::function<void()> connect)>;

    // Stands in for showConnectionSettingsDialog (same parameters), for tests.
    using ConnectionSettingsOpener = std::function<QCoro::Task<>(
        QWidget *context, QString code, SessionSettings initial, std::function<void(const SessionSettings &)> store)>;

    // The services go to every tab's session; the chips post their commands on its bus.
    // The start view's ad slots use `ads` (the window's registry).
    ViewerWorkspacePage(ViewerServices services, AdRegistry &ads, std::shared_ptr<Preferences> preferences,
                        QWidget *parent = nullptr);
    ~ViewerWorkspacePage() override;

    [[nodiscard]] const QList<ViewerTab> &tabs() const { return m_workspace->tabs(); }
    // -1 while no tab is open.
    [[nodiscard]] int selectedIndex() const { return m_workspace->selectedIndex(); }
    // What the new-connection dialog shows; kept for as long as the page lives.
    [[nodiscard]] const std::shared_ptr<NewConnectionEntry> &entry() const { return m_entry; }
    // The stored settings of a session, the defaults when none are stored.
    [[nodiscard]] SessionSettings settingsForSession(const QString &sessionId) const
    {
        return m_workspace->settingsForSession(sessionId);
    }
    [[nodiscard]] bool hasStoredSettings(const QString &sessionId) const
    {
        return m_workspace->hasStoredSettings(sessionId);
    }
    [[nodiscard]] ViewerSessionView *sessionView(const QString &sessionId) const;

    // Turns the dialog's entry into a new selected tab, or shows a warning and changes nothing.
    // True when a tab was opened.
    bool openViewerTab();
    // Does nothing for an id without a tab.
    void closeViewerTab(const QString &sessionId);
    // Clamped into the open tabs; nothing without tabs.
    void selectTab(int index);
    // Ignored for an id without a tab, so a closed session can't leave settings behind.
    void storeSessionSettings(const QString &sessionId, const SessionSettings &settings);
    void openTabSettings(const QString &sessionId);
    // "Yeni Baglanti": opens the dialog unless it is already open.
    void openNewConnection();
    void showViewerHelp();
    // A saved client's connect action: the dialog opens with its code and an empty password.
    void pickSavedClient(const SavedClient &client);
    [[nodiscard]] SavedClientsStore &savedClients() const { return *m_savedClients; }
    [[nodiscard]] SavedClientsSection *savedClientsSection() const { return m_savedSection; }

    void setNewConnectionDialogOpener(NewConnectionDialogOpener opener);
    void setConnectionSettingsOpener(ConnectionSettingsOpener opener);

    // The main window's bridge: the page takes handed-back sessions while it lives, and its tabs
    // can move into windows of their own. Without one, "Ayri Pencereye Tas" only says it failed.
    void setWindowBridge(std::shared_ptr<ViewerWindowBridge> bridge);
    // "Ayri Pencereye Tas": the session goes on in a window of its own, then the tab closes. The
    // tab stays (with an error toast) when the window can't be opened.
    void moveTabToNewWindow(const QString &sessionId);
    // A session a detached window hands back: selects its tab, or opens it as a resumed tab.
    ViewerWindowBridge::ReturnOutcome onReturnedSession(const DetachedSessionHandoff &handoff);

Q_SIGNALS:
    // The back arrow: the shell takes the page off its stack (which ends every session).
    void backRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    [[nodiscard]] QWidget *buildTopBar();
    [[nodiscard]] QWidget *buildStartView(AdRegistry &ads);
    void addSessionView(const ViewerTab &tab);
    void syncChips();
    // The chip offers what needs a connected session only while its session is connected.
    void syncChipOffers(const QString &sessionId);
    // Applies a change of tabs or selection to the header, the chips and the body.
    void rebuild();
    void startFadeIn();
    QCoro::Task<> runNewConnectionDialog();
    QCoro::Task<> runTabSettings(QString sessionId);
    QCoro::Task<> runMoveTabToNewWindow(QString sessionId);

    ViewerServices m_services;
    std::shared_ptr<NewConnectionEntry> m_entry;
    ViewerWorkspace *m_workspace = nullptr;
    QHash<QString, QPointer<ViewerSessionView>> m_views;
    QList<QPointer<ViewerTabChip>> m_chips; // in the order of m_tabs
    NewConnectionDialogOpener m_dialogOpener;
    ConnectionSettingsOpener m_settingsOpener;
    bool m_dialogOpen = false;
    bool m_firstFrameSeen = false;

    QLabel *m_title = nullptr;
    QScrollArea *m_strip = nullptr;
    QWidget *m_stripContent = nullptr;
    QHBoxLayout *m_stripLayout = nullptr;
    QWidget *m_body = nullptr;
    QStackedWidget *m_bodyStack = nullptr;
    QWidget *m_startView = nullptr;
    QStackedWidget *m_tabPages = nullptr;
    QVariantAnimation *m_fade = nullptr;
    SavedClientsStore *m_savedClients = nullptr;
    SavedClientsSection *m_savedSection = nullptr;
    Liveness m_liveness;
};

} // namespace lumo
