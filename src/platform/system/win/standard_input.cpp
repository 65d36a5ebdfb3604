/*
 * Gathers standard input until the writer closes the pipe or the file ends, and returns it whole
 * or not at all. A pipe is first checked for waiting bytes, with a short sleep while it is empty,
 * so the deadline is looked at between reads; a disk file is read straight away. Both go through
 * readChunk, which appends the bytes and reports the end through its last parameter.
 */
#include "platform/system/standard_input.h"

#include <windows.h>

namespace lumo::platform {

namespace {

// A file or a pipe that reports its end: read until ReadFile says so.
bool readChunk(HANDLE input, std::string &into, bool &ended)
{
    char buffer[1024];
    DWORD count = 0;
    if (ReadFile(input, buffer, sizeof buffer, &count, nullptr) == 0) {
        // Once the writer has closed its end, reading an emptied pipe fails with this error: the
        // normal end, not a failure.
        if (GetLastError() == ERROR_BROKEN_PIPE) {
            ended = true;
            return true;
        }
        return false;
    }
    // A disk file reports its end as a successful read of zero bytes.
    if (count == 0) {
        ended = true;
        return true;
    }
    into.append(buffer, count);
    return true;
}

} // namespace

std::optional<std::string> readStandardInputToEnd(std::size_t maxBytes, std::chrono::milliseconds timeout)
{
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE) {
        return std::string();
    }
    const DWORD type = GetFileType(input);
    if (type != FILE_TYPE_PIPE && type != FILE_TYPE_DISK) {
        return std::string(); // a console, or nothing
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + timeout;
    std::string data;
    bool ended = false;
    while (!ended) {
        if (Clock::now() >= deadline) {
            return std::nullopt;
        }
        if (type == FILE_TYPE_PIPE) {
            // ReadFile on an anonymous pipe can't time out: only read what is there.
            DWORD available = 0;
            if (PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr) == 0) {
                // The writer has closed and its bytes have all been read, so what was gathered is
                // the complete input.
                if (GetLastError() == ERROR_BROKEN_PIPE) {
                    break;
                }
                return std::nullopt;
            }
            if (available == 0) {
                Sleep(5);
                continue;
            }
        }
        // A pipe has bytes waiting at this point, so ReadFile returns with what is there, up to
        // one buffer, instead of blocking.
        if (!readChunk(input, data, ended)) {
            return std::nullopt;
        }
        // Checked after each chunk, so data can pass the limit by at most one buffer before the
        // call gives up.
        if (data.size() > maxBytes) {
            return std::nullopt;
        }
    }
    return data;
}

} // namespace lumo::platform
