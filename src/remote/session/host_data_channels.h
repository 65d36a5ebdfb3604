#pragma once

#include "remote/session/rtc/rtc_types.h"

#include <QList>
#include <QString>

namespace lumo {

// One data channel that the host opens on its peer connection; the viewer binds them by label.
struct HostDataChannelSpec {
    QString label;
    rtc::DataChannelInit init;
};

inline constexpr char kInputReliableLabel[] = "inputReliable";
inline constexpr char kInputRealtimeLabel[] = "inputRealtime";
inline constexpr char kFilesLabel[] = "files";
inline constexpr char kClipboardLabel[] = "clipboard";

// The host's channels in the order it creates them: in-band negotiated SCTP channels, no lifetime
// limit; only "inputRealtime" is unordered and never retransmits (stale pointer moves are useless).
[[nodiscard]] const QList<HostDataChannelSpec> &hostDataChannels();

} // namespace lumo
