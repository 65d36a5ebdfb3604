/*
 * Builds the host's channel table on the first call and hands every caller a reference to that
 * same list.
 */
#include "remote/session/host_data_channels.h"

namespace lumo {

const QList<HostDataChannelSpec> &hostDataChannels()
{
    // Empty braces leave a channel's DataChannelInit at its defaults.
    static const QList<HostDataChannelSpec> channels = {
        {QString::fromLatin1(kInputReliableLabel), {}},
        {QString::fromLatin1(kInputRealtimeLabel), {.ordered = false, .maxRetransmits = 0}},
        {QString::fromLatin1(kFilesLabel), {}},
        {QString::fromLatin1(kClipboardLabel), {}},
    };
    return channels;
}

} // namespace lumo
