#pragma once

#include <QObject>
#include <QString>

namespace lumo {

enum class ViewerSessionCommand { sendFile, toggleRecord };

struct ViewerSessionCommandEvent {
    QString sessionId;
    ViewerSessionCommand command = ViewerSessionCommand::sendFile;
};

// A broadcast of commands for single viewer sessions (tab chips, detached title bars) to the
// sessions of one window. One is made at start-up and handed to whatever posts or listens.
// Listeners connected when a command is posted hear it; nobody listening loses it. GUI thread only.
class ViewerCommandBus final : public QObject {
    Q_OBJECT

public:
    explicit ViewerCommandBus(QObject *parent = nullptr) : QObject(parent) { }

    // Nothing waits and nothing is returned.
    void post(const QString &sessionId, ViewerSessionCommand command);

Q_SIGNALS:
    void commandPosted(const lumo::ViewerSessionCommandEvent &event);
};

} // namespace lumo

Q_DECLARE_METATYPE(lumo::ViewerSessionCommandEvent)
