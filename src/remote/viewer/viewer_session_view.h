#pragma once

#include "remote/session/session_settings.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace lumo {

class RemoteSessionApi;
class VideoSurface;
class ViewerSessionController;

// What a tab or a detached window gives its session view.
struct ViewerSessionParams {
    QString id; // the tab's session id (not the backend's)
    QString code; // seven digits
    QString password;
    bool resumed = false; // continues a session the host already admitted: no new consent prompt
    std::optional<SessionSettings> settings; // none: the defaults
    std::function<void()> onClose; // closes the tab or window (the error view's "Sekmeyi Kapat")
};

// One remote session as a tab or a detached window shows it: the connecting or resuming face while
// it is prepared, then the remote picture (with input capture and the banner), or the error face.
// Owns its controller: the session runs from construction until the view is destroyed.
class ViewerSessionView final : public QWidget {
    Q_OBJECT

public:
    ViewerSessionView(std::shared_ptr<RemoteSessionApi> sessionApi, ViewerSessionParams params,
                      QWidget *parent = nullptr);
    ~ViewerSessionView() override;

    [[nodiscard]] const ViewerSessionParams &params() const { return m_params; }
    [[nodiscard]] ViewerSessionController *controller() const { return m_controller; }
    // The tab's stored settings changed: applied and sent to the host when they differ.
    void setSettings(std::optional<SessionSettings> settings);
    // The picture widget (input capture hangs on it).
    [[nodiscard]] VideoSurface *videoSurface() const;

private:
    void render();

    ViewerSessionParams m_params;
    ViewerSessionController *m_controller = nullptr;
    struct Faces;
    std::unique_ptr<Faces> m_faces;
};

} // namespace lumo
