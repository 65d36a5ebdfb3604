#pragma once

// A minimal harness for the Windows seam tests that run under wine: no Qt for Windows here. Each
// case prints one "PASS <name>" or "FAIL <name>: <where>: <what>" line; tests/wine/run.sh counts them.

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace winecheck {

struct Case {
    const char *name;
    void (*body)();
};

inline std::vector<Case> &cases()
{
    static std::vector<Case> all;
    return all;
}

inline std::vector<std::string> &failures()
{
    static std::vector<std::string> current;
    return current;
}

struct Registration {
    Registration(const char *name, void (*body)()) { cases().push_back({name, body}); }
};

inline void fail(const char *file, int line, const std::string &what)
{
    const char *fileName = file;
    for (const char *c = file; *c != '\0'; ++c) {
        if (*c == '/' || *c == '\\') {
            fileName = c + 1;
        }
    }
    failures().push_back(std::string(fileName) + ":" + std::to_string(line) + ": " + what);
}

// The X screen's size as tests/wine/run.sh read it from the display; 0 x 0 when it didn't say.
inline SIZE displaySize()
{
    SIZE size{0, 0};
    if (const char *text = std::getenv("LUMO_WINE_SCREEN"); text != nullptr) {
        std::sscanf(text, "%ldx%ld", &size.cx, &size.cy);
    }
    return size;
}

// The primary screen as Windows reports it.
inline SIZE screenSize()
{
    return {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

// Pumps this thread's messages until `isDone` holds, checking it after every batch of messages and
// at least every few milliseconds (for state that changes without a message to this thread, such as
// pixels on the X screen). The deadline only keeps a lost message from hanging the run; a case
// never depends on how fast the message came.
inline bool pumpUntil(const std::function<bool()> &isDone, DWORD deadlineMs = 15000)
{
    const ULONGLONG end = GetTickCount64() + deadlineMs;
    while (!isDone()) {
        const ULONGLONG now = GetTickCount64();
        if (now >= end) {
            return false;
        }
        constexpr ULONGLONG kRecheckMs = 10;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min(end - now, kRecheckMs)), QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) != 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return true;
}

inline std::string describe(const char *condition, const std::string &what)
{
    return what.empty() ? std::string(condition) : std::string(condition) + " [" + what + "]";
}

inline int runAll()
{
    int failed = 0;
    for (const Case &c : cases()) {
        failures().clear();
        try {
            c.body();
        } catch (const std::exception &error) {
            failures().push_back(std::string("unexpected exception: ") + error.what());
        } catch (...) {
            failures().push_back("unexpected exception");
        }
        if (failures().empty()) {
            std::printf("PASS %s\n", c.name);
        } else {
            ++failed;
            for (const std::string &failure : failures()) {
                std::printf("FAIL %s: %s\n", c.name, failure.c_str());
            }
        }
        std::fflush(stdout);
    }
    return failed == 0 ? 0 : 1;
}

} // namespace winecheck

#define WINE_CASE_JOIN2(a, b) a##b
#define WINE_CASE_JOIN(a, b) WINE_CASE_JOIN2(a, b)
#define WINE_CASE(name)                                                                                                \
    static void WINE_CASE_JOIN(wineCase_, __LINE__)();                                                                 \
    static const winecheck::Registration WINE_CASE_JOIN(wineRegistration_,                                             \
                                                        __LINE__)(name, &WINE_CASE_JOIN(wineCase_, __LINE__));         \
    static void WINE_CASE_JOIN(wineCase_, __LINE__)()

// Records a failure and goes on with the case.
#define CHECK_THAT(condition, what)                                                                                    \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            winecheck::fail(__FILE__, __LINE__, winecheck::describe(#condition, what));                                \
        }                                                                                                              \
    } while (false)
#define CHECK(condition) CHECK_THAT(condition, "")
// Records a failure and leaves the case: what follows depends on it.
#define REQUIRE_THAT(condition, what)                                                                                  \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            winecheck::fail(__FILE__, __LINE__, winecheck::describe(#condition, what));                                \
            return;                                                                                                    \
        }                                                                                                              \
    } while (false)
#define REQUIRE(condition) REQUIRE_THAT(condition, "")

#define WINE_TEST_MAIN                                                                                                 \
    int main()                                                                                                         \
    {                                                                                                                  \
        return winecheck::runAll();                                                                                    \
    }
