/*
 * Sends and receives files over a peer link's files channel as an offer, a decision, a start,
 * chunks and an end. Sending is a chain of coroutines that check, offer and stream the file; after
 * a wait, a liveness token tells them whether the link was let go. On the receiving side an
 * accepted offer becomes an entry in m_incoming, and its partial file opens once both the start
 * frame and the folder choice are there, in either order. The file clipboard announces just a name
 * and size; a paste request is answered with an ordinary offer.
 */
#include "remote/channels/file_transfer.h"

#include "platform/folder_picker/folder_picker.h"
#include "remote/session/rtc/data_channel.h"
#include "remote/session/rtc/peer_connection.h"
#include "remote/session/rtc/send_pacer.h"
#include "remote/session/session_banner_state.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTimer>
#include <QUuid>

#include <qcoro/qcorotimer.h>

#include <algorithm>

Q_LOGGING_CATEGORY(lcFiles, "lumo.remote.files")

namespace lumo {

namespace {

constexpr char kTransfersFolder[] = "LumoTransfers";

} // namespace

// One accepted incoming offer, from the decision to the renamed file. Its bytes go to the partial
// file as they come; while the user still chooses the folder they are held (at most the declared
// size, itself at most kMaxStreamBytes).
struct FileTransfer::Incoming {
    QString offeredName;
    qint64 size = 0;
    bool started = false;
    bool ended = false;
    // The folder question is settled, which is not the same as having a folder: after a cancelled
    // or failed picker, or under auto-accept, this is true while folder stays empty, and
    // openTarget() falls back to the default one.
    bool folderKnown = false;
    std::optional<QString> folder;
    // The target path is built from this name, not from offeredName, which serves the progress
    // texts and the comparison with the start frame.
    QString displayName;
    QString target;
    QByteArray held;
    qint64 received = 0;
    std::unique_ptr<QFile> file;
};

QCoro::Task<std::optional<bool>> FileTransferPrompts::askAcceptIncomingFile(QString name, qint64 size)
{
    Q_UNUSED(name)
    Q_UNUSED(size)
    co_return false;
}

FileTransfer::FileTransfer(PeerLink::Side side, FileTransferPrompts &prompts, platform::FolderPicker &picker,
                           SessionBannerState &banner, QObject *parent)
    : QObject(parent), m_side(side), m_prompts(&prompts), m_picker(picker), m_banner(banner)
{
}

FileTransfer::~FileTransfer()
{
    // The owner may be half destroyed already: the cleanup announces nothing.
    blockSignals(true);
    detach();
}

void FileTransfer::attach(PeerLink *link)
{
    detach();
    m_link = link;
    if (link != nullptr) {
        m_messageConnection = connect(link, &PeerLink::messageReceived, this, &FileTransfer::onMessage);
        m_closeConnection = connect(link, &PeerLink::channelClosed, this, [this](PeerChannel which) {
            if (which == PeerChannel::files) {
                onChannelClosed();
            }
        });
    }
}

void FileTransfer::detach()
{
    // Invalidated before anything else, so a flow that resumes because of the steps below finds
    // its token dead and leaves the banner and the state of a later link alone.
    m_liveness.invalidate();
    disconnect(m_messageConnection);
    disconnect(m_closeConnection);
    m_link = nullptr;
    // abandon() erases the entry, so the loop takes the first one until none is left; an iterator
    // kept across the call would be invalid.
    while (!m_incoming.empty()) {
        abandon(m_incoming.begin()->first, std::nullopt);
    }
    // Their flows resume later, see that they are stale and end quietly.
    for (auto &[id, pending] : m_pendingOffers) {
        pending->completeLater(false);
    }
    m_pendingOffers.clear();
    m_offerDialogOpen = false;
    m_localClipboardPath.reset();
    m_remoteClipboardName.reset();
    m_remoteClipboardSize = 0;
    m_lastPasteRequest.reset();
    // The running pickAndSendFile() won't clear the flag once its token is dead, so it has to
    // happen here, or sending would stay blocked on the next link.
    if (m_sendBusy) {
        m_sendBusy = false;
        Q_EMIT stateChanged();
    }
}

void FileTransfer::setLimits(qint64 maxFileBytes, bool autoAcceptFiles)
{
    // A negative limit becomes 0, which lets just empty files through, since both directions
    // refuse a size above the limit.
    m_maxFileBytes = std::max<qint64>(0, maxFileBytes);
    m_autoAccept = autoAcceptFiles;
}

bool FileTransfer::channelOpen() const
{
    return m_link != nullptr && m_link->isOpen(PeerChannel::files);
}

qint64 FileTransfer::effectiveLimit() const
{
    return std::min(m_maxFileBytes, kMaxStreamBytes);
}

QString FileTransfer::channelNotReadyText() const
{
    return m_side == PeerLink::Side::host ? QStringLiteral("Dosya kanali hazir degil veya baglanti yok.")
                                          : QStringLiteral("Dosya kanali hazir degil.");
}

void FileTransfer::showError(const QString &text)
{
    Q_EMIT notice(NoticeKind::warning, text);
    m_banner.show(text, true, true);
}

void FileTransfer::showProgress(const QString &prefix, const QString &name, qint64 done, qint64 size)
{
    // An empty file has no ratio and shows 0.0; 512 of 2048 bytes gives 0.25. The first and last
    // reports pass the throttle, so both appear even when the whole transfer fits into one
    // interval. The time of the last report is shared by transfers in both directions.
    const double fraction = size > 0 ? std::clamp(double(done) / double(size), 0.0, 1.0) : 0.0;
    const auto now = std::chrono::steady_clock::now();
    const bool edge = done == 0 || done == size;
    if (!edge && m_lastProgressShown && now - *m_lastProgressShown < kProgressInterval) {
        return;
    }
    m_lastProgressShown = now;
    m_banner.show(prefix + name, false, false, fraction);
}

// --- sending ---------------------------------------------------------------------------------

QCoro::Task<bool> FileTransfer::sendFile(QString path)
{
    // A file that is unreadable or over the limit is turned down before the peer is asked. After a
    // wait the token is tested first: a dead one means detach() ran, so the flow ends without a
    // notice, while a refusal, a time-out or a broken stream on a live link is reported.
    const Liveness::Token alive = m_liveness.token();
    const QFileInfo info(path);
    const QString name = info.fileName();
    if (!info.isFile() || !info.isReadable()) {
        Q_EMIT notice(NoticeKind::error, m_side == PeerLink::Side::host
                                             ? QStringLiteral("Dosya bellegi okunamadi; dosyayi tekrar secin.")
                                             : QStringLiteral("Dosya okunamadi."));
        co_return false;
    }
    const qint64 size = info.size();
    // The other side holds the file whole on the way: over the stream bound it is refused up front.
    if (size > effectiveLimit()) {
        Q_EMIT notice(NoticeKind::warning,
                      QStringLiteral("Dosya limiti asildi (%1 MB).").arg(mebibytesRounded(effectiveLimit())));
        co_return false;
    }
    if (!channelOpen()) {
        Q_EMIT notice(NoticeKind::warning, channelNotReadyText());
        co_return false;
    }
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const bool accepted = co_await offerAndWait(id, name, size);
    if (!alive) {
        co_return false;
    }
    if (!accepted) {
        Q_EMIT notice(NoticeKind::warning, QStringLiteral("Karsi taraf dosya transferini reddetti."));
        m_banner.show(QStringLiteral("Transfer reddedildi: ") + name, true, true);
        co_return false;
    }
    showProgress(QStringLiteral("Gonderiliyor: "), name, 0, size);
    const bool sent = co_await streamFile(id, name, path, size);
    if (!alive) {
        co_return false;
    }
    if (!sent) {
        Q_EMIT notice(NoticeKind::error, QStringLiteral("Gonderilemedi: ") + name);
        m_banner.show(QStringLiteral("Gonderilemedi: ") + name, true, true);
        co_return false;
    }
    m_banner.show(QStringLiteral("Transfer tamamlandi: ") + name, false, true, 1.0);
    Q_EMIT notice(NoticeKind::success, QStringLiteral("Gonderildi: ") + name);
    co_return true;
}

QCoro::Task<bool> FileTransfer::offerAndWait(QString id, QString name, qint64 size)
{
    // Relies on sendFile() having checked the channel with no wait in between, as m_link is used
    // without a test. The entry is stored before the offer goes out, so an answer finds it however
    // fast it comes. The result is true for an accepting decision and false for a refusal, the
    // time-out or detach().
    const auto decision = rtc::PendingOp<bool>::create();
    m_pendingOffers[id] = decision;
    // A decision after the time-out finds no entry and changes nothing.
    QTimer::singleShot(m_decisionTimeout, this, [this, id, decision] {
        const auto it = m_pendingOffers.find(id);
        if (it != m_pendingOffers.end() && it->second == decision) {
            m_pendingOffers.erase(it);
        }
        decision->complete(false);
    });
    m_link->send(PeerChannel::files, fileOfferMessage(id, name, size));
    Q_EMIT offerSent(id);
    const bool accepted = co_await *decision;
    co_return accepted;
}

QCoro::Task<bool> FileTransfer::streamFile(QString id, QString name, QString path, qint64 size)
{
    const Liveness::Token alive = m_liveness.token();
    QPointer<rtc::DataChannel> channel = m_link != nullptr ? m_link->channel(PeerChannel::files) : nullptr;
    if (channel == nullptr || channel->state() != rtc::DataChannelState::open) {
        qCDebug(lcFiles) << "[FileTransfer] Kanal acik degil";
        co_return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcFiles) << "[FileTransfer] Dosya acilamadi:" << file.errorString();
        co_return false;
    }
    // The two tests cover different events: the token dies when this object lets the link go, the
    // pointer becomes null when the channel object is destroyed. Either can happen during a wait,
    // so both are tested before the channel is used again.
    const auto usable = [&] { return alive && channel != nullptr; };
    // Made when a picture shares the connection (it may start during the transfer).
    std::optional<rtc::SendPacer> pacer;
    try {
        co_await channel->sendWhenReady(fileStartMessage(id, name, size).toUtf8(), false, kSendHighWater);
        qint64 offset = 0;
        qint64 index = 0;
        while (offset < size) {
            if (!usable()) {
                co_return false;
            }
            // The read stops at the offered size: with 100 bytes left it asks for at most 100, so
            // a file that grew since the offer is sent up to its old length and the receiver's
            // byte count still matches.
            const QByteArray bytes = file.read(std::min(kFileChunkBytes, size - offset));
            if (bytes.isEmpty()) {
                // The file shrank since it was offered: the other side would wait for bytes forever.
                qCWarning(lcFiles) << "[FileTransfer] Dosya okunamadi:" << file.errorString();
                co_return false;
            }
            QByteArray message = fileChunkMessage(id, index, bytes);
            // Asked again for each chunk, because the answer can change during the transfer. With
            // a picture on the connection the pacer spreads the chunks over time; without one the
            // loop is held back by sendWhenReady() alone.
            if (carriesPicture()) {
                if (!pacer) {
                    pacer.emplace(kPacedBytesPerSecond, kPaceBurstBytes);
                }
                const auto delay = pacer->delayFor(message.size(), std::chrono::steady_clock::now());
                if (delay.count() > 0) {
                    // Rounded up to whole milliseconds: cut down, a wait of 0.4 ms would become 0
                    // and the chunk would leave too early.
                    co_await QCoro::sleepFor(std::chrono::ceil<std::chrono::milliseconds>(delay));
                    if (!usable()) {
                        co_return false;
                    }
                }
                pacer->sent(message.size(), std::chrono::steady_clock::now());
            }
            co_await channel->sendWhenReady(std::move(message), false, kSendHighWater);
            offset += bytes.size();
            ++index;
            if (alive) {
                showProgress(QStringLiteral("Gonderiliyor: "), name, offset, size);
            }
        }
        // The loop tests before a chunk, not after the last one, so this guards the end frame. It
        // also covers the empty file, which skips the loop and consists of a start and an end.
        if (!usable()) {
            co_return false;
        }
        co_await channel->sendWhenReady(fileEndMessage(id).toUtf8(), false, kSendHighWater);
    } catch (const rtc::RtcError &error) {
        qCWarning(lcFiles) << "[FileTransfer] Gonderim kesildi:" << error.what();
        co_return false;
    }
    co_return bool(alive);
}

