#include "platform/stack_trace/stack_trace.h"

#include "wine_check.h"

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Frame {
    unsigned index = 0;
    std::string module;
    std::uintptr_t offset = 0;
};

// "#<index> <module>+0x<offset>" per line; false when a line doesn't read like that.
bool parse(const std::string &text, std::vector<Frame> &frames)
{
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t plus = line.rfind("+0x");
        const std::size_t space = line.find(' ');
        if (line.size() < 2 || line[0] != '#' || space == std::string::npos || plus == std::string::npos ||
            plus < space) {
            return false;
        }
        Frame frame;
        frame.index = unsigned(std::stoul(line.substr(1, space - 1)));
        frame.module = line.substr(space + 1, plus - space - 1);
        frame.offset = std::uintptr_t(std::stoull(line.substr(plus + 3), nullptr, 16));
        frames.push_back(frame);
    }
    return true;
}

std::uintptr_t offsetInThisProgram(const void *address)
{
    return reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(GetModuleHandleW(nullptr));
}

__attribute__((noinline)) std::string traceFromHere()
{
    std::string trace = lumo::platform::currentStackTrace();
    // Keeps the call above from becoming a tail call, so this function is the first frame.
    asm volatile("" ::: "memory");
    return trace;
}

__attribute__((noinline)) std::string traceAtDepth(int depth)
{
    if (depth <= 0) {
        return traceFromHere();
    }
    std::string trace = traceAtDepth(depth - 1);
    asm volatile("" ::: "memory");
    return trace;
}

} // namespace

WINE_CASE("frames are numbered lines of module file name and offset, starting at the caller")
{
    const std::string trace = traceFromHere();
    std::vector<Frame> frames;
    REQUIRE_THAT(parse(trace, frames), trace);
    REQUIRE_THAT(frames.size() >= 3, trace);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        CHECK_THAT(frames[i].index == i, trace);
        CHECK_THAT(frames[i].module.find_first_of("\\/:") == std::string::npos, frames[i].module);
    }
    CHECK_THAT(frames[0].module == "tst_stack_trace.exe", frames[0].module);
    // The first frame returns into traceFromHere, just after its call.
    const std::uintptr_t start = offsetInThisProgram(reinterpret_cast<const void *>(&traceFromHere));
    CHECK_THAT(frames[0].offset > start && frames[0].offset < start + 512, trace);
}

WINE_CASE("a deep stack is cut at the frame limit")
{
    const std::string trace = traceAtDepth(200);
    std::vector<Frame> frames;
    REQUIRE_THAT(parse(trace, frames), trace);
    CHECK_THAT(frames.size() == 62, std::to_string(frames.size()) + " frames");
    const std::uintptr_t start = offsetInThisProgram(reinterpret_cast<const void *>(&traceAtDepth));
    for (std::size_t i = 1; i < frames.size(); ++i) {
        CHECK_THAT(frames[i].offset > start && frames[i].offset < start + 512, std::to_string(i));
    }
}

WINE_TEST_MAIN
