#pragma once

#include <QObject>
#include <QString>

namespace lumo {

enum class ViewerSessionCommand { sendFile, toggleRecord };

struct ViewerSessionCommandEvent {
    QString sessionId;
    ViewerSessionCommand command = ViewerSessionCommand::sendFile;
};

// One process-wide broadcast of commands for single viewer sessions (tab chips, detached title
// bars). Listeners connected when a command is posted hear it; nobody listening loses it.
class ViewerCommandBus final : public QObject {
    Q_OBJECT

public:
    [[nodiscard]] static ViewerCommandBus &instance();

Q_SIGNALS:
    void commandPosted(const lumo::ViewerSessionCommandEvent &event);

private:
    ViewerCommandBus() = default;
};

// Nothing waits and nothing is returned.
void postViewerSessionCommand(const QString &sessionId, ViewerSessionCommand command);

} // namespace lumo

Q_DECLARE_METATYPE(lumo::ViewerSessionCommandEvent)