bool FileTransfer::carriesPicture() const
{
    if (m_link == nullptr) {
        return false;
    }
    const rtc::PeerConnection *peer = m_link->peer();
    return m_link->remoteTrack() != nullptr || (peer != nullptr && !peer->senders().isEmpty());
}

QCoro::Task<> FileTransfer::pickAndSendFile()
{
    if (m_sendBusy) {
        co_return;
    }
    if (!channelOpen()) {
        Q_EMIT notice(NoticeKind::warning, channelNotReadyText());
        co_return;
    }
    const Liveness::Token alive = m_liveness.token();
    std::optional<std::string> picked;
    try {
        // The picker is called without co_await, yet other events may run before it returns, hence
        // the token test after it. A cancelled choice ends quietly, a failing picker with a
        // notice.
        picked = m_picker.pickFile("Gonderilecek dosyayi secin");
    } catch (const platform::FolderPickerError &error) {
        Q_EMIT notice(NoticeKind::error, QStringLiteral("Gonderilemedi: ") + QString::fromStdString(error.what()));
        co_return;
    }
    if (!alive || !picked) {
        co_return;
    }
    m_sendBusy = true;
    Q_EMIT stateChanged();
    co_await sendFile(QString::fromStdString(*picked));
    // With a dead token detach() has already cleared the flag, and a send on the next link may
    // have set it again: clearing it here would let a second one start beside it.
    if (alive) {
        m_sendBusy = false;
        Q_EMIT stateChanged();
    }
}

