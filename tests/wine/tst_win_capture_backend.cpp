/*
 * Checks the capture backend against a live display. Each case makes its own WinCaptureBackend,
 * takes targets from listTargets or builds them by hand, and passes them to captureLaunchLine and
 * grabThumbnail. Expected sizes, handles and positions come from Win32 calls or the environment,
 * so the backend is not measured against itself. Windows of another program come from a second
 * process run by CaptureHelper, with two named events marking when they may be listed and when it
 * should quit. A target that can't be captured shows in two ways: the launch line throws
 * std::runtime_error, the thumbnail has no pixels.
 */
#include "platform/capture/win/win_capture_backend.h"

#include "wine_check.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>

using namespace lumo::platform;

namespace {

constexpr char kHelperTitle[] = "Rapor \xe2\x80\x93 \xc5\x9f\xc3\xbck\xc3\xbcr \xe2\x9c\x93";
constexpr wchar_t kHelperWideTitle[] = L"Rapor \u2013 \u015f\u00fck\u00fcr \u2713";

// Keeps the last separator, so "C:\t\a.exe" gives "C:\t\" plus the file name. With no separator,
// npos + 1 wraps to 0 and the bare file name is returned.
std::wstring besideThisProgram(const wchar_t *fileName)
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    folder.resize(folder.find_last_of(L"\\/") + 1);
    return folder + fileName;
}

// The second program with its windows; told to quit (and waited for) when this goes away.
class CaptureHelper final {
public:
    CaptureHelper()
    {
        // Both events exist before the process starts, so it can find them by name at once. They
        // are manual-reset: once set they stay set, and a signal sent before the wait begins is
        // not lost.
        m_ready = CreateEventW(nullptr, TRUE, FALSE, L"LumoWineCaptureHelperReady");
        m_quit = CreateEventW(nullptr, TRUE, FALSE, L"LumoWineCaptureHelperQuit");
        // Quoted because the folder may contain spaces. CreateProcessW may write into its command
        // line, so it gets the buffer of a modifiable string.
        std::wstring command = L"\"" + besideThisProgram(L"helper_capture_windows.exe") + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                           &m_process) == 0) {
            return;
        }
        // Waiting on the process too ends the wait early if the helper dies during startup. That
        // returns WAIT_OBJECT_0 + 1, which counts as not ready, as does the 30 second timeout.
        const HANDLE waits[] = {m_ready, m_process.hProcess};
        m_isReady = WaitForMultipleObjects(2, waits, FALSE, 30000) == WAIT_OBJECT_0;
    }
    ~CaptureHelper() { stop(); }
    CaptureHelper(const CaptureHelper &) = delete;
    CaptureHelper &operator=(const CaptureHelper &) = delete;

    [[nodiscard]] bool isReady() const { return m_isReady; }

    // Can be called twice: a case may stop the helper early and the destructor calls this again.
    // Clearing the handles makes the second call do nothing.
    void stop()
    {
        if (m_process.hProcess != nullptr) {
            SetEvent(m_quit);
            if (WaitForSingleObject(m_process.hProcess, 30000) != WAIT_OBJECT_0) {
                // TerminateProcess returns before the process has ended, hence the second wait.
                // Callers rely on the helper being gone when stop() returns.
                TerminateProcess(m_process.hProcess, 1);
                WaitForSingleObject(m_process.hProcess, INFINITE);
            }
            CloseHandle(m_process.hProcess);
            CloseHandle(m_process.hThread);
            m_process = {};
        }
        if (m_ready != nullptr) {
            CloseHandle(m_ready);
            CloseHandle(m_quit);
            m_ready = m_quit = nullptr;
        }
    }

private:
    HANDLE m_ready = nullptr;
    HANDLE m_quit = nullptr;
    PROCESS_INFORMATION m_process{};
    bool m_isReady = false;
};

// Matches the whole name. The result points into `targets`, so it must not outlive that vector,
// and a temporary list is good only for a null check.
const CaptureTarget *findByName(const std::vector<CaptureTarget> &targets, const std::string &name)
{
    const auto found =
        std::find_if(targets.begin(), targets.end(), [&](const CaptureTarget &t) { return t.name == name; });
    return found == targets.end() ? nullptr : &*found;
}

// Matches part of a name, so an unwanted window is noticed even if its title is listed with text
// around it.
bool containsName(const std::vector<CaptureTarget> &targets, const std::string &part)
{
    return std::any_of(targets.begin(), targets.end(),
                       [&](const CaptureTarget &t) { return t.name.find(part) != std::string::npos; });
}

