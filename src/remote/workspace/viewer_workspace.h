#pragma once

#include "core/async.h"
#include "remote/session/session_settings.h"
#include "remote/workspace/detached_window_launch.h"
#include "remote/workspace/viewer_tabs.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace lumo {

class ViewerWindowBridge;

// The viewer workspace without its widgets: the open tabs in order, the selection, each open tab's
// session settings, and moving a tab into a window of its own. The page builds a session view per
// tab and shows what this holds; commands report what changed so the page can follow. GUI thread
// only.
class ViewerWorkspace final : public QObject {
    Q_OBJECT

public:
    enum class ReturnedTab { selected, opened, tooManyTabs };
    enum class MoveOutcome {
        ignored, // no such tab, or it is already on its way
        failed, // no bridge, or the window didn't take the session: the tab stays
        moved, // the window runs the session: the caller closes the tab
        ownerGone, // the workspace went while the window opened
    };

    explicit ViewerWorkspace(QObject *parent = nullptr);
    ~ViewerWorkspace() override;

    [[nodiscard]] const QList<ViewerTab> &tabs() const { return m_tabs; }
    // -1 while no tab is open.
    [[nodiscard]] int selectedIndex() const { return m_selected; }
    // -1 for an id without a tab.
    [[nodiscard]] int indexOfTab(const QString &sessionId) const;
    // The stored settings of a session, the defaults when none are stored.
    [[nodiscard]] SessionSettings settingsForSession(const QString &sessionId) const;
    [[nodiscard]] bool hasStoredSettings(const QString &sessionId) const;
    [[nodiscard]] bool isMoving(const QString &sessionId) const { return m_moving.contains(sessionId); }

    // The entry's tab, appended with the default settings and selected; or why none opens.
    NewTabRefusal openTab(const QString &codeText, const QString &passwordText);
    // A session a detached window hands back: its open tab is selected, else it opens as a resumed
    // tab (selected) while there is room.
    ReturnedTab takeReturnedSession(const DetachedSessionHandoff &handoff);
    // False for an id without a tab. Its settings go with it.
    bool closeTab(const QString &sessionId);
    // Clamped into the open tabs; false when the selection stayed.
    bool selectTab(int index);
    // False (and nothing stored) for an id without a tab, so a closed session can't leave settings behind.
    bool storeSettings(const QString &sessionId, const SessionSettings &settings);

    // Without a bridge every move fails.
    void setWindowBridge(std::shared_ptr<ViewerWindowBridge> bridge) { m_bridge = std::move(bridge); }
    // Starts a window for the tab's session and waits until it took the session. `latestResumeToken`
    // is the host's newest approval (empty for none): the window resumes with it, without a consent
    // prompt. The tab stays open whatever the outcome.
    QCoro::Task<MoveOutcome> moveTabToWindow(QString sessionId, QString latestResumeToken);

private:
    QList<ViewerTab> m_tabs;
    int m_selected = -1;
    QHash<QString, SessionSettings> m_settingsBySession;
    QSet<QString> m_moving; // tabs on their way into a window
    std::shared_ptr<ViewerWindowBridge> m_bridge;
    Liveness m_liveness;
};

} // namespace lumo