// --- receiving -------------------------------------------------------------------------------

void FileTransfer::onMessage(PeerChannel which, const QByteArray &data, bool isBinary)
{
    if (which != PeerChannel::files) {
        return;
    }
    QString error;
    const std::optional<FileFrame> frame = parseFileFrame(data, isBinary, &error);
    if (!frame) {
        if (!error.isEmpty()) {
            showError(QStringLiteral("Dosya mesaji hatasi: ") + error);
        }
        return;
    }
    switch (frame->type) {
    case FileFrame::Type::offer:
        // Offers and paste requests may wait for a user or the peer, so they run as spawned
        // coroutines. The other frames are handled before onMessage() returns, which keeps start,
        // chunks and end in order.
        spawn(handleOffer(*frame));
        break;
    case FileFrame::Type::decision:
        onDecision(*frame);
        break;
    case FileFrame::Type::start:
        onStart(*frame);
        break;
    case FileFrame::Type::chunk:
        onChunk(*frame);
        break;
    case FileFrame::Type::end:
        onEnd(*frame);
        break;
    case FileFrame::Type::clipboardSet:
        onClipboardSet(*frame);
        break;
    case FileFrame::Type::pasteRequest:
        spawn(sendClipboardFileOnRequest());
        break;
    }
}

void FileTransfer::onChannelClosed()
{
    // No more frames can come: what was half received must not stay on disk looking finished.
    while (!m_incoming.empty()) {
        const auto it = m_incoming.begin();
        // An entry without a start has nothing on disk yet and is dropped without a message.
        const bool started = it->second->started;
        const QString name = it->second->offeredName;
        abandon(it->first,
                started ? std::optional<QString>(QStringLiteral("Transfer kesildi: ") + name) : std::nullopt);
    }
}

