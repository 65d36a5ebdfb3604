#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace lumo::platform {

// Reads this process's standard input up to its end, once, at start-up: what a parent wrote into
// the pipe it gave the process before closing it. Gives up after `timeout` (the writer never
// closed), past `maxBytes`, or on a read error: none then. A terminal or console is not read (a
// person started the program): the result is empty.
[[nodiscard]] std::optional<std::string> readStandardInputToEnd(std::size_t maxBytes,
                                                                std::chrono::milliseconds timeout);

} // namespace lumo::platform
