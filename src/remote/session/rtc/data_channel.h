#pragma once

#include "core/async.h"
#include "remote/session/rtc/gst_handles.h"
#include "remote/session/rtc/pending_op.h"
#include "remote/session/rtc/rtc_types.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

typedef struct _GstWebRTCDataChannel GstWebRTCDataChannel;

namespace lumo::rtc {

class DataChannel;

namespace detail {
// Shared between a channel's GStreamer handlers (any thread) and its QObject (GUI thread). Handlers
// post through the peer connection's poster, so a channel handed over by on-data-channel is created
// before any of its events are delivered.
struct DataChannelLink {
    PosterRef poster;
    DataChannel *channel = nullptr; // GUI thread only
    // Received messages and bytes posted but not yet delivered. Bounded at kMaxPendingMessages and
    // kMaxPendingBytes: beyond either, new messages are dropped (with a warning) rather than letting
    // a stalled GUI thread grow memory; a flood of small messages hits the count first.
    std::atomic<qint64> pendingMessages{0};
    std::atomic<qint64> pendingBytes{0};
    std::atomic<bool> dropWarned{false};
};
} // namespace detail

// A WebRTC data channel. All methods: GUI thread.
class DataChannel final : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 kMaxMessageBytes = 65536;
    static constexpr qint64 kMaxPendingBytes = 64 * 1024 * 1024;
    static constexpr qint64 kMaxPendingMessages = 4096;

    ~DataChannel() override;

    [[nodiscard]] QString label() const { return m_label; }
    [[nodiscard]] DataChannelState state() const { return m_state; }
    [[nodiscard]] bool ordered() const;
    [[nodiscard]] int maxRetransmits() const; // -1 when unlimited
    [[nodiscard]] QString protocol() const;
    [[nodiscard]] int id() const;
    [[nodiscard]] qint64 bufferedAmount() const;
    // Why the last send() returned false.
    [[nodiscard]] QString lastError() const { return m_lastError; }

    // Queue a message now. False (with lastError()) when the channel is not open or the message is
    // over kMaxMessageBytes. The engine queues without limit: bulk senders use sendWhenReady.
    bool send(const QString &text);
    bool send(const QByteArray &binary);
    // Waits while more than highWaterMark bytes are buffered, then sends. Throws RtcError when the
    // message is too big or the channel closes or goes away while waiting.
    QCoro::Task<> sendWhenReady(QByteArray data, bool binary, qint64 highWaterMark);
    void close();

Q_SIGNALS:
    // Each at most once per channel.
    void opened();
    void closed();
    void messageReceived(const QByteArray &data, bool isBinary);
    void stateChanged(lumo::rtc::DataChannelState state);
    void errorOccurred(const QString &error);
    void bufferedAmountLow();

private:
    friend class PeerConnection;
    // Installs the handlers; the channel QObject is made by attach() on the GUI thread.
    static std::shared_ptr<detail::DataChannelLink> watch(GstWebRTCDataChannel *channel, PosterRef poster,
                                                          std::vector<gulong> &handlerIds);
    DataChannel(GstPtr<GstWebRTCDataChannel> channel, std::shared_ptr<detail::DataChannelLink> link,
                std::vector<gulong> handlerIds, QObject *parent);

    static void deliverMessage(const std::shared_ptr<detail::DataChannelLink> &link, QByteArray bytes, bool isBinary);
    void handleOpen();
    void handleClosed();
    void handleMessage(const QByteArray &data, bool isBinary);
    void handleError(const QString &error);
    void handleBufferedAmountLow();
    void syncState();
    void setState(DataChannelState state);
    void wakeWaiters();
    void disconnectHandlers();
    bool checkSendable(qint64 size);
    // `utf8` is sent as a text message.
    bool sendText(const QByteArray &utf8);
    // Set by the peer connection: true once the peer has closed the connection, when a failed
    // send only means that the channel has ended.
    std::function<bool()> m_peerHasClosed;

    GstPtr<GstWebRTCDataChannel> m_channel;
    std::shared_ptr<detail::DataChannelLink> m_link;
    std::vector<gulong> m_handlerIds;
    std::vector<std::shared_ptr<PendingOp<bool>>> m_waiters;
    QString m_label;
    QString m_lastError;
    DataChannelState m_state = DataChannelState::connecting;
    bool m_openDelivered = false;
    bool m_closeDelivered = false;
    Liveness m_liveness;
};

} // namespace lumo::rtc
