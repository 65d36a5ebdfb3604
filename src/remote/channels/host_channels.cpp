/*
 * Binds a host session's clipboard sync, file transfer and recorder to that session's life. Link
 * signals attach and detach the clipboard and files, changed session values pass new limits to the
 * files, and the signal tap feeds incoming signaling to the recorder. The recorder reaches back
 * through three hooks that send messages, explain a refusal and supply the picture. The session is
 * held through a QPointer that is tested before use, because this object is the session's child
 * and can still run while the session is being destroyed.
 */
#include "remote/channels/host_channels.h"

#include "platform/folder_picker/folder_picker.h"
#include "remote/channels/file_transfer.h"
#include "remote/channels/session_recorder.h"
#include "remote/session/host_session.h"
#include "remote/session/peer_link.h"

#include <utility>

namespace lumo {

HostChannels::HostChannels(HostSession &session, FileTransferPrompts &prompts)
    : QObject(&session), m_session(&session), m_clipboard(session.services().clipboard.get(), [this] {
          // Read when the clipboard asks, not at construction, so a changed sync mode applies
          // without rewiring.
          return hostClipboardDirections(m_session != nullptr ? m_session->sessionValues().clipboardSyncMode
                                                              : QString());
      })
{
    // Without a folder picker m_files stays null, which is why later uses test it first.
    if (session.services().folderPicker) {
        m_files =
            new FileTransfer(PeerLink::Side::host, prompts, *session.services().folderPicker, session.banner(), this);
        connect(m_files, &FileTransfer::notice, this, &HostChannels::notice);
        connect(m_files, &FileTransfer::stateChanged, this, &HostChannels::stateChanged);
    }
    SessionRecorderHooks recording;
    recording.sendSignal = [this](const Json &message) {
        if (m_session != nullptr) {
            m_session->sendSignal(message);
        }
    };
    // SessionRecorder::toggle() shows this text as a warning and sends no request. The missing
    // session is tested first, so a host with no session id gets that message and not the one
    // about the viewer.
    recording.refusal = [this]() -> std::optional<QString> {
        if (m_session == nullptr || !m_session->sessionId()) {
            return QStringLiteral("Kayit icin once oturum acik olmali.");
        }
        if (!m_session->sharing() || !m_session->peerConnected()) {
            return QStringLiteral("Kayit sadece bagli izleyici varken baslatilabilir.");
        }
        return std::nullopt;
    };
    recording.recordingTee = [this]() -> GstElement * {
        return m_session != nullptr ? m_session->recordingTee() : nullptr;
    };
    m_recorder = new SessionRecorder(SessionRecorder::Side::host, std::move(recording), this);
    connect(m_recorder, &SessionRecorder::stateChanged, this, &HostChannels::stateChanged);
    connect(m_recorder, &SessionRecorder::notice, this, &HostChannels::notice);

    session.setSignalTap([this](const Json &message) { return m_recorder->handleSignal(message); });
    connect(&session, &HostSession::linkAttached, this, [this](PeerLink *link) {
        m_clipboard.attach(link);
        if (m_files != nullptr) {
            // Limits go in before the link, so the first offer on a new link already meets the
            // current values.
            applyLimits();
            m_files->attach(link);
        }
    });
    connect(&session, &HostSession::linkReleased, this, [this] {
        if (m_files != nullptr) {
            m_files->detach();
        }
        m_clipboard.detach();
    });
    connect(&session, &HostSession::sessionValuesChanged, this, [this] {
        if (m_files != nullptr) {
            applyLimits();
        }
    });
    // The recording takes its picture from the connection that goes now: its file is finished (and
    // the viewer told) rather than left waiting for frames that never come.
    connect(&session, &HostSession::viewerResuming, this, [this] {
        // toggle() would ask for consent if nothing were being recorded, so the check makes sure
        // this can only stop.
        if (m_recorder->recording()) {
            spawn(m_recorder->toggle());
        }
    });
    connect(&session, &HostSession::sharingEnding, this, [this] { spawn(m_recorder->teardown(true)); });
}

HostChannels::~HostChannels()
{
    // The tap captures this object, so it has to go when the channels die before the session. When
    // the session itself is being destroyed, Qt has already cleared the QPointer and there is
    // nothing to reset.
    if (m_session != nullptr) {
        m_session->setSignalTap({});
    }
}

// Callers test m_files first; here only the session is tested.
void HostChannels::applyLimits()
{
    if (m_session != nullptr) {
        m_files->setLimits(m_session->sessionValues().maxFileBytes, m_session->sessionValues().autoAcceptFiles);
    }
}

std::optional<QString> HostChannels::remoteClipboardFileName() const
{
    return m_files != nullptr ? m_files->remoteClipboardFileName() : std::nullopt;
}

bool HostChannels::fileSendBusy() const
{
    return m_files != nullptr && m_files->sendBusy();
}

bool HostChannels::recording() const
{
    return m_recorder->recording();
}

bool HostChannels::awaitingRecordConsent() const
{
    return m_recorder->awaitingConsent();
}

} // namespace lumo
