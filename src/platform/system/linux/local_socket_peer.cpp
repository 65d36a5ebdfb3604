/*
 * Asks the kernel for the credentials it keeps with the socket and returns the process id from
 * them, or none when there is no usable answer.
 */
#include "platform/system/local_socket_peer.h"

#include <sys/socket.h>

namespace lumo::platform {

std::optional<std::int64_t> localSocketPeerProcessId(std::intptr_t descriptor)
{
    if (descriptor < 0) {
        return std::nullopt;
    }
    ucred credentials{};
    socklen_t length = sizeof credentials;
    // The kernel gives pid 0 when the peer isn't visible in this process's pid namespace, so 0
    // counts as unknown.
    if (getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof credentials || credentials.pid <= 0) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(credentials.pid);
}

} // namespace lumo::platform
