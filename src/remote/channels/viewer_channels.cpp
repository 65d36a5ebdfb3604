/*
 * Binds a viewer session's clipboard sync, file transfer and recorder to that session, and carries
 * out its send-file and record commands. Each new link is handed to the files and the clipboard;
 * when it is released both let go and a running recording is closed. Incoming signaling reaches
 * the recorder through the session's tap, and the recorder uses the session through hooks. The
 * session pointer is a QPointer tested before use, since this object is the session's child and
 * may still run during its destruction.
 */
#include "remote/channels/viewer_channels.h"

#include "platform/folder_picker/folder_picker.h"
#include "remote/channels/file_transfer.h"
#include "remote/channels/session_recorder.h"
#include "remote/session/peer_link.h"
#include "remote/session/viewer_session.h"

#include <QLoggingCategory>

#include <utility>

namespace lumo {

Q_LOGGING_CATEGORY(lcViewerChannels, "lumo.remote.viewer")

ViewerChannels::ViewerChannels(ViewerSession &session)
    : QObject(&session), m_session(&session), m_clipboard(session.services().clipboard.get(), [this] {
          // Evaluated when the clipboard asks, so newly applied settings count at once; with the
          // session gone, sync is disabled.
          return viewerClipboardDirections(m_session != nullptr ? m_session->appliedSettings().clipboardSyncMode
                                                                : ClipboardSyncMode::disabled);
      })
{
    if (session.services().folderPicker) {
        m_files = new FileTransfer(PeerLink::Side::viewer, m_noFilePrompts, *session.services().folderPicker,
                                   session.banner(), this);
        // Limits are set here and again whenever the applied settings change, so attaching a link
        // needs no call of its own.
        applyLimits();
        connect(m_files, &FileTransfer::notice, this, &ViewerChannels::notice);
        connect(m_files, &FileTransfer::stateChanged, this, &ViewerChannels::stateChanged);
    }
    SessionRecorderHooks recording;
    recording.sendSignal = [this](const Json &message) {
        if (m_session != nullptr) {
            m_session->sendSignal(message);
        }
    };
    // One text covers a missing session, a missing session id and a lost connection. toggle()
    // shows it as a warning instead of sending a request.
    recording.refusal = [this]() -> std::optional<QString> {
        if (m_session == nullptr || !m_session->sessionId() || !m_session->connected()) {
            return QStringLiteral("Kayit icin aktif baglanti gerekli.");
        }
        return std::nullopt;
    };
    recording.recordingTee = [this]() -> GstElement * {
        return m_session != nullptr ? m_session->recordingTee() : nullptr;
    };
    m_recorder = new SessionRecorder(SessionRecorder::Side::viewer, std::move(recording), this);
    connect(m_recorder, &SessionRecorder::stateChanged, this, &ViewerChannels::stateChanged);
    connect(m_recorder, &SessionRecorder::notice, this, &ViewerChannels::notice);

    // The result tells the session whether the recorder consumed the message.
    session.setSignalTap([this](const Json &message) { return m_recorder->handleSignal(message); });
    connect(&session, &ViewerSession::linkAttached, this, [this](PeerLink *link) {
        if (m_files != nullptr) {
            m_files->attach(link);
        }
        m_clipboard.attach(link);
    });
    connect(&session, &ViewerSession::linkReleased, this, [this] {
        // Reverse of the attach order: the clipboard lets go first, then the files.
        m_clipboard.detach();
        if (m_files != nullptr) {
            m_files->detach();
        }
        // The picture goes with the link: the file is finished, the host is not told.
        spawn(m_recorder->teardown(false));
    });
    connect(&session, &ViewerSession::appliedSettingsChanged, this, [this] {
        if (m_files != nullptr) {
            applyLimits();
        }
    });
    connect(&session, &ViewerSession::commandReceived, this, &ViewerChannels::onCommand);
}

ViewerChannels::~ViewerChannels()
{
    // The tap captures this object and must not outlive it. If the session is already being
    // destroyed, Qt has cleared the pointer and the call is skipped.
    if (m_session != nullptr) {
        m_session->setSignalTap({});
    }
}

void ViewerChannels::applyLimits()
{
    // m_files is not tested here; callers do that first.
    if (m_session != nullptr) {
        m_files->setLimits(m_session->appliedSettings().maxFileBytes, m_session->appliedSettings().autoAcceptFiles);
    }
}

// A send-file command without m_files skips the first branch and ends in the log line, as does a
// command that neither branch handles.
void ViewerChannels::onCommand(ViewerSessionCommand command)
{
    if (command == ViewerSessionCommand::sendFile && m_files != nullptr) {
        spawn(m_files->pickAndSendFile());
        return;
    }
    if (command == ViewerSessionCommand::toggleRecord) {
        // The same command starts and stops: toggle() decides from the recorder's state.
        spawn(m_recorder->toggle());
        return;
    }
    // A send-file command without file dialogs in the services.
    qCInfo(lcViewerChannels) << "[Viewer] command not available yet:" << static_cast<int>(command);
}

} // namespace lumo