void FileTransfer::onDecision(const FileFrame &frame)
{
    const auto it = m_pendingOffers.find(frame.id);
    if (it == m_pendingOffers.end()) {
        return;
    }
    // The local copy keeps the operation alive once the map entry is gone, and the entry goes
    // first so that whatever resumes from complete() finds the map already settled.
    const std::shared_ptr<rtc::PendingOp<bool>> decision = it->second;
    m_pendingOffers.erase(it);
    decision->complete(frame.accepted);
}

// Decides on one offer and, once it is accepted, stores the entry before the answer goes out, so
// that the start frame which follows finds it. The frame is taken by value: onMessage() returns
// and drops its own at the first wait.
QCoro::Task<> FileTransfer::handleOffer(FileFrame offer)
{
    // An id that is already being received gets no answer, since a refusal would contradict the
    // acceptance sent for it.
    if (offer.id.isEmpty() || m_link == nullptr || m_incoming.count(offer.id) != 0) {
        co_return;
    }
    const Liveness::Token alive = m_liveness.token();
    const QPointer<PeerLink> link = m_link;
    const auto answer = [&](bool accepted) { link->send(PeerChannel::files, fileDecisionMessage(offer.id, accepted)); };
    if (offer.size < 0 || offer.size > effectiveLimit()) {
        answer(false);
        Q_EMIT notice(NoticeKind::warning, QStringLiteral("Dosya reddedildi: boyut limiti asildi."));
        co_return;
    }
    auto incoming = std::make_unique<Incoming>();
    incoming->offeredName = offer.name;
    incoming->size = offer.size;
    if (m_autoAccept) {
        incoming->folderKnown = true;
        m_incoming[offer.id] = std::move(incoming);
        answer(true);
        co_return;
    }
    // A peer that offers again and again must not stack dialogs over the user.
    if (m_offerDialogOpen) {
        answer(false);
        Q_EMIT notice(NoticeKind::warning, QStringLiteral("Dosya reddedildi: baska bir dosya onay bekliyor."));
        co_return;
    }
    m_offerDialogOpen = true;
    const std::optional<bool> accepted = co_await m_prompts->askAcceptIncomingFile(offer.name, offer.size);
    // A dead token means detach() has reset the dialog flag, which may by now stand for a dialog
    // of the next link, so it isn't touched. The pointer tests keep the answer from going to a
    // destroyed or different link.
    if (!alive || link == nullptr || link != m_link) {
        co_return;
    }
    m_offerDialogOpen = false;
    if (accepted != true) {
        answer(false);
        co_return;
    }
    m_incoming[offer.id] = std::move(incoming);
    // The decision goes before the folder question, so the sender's wait isn't spent on it; frames
    // that come meanwhile are held.
    answer(true);
    std::optional<QString> folder;
    try {
        if (const std::optional<std::string> picked = m_picker.pickFolder("Kaydetme klasoru secin")) {
            folder = QString::fromStdString(*picked);
        }
    } catch (const platform::FolderPickerError &error) {
        qCWarning(lcFiles) << "[FileTransfer] Klasor secilemedi:" << error.what();
    }
    if (!alive) {
        co_return;
    }
    // The offer is already accepted, so a cancelled or failed picker doesn't end the transfer: the
    // empty folder leads to the default one.
    resolveFolder(offer.id, folder);
}