// Only std::runtime_error counts as a refusal. Any other exception passes through to runAll, which
// fails the case.
bool throwsRuntimeError(WinCaptureBackend &backend, const CaptureTarget &target)
{
    try {
        (void)backend.captureLaunchLine(target);
    } catch (const std::runtime_error &) {
        return true;
    }
    return false;
}

} // namespace

WINE_CASE("the screen is listed with its size, name and capture line")
{
    const SIZE screen = winecheck::displaySize();
    REQUIRE_THAT(screen.cx > 0 && screen.cy > 0, "the display size is given in LUMO_WINE_SCREEN");
    WinCaptureBackend backend;
    const auto screens = backend.listTargets(CaptureKind::screen);
    REQUIRE(screens.size() == 1);
    const CaptureTarget &target = screens.front();
    CHECK(target.id == "screen:0");
    CHECK(target.kind == CaptureKind::screen);
    // The id counts from 0 and the name from 1: on a 1024x768 display, "screen:0" is called "Ekran
    // 1 (1024x768)".
    CHECK(target.name == "Ekran 1 (" + std::to_string(screen.cx) + "x" + std::to_string(screen.cy) + ")");
    CHECK(target.x == 0 && target.y == 0 && target.width == screen.cx && target.height == screen.cy);
    const std::string line = backend.captureLaunchLine(target);
    CHECK_THAT(line.rfind("d3d11screencapturesrc monitor-handle=", 0) == 0, line);
    // The trailing space limits the match to a handle that is exactly zero, meaning no monitor was
    // resolved.
    CHECK_THAT(line.find("monitor-handle=0 ") == std::string::npos, line);
    CHECK_THAT(line.size() > 12 && line.compare(line.size() - 17, 17, " show-cursor=true") == 0, line);
}

WINE_CASE("the screen's thumbnail shows what is on the screen, scaled to fit")
{
    const SIZE screen = winecheck::screenSize();
    // A borderless topmost window filled by its class brush gives the grab a known colour over the
    // whole screen. DefWindowProcW paints that brush when the background is erased, so no paint
    // code is needed.
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hbrBackground = CreateSolidBrush(RGB(250, 20, 10));
    windowClass.lpszClassName = L"LumoWineRedCover";
    RegisterClassExW(&windowClass);
    HWND cover = CreateWindowExW(WS_EX_TOPMOST, windowClass.lpszClassName, L"", WS_POPUP | WS_VISIBLE, 0, 0, screen.cx,
                                 screen.cy, nullptr, nullptr, windowClass.hInstance, nullptr);
    REQUIRE(cover != nullptr);
    UpdateWindow(cover);

    WinCaptureBackend backend;
    const auto screens = backend.listTargets(CaptureKind::screen);
    REQUIRE(screens.size() == 1);
    // Painting reaches the X server asynchronously: wait until the cover shows in the grab.
    CaptureImage image;
    const bool isRed = winecheck::pumpUntil([&] {
        image = backend.grabThumbnail(screens.front(), 320, 240);
        // An empty grab has no centre pixel to index, so it counts as "not yet" and is tried
        // again.
        if (image.bgrx.size() < 4) {
            return false;
        }
        // Byte offset of the middle pixel, four bytes each: for 320x240 it is (120 * 320 + 160) *
        // 4 = 154240. Bytes run blue, green, red, so the cover reads about 10, 20, 250, and the
        // limits leave room for small colour shifts.
        const std::size_t centre = (std::size_t(image.height / 2) * std::size_t(image.width) + image.width / 2) * 4;
        return image.bgrx[centre] < 60 && image.bgrx[centre + 1] < 60 && image.bgrx[centre + 2] > 200;
    });
    DestroyWindow(cover);
    CHECK(isRed);
    // Fits the box on one side and keeps the screen's shape within a pixel.
    CHECK(image.width <= 320 && image.height <= 240 && (image.width == 320 || image.height == 240));
    // Compares the two ratios by cross-multiplying, without division; one row of height shifts the
    // difference by screen.cx. On 1366x768, heights 180 (difference 120) and 179 (1246) both pass
    // at width 320, while 178 (2612) fails.
    CHECK(std::abs(std::int64_t{image.width} * screen.cy - std::int64_t{image.height} * screen.cx) <= screen.cx);
    CHECK(image.bgrx.size() == std::size_t(image.width) * std::size_t(image.height) * 4);
    bool isOpaque = true;
    for (std::size_t i = 3; i < image.bgrx.size(); i += 4) {
        isOpaque = isOpaque && image.bgrx[i] == 0xff;
    }
    CHECK(isOpaque);
    CHECK(backend.grabThumbnail(screens.front(), 0, 240).bgrx.empty());
}

