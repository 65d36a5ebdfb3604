/*
 * Treats the descriptor as a named pipe handle and asks Windows which process is at its client
 * end; none when the handle or the answer is unusable.
 */
#include "platform/system/local_socket_peer.h"

#include <windows.h>

namespace lumo::platform {

std::optional<std::int64_t> localSocketPeerProcessId(std::intptr_t descriptor)
{
    const auto pipe = reinterpret_cast<HANDLE>(descriptor);
    if (pipe == nullptr || pipe == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    ULONG processId = 0;
    // Id 0 belongs to the idle process, so it can't be a real client.
    if (GetNamedPipeClientProcessId(pipe, &processId) == 0 || processId == 0) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(processId);
}

} // namespace lumo::platform