void FileTransfer::resolveFolder(const QString &id, std::optional<QString> folder)
{
    const auto it = m_incoming.find(id);
    // The entry can be gone by now: a closed channel, a size mismatch or a bad start may have
    // ended the transfer while the picker was open.
    if (it == m_incoming.end()) {
        return;
    }
    Incoming &incoming = *it->second;
    incoming.folderKnown = true;
    incoming.folder = std::move(folder);
    if (!incoming.started) {
        return;
    }
    if (const QString error = openTarget(incoming); !error.isEmpty()) {
        abandon(id, QStringLiteral("Dosya kaydedilemedi: ") + error);
        return;
    }
    // If the end frame came during the choice, openTarget() has just written all the bytes from
    // memory, and no further frame will arrive to trigger the finish.
    if (incoming.ended) {
        finish(id);
    }
}

void FileTransfer::onStart(const FileFrame &frame)
{
    const auto it = m_incoming.find(frame.id);
    // Exactly the accepted file: another name or size, or a second start, ends the transfer.
    const bool valid = it != m_incoming.end() && !it->second->started && frame.name == it->second->offeredName &&
                       frame.size == it->second->size && frame.size >= 0 && frame.size <= kMaxStreamBytes;
    if (!valid) {
        if (it != m_incoming.end()) {
            abandon(frame.id, std::nullopt);
        }
        showError(QStringLiteral("Gecersiz dosya baslatma"));
        return;
    }
    Incoming &incoming = *it->second;
    incoming.started = true;
    incoming.displayName = safeReceivedFileName(frame.name);
    showProgress(QStringLiteral("Aliniyor: "), frame.name, 0, incoming.size);
    if (incoming.folderKnown) {
        if (const QString error = openTarget(incoming); !error.isEmpty()) {
            abandon(frame.id, QStringLiteral("Dosya kaydedilemedi: ") + error);
        }
    }
}