WINE_CASE("other programs' windows are listed with tidy UTF-8 titles; own, tool, hidden and minimised ones are not")
{
    // Visible and titled like an ordinary application window, so what sets it apart from the
    // helper's listed windows is that this process owns it.
    HWND own = CreateWindowExW(0, L"STATIC", L"own window of the test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200,
                               100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    REQUIRE(own != nullptr);
    CaptureHelper helper;
    REQUIRE(helper.isReady());

    WinCaptureBackend backend;
    const auto windows = backend.listTargets(CaptureKind::window);
    const CaptureTarget *report = findByName(windows, kHelperTitle);
    REQUIRE_THAT(report != nullptr, std::to_string(windows.size()) + " windows listed");
    HWND handle = FindWindowW(nullptr, kHelperWideTitle);
    REQUIRE(handle != nullptr);
    // The id carries the window handle as a decimal number, and the launch line below repeats the
    // same number.
    CHECK(report->id == "window:" + std::to_string(reinterpret_cast<std::uintptr_t>(handle)));
    CHECK(report->kind == CaptureKind::window);
    RECT rect{};
    GetWindowRect(handle, &rect);
    CHECK(report->x == rect.left && report->y == rect.top && report->width == rect.right - rect.left &&
          report->height == rect.bottom - rect.top);
    CHECK(backend.captureLaunchLine(*report) ==
          "d3d11screencapturesrc window-handle=" + std::to_string(reinterpret_cast<std::uintptr_t>(handle)) +
              " show-cursor=true");
    CHECK(findByName(windows, "Ayarlarlisten") != nullptr);

    struct Row {
        const char *name;
        const char *title;
    };
    const Row leftOut[] = {
        {"own window", "own window of the test"},
        {"tool window", "helper tool window"},
        {"minimised window", "helper minimised window"},
        {"hidden window", "helper hidden window"},
    };
    for (const Row &row : leftOut) {
        CHECK_THAT(!containsName(windows, row.title), row.name);
    }
    CHECK(std::none_of(windows.begin(), windows.end(), [](const CaptureTarget &t) { return t.name.empty(); }));

    // A window that is gone can no longer be captured.
    const CaptureTarget gone = *report;
    // Returns only after the process has ended, so its windows no longer exist when the three
    // checks below use the old target.
    helper.stop();
    CHECK(throwsRuntimeError(backend, gone));
    CHECK(backend.grabThumbnail(gone, 320, 240).bgrx.empty());
    CHECK(!findByName(backend.listTargets(CaptureKind::window), kHelperTitle));
    DestroyWindow(own);
}

WINE_CASE("ids that name no screen or window are refused")
{
    struct Row {
        const char *name;
        const char *id;
        CaptureKind kind;
    };
    // Several ids are nearly valid: "screen:0 x" starts with a good number, "monitor:0" has a good
    // number behind the wrong prefix, and the long window id exceeds 64 bits. A parser that stops
    // early or wraps around would accept them.
    const Row rows[] = {
        {"screen past the last", "screen:7", CaptureKind::screen},
        {"negative screen", "screen:-1", CaptureKind::screen},
        {"screen without number", "screen:", CaptureKind::screen},
        {"screen with trailing text", "screen:0 x", CaptureKind::screen},
        {"null window", "window:0", CaptureKind::window},
        {"window that never was", "window:123456789", CaptureKind::window},
        {"window with letters", "window:abc", CaptureKind::window},
        {"window overflowing", "window:99999999999999999999999", CaptureKind::window},
        {"other prefix", "monitor:0", CaptureKind::screen},
    };
    WinCaptureBackend backend;
    for (const Row &row : rows) {
        CaptureTarget target;
        target.id = row.id;
        target.kind = row.kind;
        // A plausible size, so that the id is the only thing wrong with the target.
        target.width = 100;
        target.height = 100;
        CHECK_THAT(throwsRuntimeError(backend, target), row.name);
        CHECK_THAT(backend.grabThumbnail(target, 320, 240).bgrx.empty(), row.name);
    }
}

WINE_TEST_MAIN
