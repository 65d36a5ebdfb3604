/*
 * Keeps the tab list, the selection and the per-session settings in step, with the session id as
 * the key that ties them together. Opening, taking back and closing a tab change all three
 * together, and the return values tell the caller whether to redraw. moveTabToWindow() hands a
 * copy of a tab to the bridge and reports the outcome, but leaves the tab for the caller to close.
 */
#include "remote/workspace/viewer_workspace.h"

#include "remote/workspace/viewer_window_bridge.h"

#include <QUuid>

namespace lumo {

ViewerWorkspace::ViewerWorkspace(QObject *parent) : QObject(parent)
{
}

ViewerWorkspace::~ViewerWorkspace() = default;

int ViewerWorkspace::indexOfTab(const QString &sessionId) const
{
    for (int i = 0; i < m_tabs.size(); ++i) {
        if (m_tabs.at(i).id == sessionId) {
            return i;
        }
    }
    return -1;
}

SessionSettings ViewerWorkspace::settingsForSession(const QString &sessionId) const
{
    return m_settingsBySession.value(sessionId, defaultSessionSettings());
}

bool ViewerWorkspace::hasStoredSettings(const QString &sessionId) const
{
    return m_settingsBySession.contains(sessionId);
}

NewTabRefusal ViewerWorkspace::openTab(const QString &codeText, const QString &passwordText)
{
    // The check sees the count before the new tab, and a refusal returns before anything has
    // changed.
    const NewTabCheck check = checkNewTab(codeText, passwordText, static_cast<int>(m_tabs.size()));
    if (check.refusal != NewTabRefusal::none) {
        return check.refusal;
    }
    // The id is new for each opening, so the same code opened twice gives two tabs with separate
    // settings. The false marks a tab that isn't resumed.
    const ViewerTab tab{QUuid::createUuid().toString(QUuid::WithoutBraces), check.code, check.password, false};
    m_tabs.append(tab);
    m_settingsBySession.insert(tab.id, defaultSessionSettings());
    m_selected = static_cast<int>(m_tabs.size()) - 1;
    return NewTabRefusal::none;
}

ViewerWorkspace::ReturnedTab ViewerWorkspace::takeReturnedSession(const DetachedSessionHandoff &handoff)
{
    // Looked up before the limit is tested, so a session whose tab is still open is accepted even
    // when the workspace is full.
    if (const int open = indexOfTab(handoff.id); open >= 0) {
        selectTab(open);
        return ReturnedTab::selected;
    }
    if (m_tabs.size() >= kMaxViewerTabs) {
        return ReturnedTab::tooManyTabs;
    }
    const ViewerTab tab{handoff.id, handoff.code, handoff.password, true, handoff.resumeToken};
    m_tabs.append(tab);
    if (!m_settingsBySession.contains(tab.id)) {
        m_settingsBySession.insert(tab.id, defaultSessionSettings());
    }
    m_selected = static_cast<int>(m_tabs.size()) - 1;
    return ReturnedTab::opened;
}

bool ViewerWorkspace::closeTab(const QString &sessionId)
{
    const int closed = indexOfTab(sessionId);
    if (closed < 0) {
        return false;
    }
    const int selected = m_selected;
    m_tabs.removeAt(closed);
    m_settingsBySession.remove(sessionId);
    // Takes the old selection and the closed position, both from before the removal, but the tab
    // count from after it.
    m_selected = selectionAfterClose(selected, closed, static_cast<int>(m_tabs.size()));
    return true;
}

bool ViewerWorkspace::selectTab(int index)
{
    if (m_tabs.isEmpty()) {
        return false;
    }
    const int next = clampTabIndex(index, static_cast<int>(m_tabs.size()));
    // False here lets the caller skip a redraw when the clamped index is the current one.
    if (next == m_selected) {
        return false;
    }
    m_selected = next;
    return true;
}

bool ViewerWorkspace::storeSettings(const QString &sessionId, const SessionSettings &settings)
{
    if (indexOfTab(sessionId) < 0) {
        return false;
    }
    m_settingsBySession.insert(sessionId, settings);
    return true;
}

QCoro::Task<ViewerWorkspace::MoveOutcome> ViewerWorkspace::moveTabToWindow(QString sessionId, QString latestResumeToken)
{
    const int index = indexOfTab(sessionId);
    if (index < 0 || m_moving.contains(sessionId)) {
        co_return MoveOutcome::ignored;
    }
    const ViewerTab &tab = m_tabs.at(index);
    // Copied out before the wait: the reference into m_tabs may dangle once tabs are opened or
    // closed meanwhile.
    DetachedSessionHandoff handoff{tab.id, tab.code, tab.password, tab.resumeToken};
    if (!latestResumeToken.isEmpty()) {
        handoff.resumeToken = latestResumeToken;
    }
    // The local pointer keeps the bridge alive through the wait, even if setWindowBridge()
    // replaces the member.
    const std::shared_ptr<ViewerWindowBridge> bridge = m_bridge;
    if (!bridge) {
        co_return MoveOutcome::failed;
    }
    const auto alive = m_liveness.token();
    // Marks the tab so that a second request during the wait is ignored. The mark comes off on
    // success and on failure, so a failed move can be tried again.
    m_moving.insert(sessionId);
    const bool opened = co_await bridge->openWindow(handoff);
    if (!alive) {
        // The new window runs anyway.
        co_return MoveOutcome::ownerGone;
    }
    m_moving.remove(sessionId);
    co_return opened ? MoveOutcome::moved : MoveOutcome::failed;
}

} // namespace lumo