void FileTransfer::onChunk(const FileFrame &frame)
{
    const auto it = m_incoming.find(frame.id);
    if (it == m_incoming.end() || !it->second->started || it->second->ended || frame.data.isEmpty()) {
        return;
    }
    Incoming &incoming = *it->second;
    // Compared with the remainder, so an excess is caught before the bytes are stored: with a size
    // of 1000 and 900 received, a chunk of 150 exceeds the 100 left and ends the transfer.
    if (frame.data.size() > incoming.size - incoming.received) {
        abandon(frame.id, QStringLiteral("Dosya boyutu uyusmadi: ") + incoming.offeredName);
        return;
    }
    incoming.received += frame.data.size();
    if (incoming.file) {
        if (incoming.file->write(frame.data) != frame.data.size()) {
            // abandon() destroys the entry, so incoming must not be used after it; the message is
            // built before the call runs.
            abandon(frame.id, QStringLiteral("Dosya kaydedilemedi: ") + incoming.file->errorString());
            return;
        }
    } else {
        incoming.held.append(frame.data);
    }
    showProgress(QStringLiteral("Aliniyor: "), incoming.offeredName, incoming.received, incoming.size);
}

void FileTransfer::onEnd(const FileFrame &frame)
{
    const auto it = m_incoming.find(frame.id);
    if (it == m_incoming.end() || !it->second->started || it->second->ended) {
        return;
    }
    Incoming &incoming = *it->second;
    if (incoming.received != incoming.size) {
        abandon(frame.id, QStringLiteral("Dosya boyutu uyusmadi: ") + incoming.offeredName);
        return;
    }
    incoming.ended = true;
    if (incoming.folderKnown) {
        finish(frame.id);
    }
}

std::optional<QString> FileTransfer::defaultFolder() const
{
    const std::optional<std::string> downloads = m_picker.downloadsFolder();
    if (!downloads || downloads->empty()) {
        return std::nullopt;
    }
    return QDir(QString::fromStdString(*downloads)).filePath(QString::fromLatin1(kTransfersFolder));
}

// Returns an empty string on success and the error text otherwise. It needs displayName, so it
// must run after a valid start frame. A call with the file already open does nothing.
QString FileTransfer::openTarget(Incoming &incoming)
{
    if (incoming.file) {
        return {};
    }
    std::optional<QString> folder = incoming.folder;
    if (!folder || folder->trimmed().isEmpty()) {
        folder = defaultFolder();
    }
    if (!folder) {
        return QStringLiteral("Indirilenler klasoru bulunamadi.");
    }
    if (!QDir().mkpath(*folder)) {
        return QStringLiteral("klasor olusturulamadi: ") + *folder;
    }
    incoming.target = freeTargetPath(*folder, incoming.displayName);
    auto file = std::make_unique<QFile>(partialPathFor(incoming.target));
    // NewOnly: never write into a file that another transfer or program made meanwhile.
    if (!file->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        return file->errorString();
    }
    // Writes what came before the folder was known; under auto-accept that is empty. The file
    // isn't in the entry yet, so abandon() couldn't delete it, and a failure has to clean up here.
    if (file->write(incoming.held) != incoming.held.size()) {
        const QString error = file->errorString();
        file->close();
        file->remove();
        return error;
    }
    incoming.held = QByteArray();
    incoming.file = std::move(file);
    return {};
}

void FileTransfer::finish(const QString &id)
{
    const auto it = m_incoming.find(id);
    if (it == m_incoming.end() || !it->second->file) {
        return;
    }
    Incoming &incoming = *it->second;
    if (!incoming.file->flush()) {
        abandon(id, QStringLiteral("Dosya kaydedilemedi: ") + incoming.file->errorString());
        return;
    }
    incoming.file->close();
    // A file of the target's name may have appeared while this one came: rename never overwrites.
    QString target = incoming.target;
    // A failed rename is retried just when the target exists, with a new free name in the same
    // folder; for another cause, trying again could loop forever. The partial file still has its
    // own name then, so abandon() deletes it.
    while (!incoming.file->rename(target)) {
        if (!QFileInfo::exists(target)) {
            abandon(id, QStringLiteral("Dosya kaydedilemedi: ") + incoming.file->errorString());
            return;
        }
        target = freeTargetPath(QFileInfo(target).absolutePath(), incoming.displayName);
    }
    // The erase below destroys incoming, so the name is copied first. The entry goes before the
    // signals, so a slot that calls detach() finds nothing of this file left to delete.
    const QString name = incoming.offeredName;
    incoming.file.reset();
    m_incoming.erase(it);
    qCInfo(lcFiles) << "[FileTransfer] Dosya alindi:" << target;
    Q_EMIT notice(NoticeKind::success, QStringLiteral("Dosya alindi: ") + target);
    m_banner.show(QStringLiteral("Dosya alindi: ") + name, false, true, 1.0);
    Q_EMIT fileReceived(target);
}

