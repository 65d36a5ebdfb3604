#pragma once

#include "remote/shared/record_consent_dialog.h"
#include "remote/channels/file_transfer_prompts.h"
#include "remote/session/session_settings.h"
#include "remote/session/viewer_services.h"
#include "remote/viewer/viewer_input.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace lumo {

class VideoSurface;
class ViewerChannels;
class ViewerSession;
enum class NoticeKind;

// What a tab or a detached window gives its session view.
struct ViewerSessionParams {
    QString id; // the tab's session id (not the backend's)
    QString code; // seven digits
    QString password;
    bool resumed = false; // continues a session the host already admitted: no new consent prompt
    std::optional<SessionSettings> settings; // none: the defaults
    std::function<void()> onClose; // closes the tab or window (the error view's "Sekmeyi Kapat")
    QString resumeToken; // the host's token for a resumed session; empty: the host asks again
};

// Builds the session of a view (`parent` owns it). The workspace and the detached window build real
// ones over their services; a test may build its own.
using ViewerSessionFactory = std::function<ViewerSession *(const ViewerSessionParams &params, QObject *parent)>;
[[nodiscard]] ViewerSessionFactory viewerSessionFactory(ViewerServices services);

// One remote session as a tab or a detached window shows it: the connecting or resuming face while
// it is prepared, then the remote picture (with input capture and the banner), or the error face;
// the session's notices become toasts. Owns its session (running from construction until the view
// is destroyed) and the input capture that feeds it.
class ViewerSessionView final : public QWidget, private FileTransferPrompts {
    Q_OBJECT

public:
    ViewerSessionView(const ViewerSessionFactory &makeSession, ViewerSessionParams params, QWidget *parent = nullptr);
    ~ViewerSessionView() override;

    [[nodiscard]] const ViewerSessionParams &params() const { return m_params; }
    [[nodiscard]] ViewerSession *session() const { return m_session; }
    // Files, clipboard and recording of the session.
    [[nodiscard]] ViewerChannels *channels() const { return m_channels; }
    // The tab's stored settings changed: applied and sent to the host when they differ.
    void setSettings(std::optional<SessionSettings> settings);
    // The picture widget (input capture hangs on it).
    [[nodiscard]] VideoSurface *videoSurface() const;
    [[nodiscard]] ViewerInputCapture &inputCapture() { return m_input; }

private:
    QCoro::Task<std::optional<bool>> askAcceptIncomingFile(QString name, qint64 size) override;
    void render();
    void showNotice(NoticeKind kind, const QString &text);

    ViewerSessionParams m_params;
    ViewerSession *m_session = nullptr;
    // Owned by the session.
    ViewerChannels *m_channels = nullptr;
    RecordConsentDialog m_recordConsent{this};
    // Sends through the session; forgets what it holds when the session's connection goes.
    ViewerInputCapture m_input;
    struct Faces;
    std::unique_ptr<Faces> m_faces;
};

} // namespace lumo
