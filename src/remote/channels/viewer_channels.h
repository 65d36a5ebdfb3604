#pragma once

#include "core/notice_kind.h"
#include "remote/channels/clipboard_sync.h"
#include "remote/channels/file_transfer_prompts.h"
#include "remote/session/viewer_command_bus.h"

#include <QObject>
#include <QPointer>
#include <QString>

namespace lumo {

class FileTransfer;
class SessionRecorder;
class ViewerSession;

// Files, clipboard text and recording for one viewer session, attached from outside: they follow
// each connection's link, talk over the session's signaling and carry out the tab's send-file and
// record commands. Made by whoever makes the session (the session view in a tab or a detached
// window, tests) and owned by the session, so they live exactly as long as it does. What the user
// must see leaves as this object's notices and state changes. GUI thread only.
class ViewerChannels final : public QObject {
    Q_OBJECT

public:
    explicit ViewerChannels(ViewerSession &session);
    ~ViewerChannels() override;

    // Files both ways and the file clipboard; null without a folder picker in the services.
    // Offers are refused until the view sets itself as the one to ask.
    [[nodiscard]] FileTransfer *files() const { return m_files; }
    // Recording with the host's consent; the view answers its question.
    [[nodiscard]] SessionRecorder *recorder() const { return m_recorder; }
    [[nodiscard]] const ClipboardSync &clipboard() const { return m_clipboard; }

Q_SIGNALS:
    // Busy state, the announced clipboard file or the recording changed.
    void stateChanged();
    // Something to tell the user once (the view shows it as a toast of that kind).
    void notice(lumo::NoticeKind kind, const QString &text);

private:
    void applyLimits();
    void onCommand(ViewerSessionCommand command);

    QPointer<ViewerSession> m_session;
    // Refuses offers until the view sets itself as the one to ask.
    FileTransferPrompts m_noFilePrompts;
    FileTransfer *m_files = nullptr;
    SessionRecorder *m_recorder = nullptr;
    // Follows each connection's link; what it exchanged stays across reconnects.
    ClipboardSync m_clipboard;
};

} // namespace lumo
