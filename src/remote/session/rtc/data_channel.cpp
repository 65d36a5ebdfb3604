/*
 * Presents a GStreamer WebRTC data channel as a GUI-thread QObject. watch() connects the engine's
 * signals first; their handlers copy what they got and post it through the shared link. The
 * constructor then publishes the object in that link, and posted work reaches the handle methods,
 * which update the state, wake waiting senders and emit Qt signals. Work that runs before the
 * constructor or after the destructor finds no channel and does nothing, and syncState() catches
 * up on a state reached in between. Sends go straight to the engine after a size and state check.
 */
#include "remote/session/rtc/data_channel.h"

#include <QTimer>

#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

namespace lumo::rtc {

namespace {

using Link = detail::DataChannelLink;

// The handlers hold the link alive; posted work holds it until it has run.
void postShared(const std::shared_ptr<Link> &link, std::function<void(DataChannel &)> work)
{
    // The channel pointer is tested when the work runs, not when it is posted. Reads and writes of
    // it thus stay on one thread and need no lock.
    link->poster->post([link, work = std::move(work)] {
        if (link->channel) {
            work(*link->channel);
        }
    });
}

std::shared_ptr<Link> &linkOf(gpointer userData)
{
    // The user data points to a shared_ptr, not to the link itself, so this fits only handlers
    // connected with a Link through connectShared.
    return *static_cast<std::shared_ptr<Link> *>(userData);
}

DataChannelState stateFromGst(GstWebRTCDataChannelState state)
{
    switch (state) {
    case GST_WEBRTC_DATA_CHANNEL_STATE_OPEN:
        return DataChannelState::open;
    case GST_WEBRTC_DATA_CHANNEL_STATE_CLOSING:
        return DataChannelState::closing;
    case GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED:
        return DataChannelState::closed;
    // Connecting and any value not listed above end up here, and checkSendable() refuses to send
    // in that state.
    default:
        return DataChannelState::connecting;
    }
}

} // namespace

// Runs on the engine's thread. It reserves room first and compares afterwards, so two messages
// arriving together can't both take the last place. With 4095 pending the next one makes 4096 and
// passes; the one after makes 4097 and is dropped.
void DataChannel::deliverMessage(const std::shared_ptr<detail::DataChannelLink> &link, QByteArray bytes, bool isBinary)
{
    const qint64 size = bytes.size();
    const bool isFull = link->pendingMessages.fetch_add(1) + 1 > kMaxPendingMessages;
    // The byte count must stay on the left of the ||: it is then added even when the message count
    // is full, and the rollback below takes back exactly what was added.
    if (link->pendingBytes.fetch_add(size) + size > kMaxPendingBytes || isFull) {
        link->pendingBytes.fetch_sub(size);
        link->pendingMessages.fetch_sub(1);
        // The flag is not cleared again, so a link warns once however many messages it drops.
        if (!link->dropWarned.exchange(true)) {
            qCWarning(lcRtc) << "[DataChannel] receive backlog full, dropping messages";
        }
        return;
    }
    link->poster->post([link, bytes = std::move(bytes), isBinary] {
        // Released before the channel test, so the counts also fall for messages whose channel is
        // gone.
        link->pendingBytes.fetch_sub(bytes.size());
        link->pendingMessages.fetch_sub(1);
        if (link->channel) {
            link->channel->handleMessage(bytes, isBinary);
        }
    });
}

std::shared_ptr<detail::DataChannelLink> DataChannel::watch(GstWebRTCDataChannel *channel, PosterRef poster,
                                                            std::vector<gulong> &handlerIds)
{
    auto link = std::make_shared<Link>();
    link->poster = std::move(poster);

    // Each handler copies what it needs and re-posts it; none waits for the GUI thread.
    handlerIds.push_back(connectShared(
        channel, "on-open",
        +[](GstWebRTCDataChannel *, gpointer data) {
            postShared(linkOf(data), [](DataChannel &c) { c.handleOpen(); });
        },
        link));
    handlerIds.push_back(connectShared(
        channel, "on-close",
        +[](GstWebRTCDataChannel *, gpointer data) {
            postShared(linkOf(data), [](DataChannel &c) { c.handleClosed(); });
        },
        link));
    handlerIds.push_back(connectShared(
        channel, "on-error",
        +[](GstWebRTCDataChannel *, GError *error, gpointer data) {
            // The GError belongs to the emitter and may be freed once the handler returns, so its
            // text is copied before posting.
            const QString text = error ? QString::fromUtf8(error->message) : QStringLiteral("unknown error");
            postShared(linkOf(data), [text](DataChannel &c) { c.handleError(text); });
        },
        link));
    handlerIds.push_back(connectShared(
        channel, "on-buffered-amount-low",
        +[](GstWebRTCDataChannel *, gpointer data) {
            postShared(linkOf(data), [](DataChannel &c) { c.handleBufferedAmountLow(); });
        },
        link));
    handlerIds.push_back(connectShared(
        channel, "on-message-string",
        +[](GstWebRTCDataChannel *, gchar *text, gpointer data) {
            deliverMessage(linkOf(data), text ? QByteArray(text) : QByteArray(), false);
        },
        link));
    handlerIds.push_back(connectShared(
        channel, "on-message-data",
        +[](GstWebRTCDataChannel *, GBytes *payload, gpointer data) {
            // The payload is only borrowed for the duration of the signal; QByteArray copies it.
            // An empty payload has no data pointer and is delivered as an empty message.
            gsize size = 0;
            const auto *bytes = payload ? static_cast<const char *>(g_bytes_get_data(payload, &size)) : nullptr;
            deliverMessage(linkOf(data), bytes ? QByteArray(bytes, qsizetype(size)) : QByteArray(), true);
        },
        link));
    return link;
}

DataChannel::DataChannel(GstPtr<GstWebRTCDataChannel> channel, std::shared_ptr<detail::DataChannelLink> link,
                         std::vector<gulong> handlerIds, QObject *parent)
    : QObject(parent), m_channel(std::move(channel)), m_link(std::move(link)), m_handlerIds(std::move(handlerIds))
{
    gchar *label = nullptr;
    g_object_get(m_channel.get(), "label", &label, nullptr);
    m_label = QString::fromUtf8(label);
    g_free(label);
    // From here on posted work reaches this object; events that ran earlier were skipped.
    m_link->channel = this;
}

DataChannel::~DataChannel()
{
    // Suspended sendWhenReady() calls have to be ended here: with the handlers disconnected and
    // the timers bound to this object gone, nothing else would wake them.
    disconnectHandlers();
    for (auto &waiter : std::exchange(m_waiters, {})) {
        waiter->failLater(QStringLiteral("data channel \"%1\" is gone").arg(m_label));
    }
}

void DataChannel::disconnectHandlers()
{
    // Cleared before disconnecting, because a handler may be running on another thread and still
    // post. That work then finds null. A second call finds no ids and changes nothing.
    m_link->channel = nullptr;
    for (const auto id : std::exchange(m_handlerIds, {})) {
        g_signal_handler_disconnect(m_channel.get(), id);
    }
}

bool DataChannel::ordered() const
{
    // Must be a gboolean: g_object_get writes an int-sized value through the pointer, which would
    // overrun a bool.
    gboolean value = TRUE;
    g_object_get(m_channel.get(), "ordered", &value, nullptr);
    return value;
}

int DataChannel::maxRetransmits() const
{
    gint value = -1;
    g_object_get(m_channel.get(), "max-retransmits", &value, nullptr);
    return value;
}

QString DataChannel::protocol() const
{
    gchar *value = nullptr;
    g_object_get(m_channel.get(), "protocol", &value, nullptr);
    // g_object_get returns a newly allocated string, which this frees on return.
    const GCharPtr owned(value);
    return QString::fromUtf8(value);
}

int DataChannel::id() const
{
    gint value = -1;
    g_object_get(m_channel.get(), "id", &value, nullptr);
    return value;
}

qint64 DataChannel::bufferedAmount() const
{
    // Has to match the property's 64-bit type, as variadic arguments aren't converted. The cap
    // below keeps a huge value from turning negative in the cast.
    guint64 value = 0;
    g_object_get(m_channel.get(), "buffered-amount", &value, nullptr);
    return static_cast<qint64>(std::min<guint64>(value, std::numeric_limits<qint64>::max()));
}

// Tests the size before the state, so an oversized message is reported as such even on a closed
// channel: 65536 bytes pass, 65537 don't. Success leaves the older m_lastError in place.
bool DataChannel::checkSendable(qint64 size)
{
    if (size > kMaxMessageBytes) {
        m_lastError = QStringLiteral("message of %1 bytes is over the %2-byte limit of a data channel message")
                          .arg(size)
                          .arg(kMaxMessageBytes);
        return false;
    }
    if (m_state != DataChannelState::open) {
        m_lastError = QStringLiteral("data channel \"%1\" is %2").arg(m_label, stateName(m_state));
        return false;
    }
    return true;
}

bool DataChannel::send(const QString &text)
{
    // The limit applies to the UTF-8 bytes, not the characters: 40,000 two-byte letters make
    // 80,000 bytes and are refused.
    return sendText(text.toUtf8());
}

bool DataChannel::sendText(const QByteArray &utf8)
{
    if (!checkSendable(utf8.size())) {
        qCWarning(lcRtc).noquote() << "[DataChannel] send refused:" << m_lastError;
        return false;
    }
    GError *rawError = nullptr;
    if (!gst_webrtc_data_channel_send_string_full(m_channel.get(), utf8.constData(), &rawError)) {
        // Takes ownership of the error so that it is freed; a failure without one still gets a
        // text.
        const GErrorPtr error(rawError);
        m_lastError = error ? QString::fromUtf8(error->message) : QStringLiteral("send failed");
        qCWarning(lcRtc).noquote() << "[DataChannel] send failed on" << m_label << ":" << m_lastError;
        return false;
    }
    return true;
}

bool DataChannel::send(const QByteArray &binary)
{
    if (!checkSendable(binary.size())) {
        qCWarning(lcRtc).noquote() << "[DataChannel] send refused:" << m_lastError;
        return false;
    }
    // g_bytes_new copies the data, so the caller's array isn't needed after this call; the unref
    // below drops only our own reference.
    GBytes *bytes = g_bytes_new(binary.constData(), gsize(binary.size()));
    GError *rawError = nullptr;
    const bool sent = gst_webrtc_data_channel_send_data_full(m_channel.get(), bytes, &rawError);
    g_bytes_unref(bytes);
    if (!sent) {
        const GErrorPtr error(rawError);
        m_lastError = error ? QString::fromUtf8(error->message) : QStringLiteral("send failed");
        qCWarning(lcRtc).noquote() << "[DataChannel] send failed on" << m_label << ":" << m_lastError;
        return false;
    }
    return true;
}

QCoro::Task<> DataChannel::sendWhenReady(QByteArray data, bool binary, qint64 highWaterMark)
{
    // Waiting can't make a message smaller, so it fails at once; checkSendable() is called just to
    // fill in m_lastError.
    if (data.size() > kMaxMessageBytes) {
        checkSendable(data.size());
        throw RtcError(m_lastError);
    }
    // A negative mark counts as 0, which waits for an empty buffer. With a mark of 1,000,000, a
    // backlog of exactly 1,000,000 already sends.
    const qint64 mark = std::max<qint64>(highWaterMark, 0);
    // Taken before the first suspension and kept in the coroutine's frame, so it can be asked
    // after the channel is destroyed.
    const Liveness::Token alive = m_liveness.token();
    while (bufferedAmount() > mark) {
        // Without this, a closed channel whose backlog never drains would keep the loop going. A
        // channel still connecting isn't stopped here; the send at the end refuses it.
        if (m_state == DataChannelState::closing || m_state == DataChannelState::closed) {
            throw RtcError(QStringLiteral("data channel \"%1\" is %2").arg(m_label, stateName(m_state)));
        }
        // The low event fires when the amount falls to the threshold; set it first, then look again,
        // so a drop in between is not missed.
        g_object_set(m_channel.get(), "buffered-amount-low-threshold", guint64(mark), nullptr);
        if (bufferedAmount() <= mark) {
            break;
        }
        auto waiter = PendingOp<bool>::create();
        // Waiters the safety net already woke would otherwise pile up while the backlog stays high.
        std::erase_if(m_waiters, [](const auto &pending) { return pending->isDone(); });
        m_waiters.push_back(waiter);
        // Safety net should the low event have been missed after all.
        QTimer::singleShot(100, this, [waiter] { waiter->complete(true); });
        // The low event, the close and the timer all resume here, so the loop measures the backlog
        // again instead of trusting the wake-up.
        co_await *waiter;
        // Has to come before any member is touched; the text carries no label because m_label may
        // be gone too.
        if (!alive) {
            throw RtcError(QStringLiteral("data channel is gone"));
        }
    }
    // Text goes out as the UTF-8 it already is: a chunk is mostly Base64, and a round trip through
    // QString would copy and transcode every byte twice.
    const bool sent = binary ? send(data) : sendText(data);
    if (!sent) {
        throw RtcError(m_lastError);
    }
}

void DataChannel::close()
{
    if (m_state == DataChannelState::closed) {
        return;
    }
    // m_state stays as it is here and follows when the engine's on-close has been delivered.
    gst_webrtc_data_channel_close(m_channel.get());
}

void DataChannel::wakeWaiters()
{
    // On a later turn: a waiter resumed here could tear down this channel (or its peer connection)
    // while the caller still has signals to emit.
    for (auto &waiter : std::exchange(m_waiters, {})) {
        waiter->completeLater(true);
    }
}

void DataChannel::handleBufferedAmountLow()
{
    wakeWaiters();
    Q_EMIT bufferedAmountLow();
}

// Open and closed go through their handlers so that opened() and closed() are emitted as well; the
// delivered flags absorb a later event for the same change. Closing enters m_state only through
// here, as watch() connects no signal for it.
void DataChannel::syncState()
{
    GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CONNECTING;
    g_object_get(m_channel.get(), "ready-state", &state, nullptr);
    const auto mapped = stateFromGst(state);
    if (mapped == DataChannelState::open) {
        handleOpen();
    } else if (mapped == DataChannelState::closed) {
        handleClosed();
    } else {
        setState(mapped);
    }
}

void DataChannel::setState(DataChannelState state)
{
    if (m_state == state) {
        return;
    }
    m_state = state;
    qCDebug(lcRtc).noquote() << "[DataChannel]" << m_label << "state:" << stateName(state);
    Q_EMIT stateChanged(state);
}

// An open arriving after the close is ignored, which keeps closed final. stateChanged() goes out
// before opened().
void DataChannel::handleOpen()
{
    // A channel handed over already open may still report on-open later: deliver it once.
    if (m_openDelivered || m_closeDelivered) {
        return;
    }
    m_openDelivered = true;
    setState(DataChannelState::open);
    Q_EMIT opened();
}

// Reached from on-close, syncState() and handleError(); the first one wins. A channel that never
// opened still emits closed().
void DataChannel::handleClosed()
{
    if (m_closeDelivered) {
        return;
    }
    m_closeDelivered = true;
    setState(DataChannelState::closed);
    // The state is already closed, so a woken sender whose backlog is still above its mark sees
    // that and throws.
    wakeWaiters();
    Q_EMIT closed();
}

void DataChannel::handleMessage(const QByteArray &data, bool isBinary)
{
    Q_EMIT messageReceived(data, isBinary);
}

void DataChannel::handleError(const QString &error)
{
    // Calling an empty std::function throws, hence the first test. An error while the peer is
    // still connected is only reported and leaves m_state alone.
    if (m_peerHasClosed && m_peerHasClosed()) {
        qCInfo(lcRtc).noquote() << "[DataChannel]" << m_label << "ended: the peer closed the connection";
        handleClosed();
        return;
    }
    qCWarning(lcRtc).noquote() << "[DataChannel]" << m_label << "error:" << error;
    Q_EMIT errorOccurred(error);
}

} // namespace lumo::rtc
