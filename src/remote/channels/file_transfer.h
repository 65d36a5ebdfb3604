#pragma once

#include "core/async.h"
#include "core/notice_kind.h"
#include "remote/channels/file_transfer_frames.h"
#include "remote/channels/file_transfer_prompts.h"
#include "remote/session/peer_link.h"
#include "remote/session/rtc/pending_op.h"

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>

namespace lumo {

class SessionBannerState;

namespace platform {
class FolderPicker;
}

// Files both ways over the peer link's "files" channel, and the file clipboard, for one side of a
// session. An offer waits for the other user's decision (15 s at most), then the file goes as a
// start frame, Base64 chunks read from disk one at a time and an end frame. A received file is
// written as it comes to a temporary name in the chosen folder (or "LumoTransfers" under Downloads)
// and renamed when complete, never over an existing file.
//
// The owning session attaches each new link and detaches on teardown; what the user must see goes
// out as notices and through the session's banner. GUI thread only. Every flow holds a token of
// one Liveness that detach() invalidates.
class FileTransfer final : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kDecisionTimeout{15000};
    static constexpr std::chrono::milliseconds kPasteRequestSpacing{900};
    // Bytes queued in the channel before the sender waits: small enough that chunks never stand in
    // front of the picture for long, large enough to keep the loopback path full.
    static constexpr qint64 kSendHighWater = 256 * 1024;
    // While a picture shares the connection, chunk messages are paced to this rate (about 21 MB/s of
    // file bytes once Base64 is taken off) in bursts of at most a few chunks: unpaced, whole windows
    // of chunks go out at once and the picture's packets wait behind them.
    static constexpr qint64 kPacedBytesPerSecond = 28'000'000;
    static constexpr qint64 kPaceBurstBytes = 64 * 1024;
    static constexpr qint64 kDefaultMaxFileBytes = 200LL * 1024 * 1024;
    static constexpr std::chrono::milliseconds kProgressInterval{200};

    // `prompts` and `picker` must outlive the transfer; `banner` is the owning session's.
    FileTransfer(PeerLink::Side side, FileTransferPrompts &prompts, platform::FolderPicker &picker,
                 SessionBannerState &banner, QObject *parent = nullptr);
    ~FileTransfer() override;

    // Who answers offers from now on; must outlive the transfer.
    void setPrompts(FileTransferPrompts &prompts) { m_prompts = &prompts; }
    // A new link; whatever ran on an earlier one is dropped as by detach().
    void attach(PeerLink *link);
    // Teardown: partial files are deleted, offers and the clipboard entries forgotten.
    void detach();
    void setLimits(qint64 maxFileBytes, bool autoAcceptFiles);
    void setDecisionTimeout(std::chrono::milliseconds timeout) { m_decisionTimeout = timeout; }

    [[nodiscard]] bool channelOpen() const;
    [[nodiscard]] bool sendBusy() const { return m_sendBusy; }
    [[nodiscard]] std::optional<QString> remoteClipboardFileName() const { return m_remoteClipboardName; }
    [[nodiscard]] qint64 remoteClipboardFileSize() const { return m_remoteClipboardSize; }

    // Offer, wait for the decision, stream, report. True when the file was sent whole.
    QCoro::Task<bool> sendFile(QString path);
    // The user picks a file and it is sent; nothing while another pick-and-send runs.
    QCoro::Task<> pickAndSendFile();
    // The user picks a file that the other side may ask for later.
    void copyFileToRemoteClipboard();
    // Asks for the other side's announced file. The viewer's shortcut is quiet and spaced; the
    // host's button warns. True when a request went out.
    bool requestRemoteClipboardFile();

Q_SIGNALS:
    void notice(lumo::NoticeKind kind, const QString &text);
    // Busy state or the announced clipboard file changed.
    void stateChanged();
    // A received file was written whole (for the owner's log and tests).
    void fileReceived(const QString &path);
    // An outgoing offer went out (tests follow the id).
    void offerSent(const QString &id);

private:
    struct Incoming;

    void onMessage(PeerChannel which, const QByteArray &data, bool isBinary);
    void onChannelClosed();
    QCoro::Task<> handleOffer(FileFrame offer);
    void onDecision(const FileFrame &frame);
    void onStart(const FileFrame &frame);
    void onChunk(const FileFrame &frame);
    void onEnd(const FileFrame &frame);
    void onClipboardSet(const FileFrame &frame);
    QCoro::Task<> sendClipboardFileOnRequest();
    QCoro::Task<bool> offerAndWait(QString id, QString name, qint64 size);
    QCoro::Task<bool> streamFile(QString id, QString name, QString path, qint64 size);
    // The link streams video in either direction.
    [[nodiscard]] bool carriesPicture() const;

    // The folder for an accepted offer is known: open the partial file and write what was held.
    void resolveFolder(const QString &id, std::optional<QString> folder);
    // Empty when the partial file is open, else why not.
    QString openTarget(Incoming &incoming);
    void finish(const QString &id);
    // The transfer ends without a file; its partial file goes.
    void abandon(const QString &id, const std::optional<QString> &errorText);
    [[nodiscard]] std::optional<QString> defaultFolder() const;
    [[nodiscard]] qint64 effectiveLimit() const;

    void showError(const QString &text);
    void showProgress(const QString &prefix, const QString &name, qint64 done, qint64 size);
    [[nodiscard]] QString channelNotReadyText() const;

    PeerLink::Side m_side;
    FileTransferPrompts *m_prompts;
    platform::FolderPicker &m_picker;
    SessionBannerState &m_banner;
    QPointer<PeerLink> m_link;
    QMetaObject::Connection m_messageConnection;
    QMetaObject::Connection m_closeConnection;
    qint64 m_maxFileBytes = kDefaultMaxFileBytes;
    bool m_autoAccept = false;
    bool m_sendBusy = false;
    bool m_offerDialogOpen = false;
    std::map<QString, std::shared_ptr<rtc::PendingOp<bool>>> m_pendingOffers;
    std::map<QString, std::unique_ptr<Incoming>> m_incoming;
    std::optional<QString> m_localClipboardPath;
    std::optional<QString> m_remoteClipboardName;
    qint64 m_remoteClipboardSize = 0;
    std::chrono::milliseconds m_decisionTimeout = kDecisionTimeout;
    // The banner (and the page that paints it) follows a transfer a few times a second, not for every
    // chunk; the first and the last step are always shown.
    std::optional<std::chrono::steady_clock::time_point> m_lastProgressShown;
    std::optional<std::chrono::steady_clock::time_point> m_lastPasteRequest;
    Liveness m_liveness;
};

} // namespace lumo
