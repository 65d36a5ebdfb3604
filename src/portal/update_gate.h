#pragma once

#include <QObject>

#include <memory>

namespace lumo {

class DesktopUpdateService;
class OverlayHost;
class OverlayUpdatePrompts;

// Runs the desktop update for one main window: after the first frame of the window's content area
// it points the service's prompts at that area and starts the timers; when the window goes, the
// timers stop and the prompts lead nowhere. Lives as a child of the host.
class UpdateGate final : public QObject {
    Q_OBJECT

public:
    UpdateGate(std::shared_ptr<DesktopUpdateService> service, OverlayHost *host);
    ~UpdateGate() override;

    [[nodiscard]] bool hasStarted() const { return m_started; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void start();

    std::shared_ptr<DesktopUpdateService> m_service;
    std::shared_ptr<OverlayUpdatePrompts> m_prompts;
    bool m_started = false;
    bool m_startQueued = false;
};

} // namespace lumo
