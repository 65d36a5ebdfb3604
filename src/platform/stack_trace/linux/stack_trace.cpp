/*
 * Captures the calling thread's return addresses, has the C library turn them into text, and
 * numbers the lines from 0, starting at the caller.
 */
#include "platform/stack_trace/stack_trace.h"

#include <execinfo.h>

#include <cstdlib>
#include <memory>

namespace lumo::platform {

std::string currentStackTrace()
{
    constexpr int kMaxFrames = 64;
    void *frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    if (count <= 0) {
        return {};
    }
    // backtrace_symbols returns one malloc block that holds both the pointers and the strings, so
    // a single free releases it all.
    std::unique_ptr<char *, decltype(&std::free)> symbols(backtrace_symbols(frames, count), &std::free);
    if (!symbols) {
        return {};
    }
    std::string text;
    // Frame 0 is this function.
    for (int i = 1; i < count; ++i) {
        text += "#";
        text += std::to_string(i - 1);
        text += " ";
        text += symbols.get()[i];
        text += "\n";
    }
    return text;
}

} // namespace lumo::platform
