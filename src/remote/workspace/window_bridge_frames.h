#pragma once

#include "core/json.h"

#include <QByteArray>

#include <optional>

namespace lumo {

// The window bridge speaks length-prefixed JSON: a 4-byte big-endian length, then that many bytes
// of one JSON object in UTF-8. A handoff is a few hundred bytes; anything near the limit is a
// broken or hostile peer.
inline constexpr qsizetype kMaxBridgeFrameBytes = 16 * 1024;

[[nodiscard]] QByteArray encodeBridgeFrame(const Json &message);

// Splits what a socket delivers into frames. Once a frame is oversized or not a JSON object the
// reader stays broken: the connection can't be trusted to be in step any more and must go.
class BridgeFrameReader final {
public:
    enum class Status { incomplete, frame, broken };

    void append(const QByteArray &bytes);
    // The next whole frame, if one is buffered. `frame` is set only for Status::frame.
    [[nodiscard]] Status next(Json &frame);
    [[nodiscard]] bool isBroken() const { return m_broken; }
    // Part of a frame is buffered, waiting for the rest.
    [[nodiscard]] bool hasPartialFrame() const { return !m_buffer.isEmpty(); }

private:
    QByteArray m_buffer;
    bool m_broken = false;
};

} // namespace lumo
