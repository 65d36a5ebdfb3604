#pragma once

#include "core/async.h"
#include "remote/session/viewer_command_bus.h"
#include "remote/session/viewer_services.h"
#include "remote/workspace/detached_window_launch.h"
#include "remote/workspace/viewer_window_bridge_client.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

class QLabel;

namespace lumo {

class ViewerSessionView;

// The only page of a detached viewer window: a 38-unit title bar (device icon, "Viewer " and the
// code, send file, record, back to the main window, disconnect) over the session's view. The
// session is handed back exactly once; the main window may refuse it (no workspace open, 8 tabs).
// Then "Ana pencereye geri al" keeps the window open with its session and says why, while
// "Baglantiyi kes" and closing the window end the session and close it all the same. When the main
// window goes away the session ends here and the page says so.
class DetachedViewerWindow final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kTitleBarHeight = 38;

    DetachedViewerWindow(DetachedWindowLaunch launch, ViewerServices services, QWidget *parent = nullptr);
    ~DetachedViewerWindow() override;

    [[nodiscard]] const DetachedWindowLaunch &launch() const { return m_launch; }
    [[nodiscard]] ViewerSessionView *sessionView() const;
    // True from the moment a hand-back is under way or done (or nothing can go back any more).
    [[nodiscard]] bool isReturned() const { return m_returned; }

    // "Ana pencereye geri al": hands the session back, then closes the window; a refused hand-back
    // keeps both.
    void backToMainWindow();
    // "Baglantiyi kes" and the window's close: hands the session back, and closes the window
    // whatever the answer (a session the main window can't take ends here).
    void disconnectAndClose();
    void toggleWindowMaximized();

Q_SIGNALS:
    // The main window answered a hand-back (for tests and the benchmark).
    void returnAnswered(lumo::ReturnAnswer answer);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    [[nodiscard]] QWidget *buildTitleBar();
    [[nodiscard]] DetachedSessionHandoff currentHandoff() const;
    QCoro::Task<> runBackToMainWindow();
    void onMainWindowGone();
    void closeWindow();
    void postCommand(ViewerSessionCommand command);

    DetachedWindowLaunch m_launch;
    ViewerServices m_services;
    QPointer<ViewerSessionView> m_view;
    QWidget *m_ended = nullptr; // shown once the main window went
    QPointer<QWidget> m_watchedWindow;
    bool m_returned = false;
    bool m_closeAllowed = false;
    bool m_endRequested = false; // the window goes even when the hand-back is refused
    bool m_titleSet = false;
    Liveness m_liveness;
};

} // namespace lumo
