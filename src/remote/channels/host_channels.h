#pragma once

#include "core/notice_kind.h"
#include "remote/channels/clipboard_sync.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

namespace lumo {

class FileTransfer;
class FileTransferPrompts;
class HostSession;
class SessionRecorder;

// Files, clipboard text and recording for one host session, attached from outside: they follow
// each link the session's share makes and lets go of, and talk over its signaling. Made by
// whoever makes the session (the host page, tests) and owned by the session, so they live exactly
// as long as it does. What the user must see leaves as this object's notices and state changes.
// GUI thread only.
class HostChannels final : public QObject {
    Q_OBJECT

public:
    // `prompts` answers incoming offers and must outlive the session.
    HostChannels(HostSession &session, FileTransferPrompts &prompts);
    ~HostChannels() override;

    // Files both ways and the file clipboard; null without a folder picker in the services.
    [[nodiscard]] FileTransfer *files() const { return m_files; }
    // Recording with the viewer's consent; the page answers its question and presses its button.
    [[nodiscard]] SessionRecorder *recorder() const { return m_recorder; }
    [[nodiscard]] const ClipboardSync &clipboard() const { return m_clipboard; }

    [[nodiscard]] std::optional<QString> remoteClipboardFileName() const;
    [[nodiscard]] bool fileSendBusy() const;
    [[nodiscard]] bool recording() const;
    [[nodiscard]] bool awaitingRecordConsent() const;

Q_SIGNALS:
    // Something the queries return changed.
    void stateChanged();
    // Something to tell the user once, of the given kind.
    void notice(lumo::NoticeKind kind, const QString &text);

private:
    void applyLimits();

    QPointer<HostSession> m_session;
    FileTransfer *m_files = nullptr;
    SessionRecorder *m_recorder = nullptr;
    // Follows each share's link; what it exchanged stays for the session's life.
    ClipboardSync m_clipboard;
};

} // namespace lumo
