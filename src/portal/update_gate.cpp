#include "portal/update_gate.h"

#include "portal/desktop_update_service.h"
#include "portal/update_dialogs.h"
#include "ui/overlay_host.h"

#include <QEvent>
#include <QTimer>

namespace lumo {

UpdateGate::UpdateGate(std::shared_ptr<DesktopUpdateService> service, OverlayHost *host)
    : QObject(host), m_service(std::move(service)), m_prompts(std::make_shared<OverlayUpdatePrompts>(host))
{
    setObjectName(QStringLiteral("updateGate"));
    if (m_service) {
        // The buttons work from the start; the timers wait for the first frame.
        m_service->setPrompts(m_prompts);
    }
    host->installEventFilter(this);
}

UpdateGate::~UpdateGate()
{
    if (m_service && m_started) {
        m_service->stopUpdateTimers();
    }
}

bool UpdateGate::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Paint && !m_startQueued) {
        m_startQueued = true;
        watched->removeEventFilter(this);
        // After the frame that is being painted, not inside it.
        QTimer::singleShot(0, this, &UpdateGate::start);
    }
    return QObject::eventFilter(watched, event);
}

void UpdateGate::start()
{
    if (!m_service || m_started) {
        return;
    }
    m_started = true;
    m_service->startUpdateChecks(m_prompts);
}

} // namespace lumo