void FileTransfer::abandon(const QString &id, const std::optional<QString> &errorText)
{
    const auto it = m_incoming.find(id);
    if (it == m_incoming.end()) {
        return;
    }
    if (it->second->file) {
        it->second->file->close();
        it->second->file->remove();
    }
    // id may refer to the entry's own key, as in the calls from detach() and onChannelClosed(), so
    // it must not be read after the erase.
    m_incoming.erase(it);
    if (errorText) {
        showError(*errorText);
    }
}

// --- file clipboard --------------------------------------------------------------------------

void FileTransfer::onClipboardSet(const FileFrame &frame)
{
    m_remoteClipboardName = frame.name;
    m_remoteClipboardSize = std::max<qint64>(0, frame.size);
    const QString who = m_side == PeerLink::Side::host ? QStringLiteral("Karsi taraf") : QStringLiteral("Host");
    m_banner.show(
        QStringLiteral("%1 panoya dosya aldi: %2 (%3 KB)").arg(who, frame.name, kilobytesText(m_remoteClipboardSize)),
        false, true);
    Q_EMIT stateChanged();
}

void FileTransfer::copyFileToRemoteClipboard()
{
    if (!channelOpen()) {
        Q_EMIT notice(NoticeKind::warning, channelNotReadyText());
        return;
    }
    std::optional<std::string> picked;
    try {
        picked = m_picker.pickFile("Panoya alinacak dosyayi secin");
    } catch (const platform::FolderPickerError &error) {
        Q_EMIT notice(NoticeKind::error,
                      QStringLiteral("Dosya panoya alinamadi: ") + QString::fromStdString(error.what()));
        return;
    }
    // The channel is tested again because it may have closed while the picker was open, and m_link
    // is used below without a test.
    if (!picked || !channelOpen()) {
        return;
    }
    const QString path = QString::fromStdString(*picked);
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable()) {
        Q_EMIT notice(NoticeKind::error, m_side == PeerLink::Side::host
                                             ? QStringLiteral("Dosya bellegi okunamadi; dosyayi tekrar secin.")
                                             : QStringLiteral("Dosya okunamadi."));
        return;
    }
    if (m_side == PeerLink::Side::viewer && info.size() > effectiveLimit()) {
        Q_EMIT notice(NoticeKind::warning,
                      QStringLiteral("Dosya limiti asildi (%1 MB).").arg(mebibytesRounded(effectiveLimit())));
        return;
    }
    // Only the path is kept: the bytes are read again from disk for every paste.
    m_localClipboardPath = path;
    m_link->send(PeerChannel::files, fileClipboardSetMessage(info.fileName(), info.size()));
    Q_EMIT notice(NoticeKind::info, QStringLiteral("Dosya panoya alindi: ") + info.fileName());
    m_banner.show(QStringLiteral("Dosya panoya alindi: %1 (%2 KB).").arg(info.fileName(), kilobytesText(info.size())),
                  false, true);
}

bool FileTransfer::requestRemoteClipboardFile()
{
    const bool host = m_side == PeerLink::Side::host;
    if (!channelOpen()) {
        if (host) {
            Q_EMIT notice(NoticeKind::warning, channelNotReadyText());
        }
        return false;
    }
    if (!m_remoteClipboardName) {
        if (host) {
            Q_EMIT notice(NoticeKind::warning, QStringLiteral("Karsi tarafta panoya alinmis dosya yok."));
        }
        return false;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!host && m_lastPasteRequest && now - *m_lastPasteRequest < kPasteRequestSpacing) {
        return false;
    }
    m_lastPasteRequest = now;
    // The file then comes as an ordinary offer and passes the same size limit and question as one
    // sent directly.
    m_link->send(PeerChannel::files, fileClipboardPasteRequestMessage());
    m_banner.show(QStringLiteral("Yapistirma istendi: ") + *m_remoteClipboardName);
    return true;
}

QCoro::Task<> FileTransfer::sendClipboardFileOnRequest()
{
    if (!m_localClipboardPath) {
        co_return;
    }
    // sendFile() takes its own copy of the path, so another file copied meanwhile, or detach(),
    // doesn't disturb the running transfer. Size and readability are checked anew for each paste.
    co_await sendFile(*m_localClipboardPath);
}

} // namespace lumo
