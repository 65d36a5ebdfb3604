/*
 * Packs JSON messages into length-prefixed frames and cuts a byte stream back into them. Since one
 * append can complete several frames, a caller repeats next until it stops returning
 * Status::frame.
 */
#include "remote/workspace/window_bridge_frames.h"

#include <QtEndian>

namespace lumo {

namespace {

constexpr qsizetype kHeaderBytes = 4;

} // namespace

QByteArray encodeBridgeFrame(const Json &message)
{
    const QByteArray body = dumpJsonBytes(message);
    QByteArray frame(kHeaderBytes, Qt::Uninitialized);
    qToBigEndian(static_cast<quint32>(body.size()), frame.data());
    frame.append(body);
    return frame;
}

void BridgeFrameReader::append(const QByteArray &bytes)
{
    if (m_broken) {
        return;
    }
    m_buffer.append(bytes);
}

BridgeFrameReader::Status BridgeFrameReader::next(Json &frame)
{
    if (m_broken) {
        return Status::broken;
    }
    if (m_buffer.size() < kHeaderBytes) {
        return Status::incomplete;
    }
    const quint32 length = qFromBigEndian<quint32>(m_buffer.constData());
    // Judged on the header alone, so an oversized frame is refused before its body is buffered.
    if (length > static_cast<quint32>(kMaxBridgeFrameBytes)) {
        m_broken = true;
        m_buffer.clear();
        return Status::broken;
    }
    // Nothing is consumed yet, so the next call reads the same header again. With a length of 20
    // and 15 bytes buffered, only 11 body bytes are here and the frame is incomplete.
    if (m_buffer.size() - kHeaderBytes < static_cast<qsizetype>(length)) {
        return Status::incomplete;
    }
    const QByteArray body = m_buffer.mid(kHeaderBytes, static_cast<qsizetype>(length));
    // Leaves the following frame's header at the front of the buffer.
    m_buffer.remove(0, kHeaderBytes + static_cast<qsizetype>(length));
    Json value = parseJson(body);
    if (value.is_discarded() || !value.is_object()) {
        m_broken = true;
        m_buffer.clear();
        return Status::broken;
    }
    frame = std::move(value);
    return Status::frame;
}

} // namespace lumo
