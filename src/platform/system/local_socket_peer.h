#pragma once

#include <cstdint>
#include <optional>

namespace lumo::platform {

// The process id of the other end of a connected local socket, as the system recorded it when that
// process connected (Linux: SO_PEERCRED on the socket; Windows: the named pipe's client process).
// `descriptor` is what QLocalSocket::socketDescriptor() gives on the accepting side. None when the
// system can't tell.
[[nodiscard]] std::optional<std::int64_t> localSocketPeerProcessId(std::intptr_t descriptor);

} // namespace lumo::platform
