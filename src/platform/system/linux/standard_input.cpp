/*
 * Collects standard input in chunks of up to 1024 bytes, waiting in poll before each read so that
 * a silent writer can't hold the call past the deadline. Only the end of input returns the data; a
 * time-out, an error or too many bytes gives none, never a part.
 */
#include "platform/system/standard_input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace lumo::platform {

std::optional<std::string> readStandardInputToEnd(std::size_t maxBytes, std::chrono::milliseconds timeout)
{
    if (isatty(STDIN_FILENO) == 1) {
        return std::string();
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + timeout;
    std::string input;
    char buffer[1024];
    for (;;) {
        // Worked out anew on each pass, so interrupted waits and slow writers share one time
        // limit. The cast rounds down: with 0.6 ms left it gives 0 and the call gives up.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return std::nullopt;
        }
        pollfd watched{STDIN_FILENO, POLLIN, 0};
        const int ready = poll(&watched, 1, static_cast<int>(left.count()));
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        if (ready == 0) {
            continue; // the deadline check above ends it
        }
        // POLLHUP can come without POLLIN once the writer has closed; the read then returns 0 and
        // the loop ends normally.
        if ((watched.revents & (POLLIN | POLLHUP)) == 0) {
            return std::nullopt; // POLLERR, POLLNVAL: no usable input
        }
        const ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            return std::nullopt;
        }
        if (count == 0) {
            return input;
        }
        input.append(buffer, static_cast<std::size_t>(count));
        // Exactly maxBytes is accepted: with a limit of 1000, chunks of 600 and 400 pass, and one
        // byte more gives none.
        if (input.size() > maxBytes) {
            return std::nullopt;
        }
    }
}

} // namespace lumo::platform
