/*
 * Lists monitors and top-level windows as capture targets, draws thumbnails of them with GDI and
 * builds the GStreamer source text that captures one. A target travels between calls as a text id
 * such as "screen:0": listTargets writes it, and the other two methods parse it and look the
 * target up again, so they work from the desktop as it is at that moment. When the lookup finds
 * nothing, grabThumbnail gives an empty image while captureLaunchLine throws. Only the DWM
 * function pointer outlives a call.
 */
#include "platform/capture/win/win_capture_backend.h"

#include "platform/capture/capture_limits.h"

#include <windows.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumo::platform {

namespace {

constexpr int kMaxTitleChars = 1024;
// DWMWA_CLOAKED; dwmapi is loaded at run time so that linking needs nothing beyond user32/gdi32.
constexpr DWORD kDwmCloaked = 14;
// PW_RENDERFULLCONTENT: also renders DirectComposition content (browsers, modern apps).
constexpr UINT kRenderFullContent = 0x00000002;

// Asks for the size first, then converts into a buffer of exactly that size. The length is passed
// explicitly, so no terminator is counted or written. Text that can't be converted comes back
// empty, which collectWindow treats as a window without a name.
std::string toUtf8(const std::wstring &text)
{
    if (text.empty()) {
        return {};
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    if (size <= 0) {
        return {};
    }
    std::string utf8(std::size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), utf8.data(), size, nullptr, nullptr);
    return utf8;
}

struct Monitor {
    HMONITOR handle = nullptr;
    RECT rect{};
};

// Skips a monitor whose details can't be read or whose area is empty, and returns TRUE either way
// so that the enumeration goes on to the next one.
BOOL CALLBACK collectMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM data)
{
    auto *list = reinterpret_cast<std::vector<Monitor> *>(data);
    MONITORINFOEXW info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(monitor, &info) != 0 && info.rcMonitor.right > info.rcMonitor.left &&
        info.rcMonitor.bottom > info.rcMonitor.top) {
        list->push_back({monitor, info.rcMonitor});
    }
    return TRUE;
}

// The position in this list is the number in a "screen:" id, so listTargets and monitorOf must
// both go through here to count the same monitors.
std::vector<Monitor> monitors()
{
    std::vector<Monitor> list;
    EnumDisplayMonitors(nullptr, nullptr, collectMonitor, reinterpret_cast<LPARAM>(&list));
    return list;
}

// A cloaked window passes IsWindowVisible although nothing of it is on the screen. Where the DWM
// function is missing or fails, the window counts as not cloaked and stays in the list.
bool isCloaked(HWND window)
{
    using GetAttribute = HRESULT(WINAPI *)(HWND, DWORD, PVOID, DWORD);
    // Looked up once, on the first call. The library is never freed, because the kept pointer is
    // valid only while it stays loaded.
    static const GetAttribute getAttribute = []() -> GetAttribute {
        HMODULE dwm = LoadLibraryW(L"dwmapi.dll");
        if (dwm == nullptr) {
            return nullptr;
        }
        // Through void(*)() so the compiler accepts the change of signature.
        return reinterpret_cast<GetAttribute>(
            reinterpret_cast<void (*)()>(GetProcAddress(dwm, "DwmGetWindowAttribute")));
    }();
    if (getAttribute == nullptr) {
        return false;
    }
    DWORD cloaked = 0;
    return SUCCEEDED(getAttribute(window, kDwmCloaked, &cloaked, sizeof cloaked)) && cloaked != 0;
}

std::string windowIdText(HWND window)
{
    return "window:" + std::to_string(reinterpret_cast<std::uintptr_t>(window));
}

// Accepts the prefix followed by decimal digits up to the very end: "screen:12" gives 12, while
// "screen:", "screen:1x", "screen:-1" and a number too large for the type give none.
std::optional<std::uintptr_t> parseNumber(const std::string &id, std::string_view prefix)
{
    if (id.size() <= prefix.size() || id.compare(0, prefix.size(), prefix) != 0) {
        return std::nullopt;
    }
    const char *first = id.data() + prefix.size();
    const char *last = id.data() + id.size();
    std::uintptr_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value, 10);
    if (error != std::errc() || end != last) {
        return std::nullopt;
    }
    return value;
}

// The index counts in a fresh enumeration, so the id means whichever monitor holds that place now;
// an index past the end gives none.
std::optional<Monitor> monitorOf(const std::string &id)
{
    const auto index = parseNumber(id, "screen:");
    const auto all = monitors();
    if (!index || *index >= all.size()) {
        return std::nullopt;
    }
    return all[*index];
}

// A live top-level window named by the id, or none.
HWND windowOf(const std::string &id)
{
    const auto value = parseNumber(id, "window:");
    // Zero is refused because a null handle is this function's answer for "no such window".
    if (!value || *value == 0) {
        return nullptr;
    }
    HWND window = reinterpret_cast<HWND>(*value);
    return IsWindow(window) != 0 ? window : nullptr;
}

struct WindowScan {
    std::vector<CaptureTarget> targets;
    DWORD ownProcess = 0;
};

// Adds the window if a user could recognise and pick it: visible, not minimised, not a tool
// window, with a title and a real area. Every path returns TRUE, since FALSE would end the
// enumeration and drop the windows still to come.
BOOL CALLBACK collectWindow(HWND window, LPARAM data)
{
    auto *scan = reinterpret_cast<WindowScan *>(data);
    if (IsWindowVisible(window) == 0 || IsIconic(window) != 0) {
        return TRUE;
    }
    if ((GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) != 0) {
        return TRUE;
    }
    // Sharing our own window would show the share inside itself.
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == scan->ownProcess || isCloaked(window)) {
        return TRUE;
    }
    const int length = GetWindowTextLengthW(window);
    if (length <= 0) {
        return TRUE;
    }
    // One more than the title for the terminator that GetWindowTextW writes: a title of 2000
    // characters gets a buffer of 1025 and is cut to 1024.
    std::wstring title(std::size_t(std::min(length, kMaxTitleChars)) + 1, L'\0');
    const int copied = GetWindowTextW(window, title.data(), int(title.size()));
    if (copied <= 0) {
        return TRUE;
    }
    // The title may have changed since its length was asked, so the count really copied decides;
    // this also drops the terminator.
    title.resize(std::size_t(copied));
    std::string name = tidyCaptureName(toUtf8(title));
    RECT rect{};
    if (name.empty() || GetWindowRect(window, &rect) == 0 || rect.right <= rect.left || rect.bottom <= rect.top) {
        return TRUE;
    }
    scan->targets.push_back({windowIdText(window), std::move(name), CaptureKind::window, int(rect.left), int(rect.top),
                             int(rect.right - rect.left), int(rect.bottom - rect.top)});
    return TRUE;
}

// Owns the DC of the whole virtual screen, so monitor rectangles can be used as source coordinates
// as they are, negative ones included.
class ScreenDc final {
public:
    ScreenDc() : m_dc(GetDC(nullptr)) { }
    ~ScreenDc()
    {
        if (m_dc != nullptr) {
            ReleaseDC(nullptr, m_dc);
        }
    }
    ScreenDc(const ScreenDc &) = delete;
    ScreenDc &operator=(const ScreenDc &) = delete;
    [[nodiscard]] HDC get() const { return m_dc; }

private:
    HDC m_dc;
};

// A memory DC with one bitmap selected into it; both go away together.
class BitmapDc final {
public:
    // Takes ownership of the bitmap even when the DC can't be made, so a caller can pass a fresh
    // handle straight in and only has to check valid().
    BitmapDc(HDC reference, HBITMAP bitmap) : m_dc(CreateCompatibleDC(reference)), m_bitmap(bitmap)
    {
        if (m_dc != nullptr && m_bitmap != nullptr) {
            m_previous = SelectObject(m_dc, m_bitmap);
        }
    }
    ~BitmapDc()
    {
        if (m_dc != nullptr) {
            // The bitmap must be out of the DC before DeleteObject, because GDI doesn't delete a
            // bitmap that is still selected.
            if (m_previous != nullptr) {
                SelectObject(m_dc, m_previous);
            }
            DeleteDC(m_dc);
        }
        if (m_bitmap != nullptr) {
            DeleteObject(m_bitmap);
        }
    }
    BitmapDc(const BitmapDc &) = delete;
    BitmapDc &operator=(const BitmapDc &) = delete;
    [[nodiscard]] bool valid() const { return m_dc != nullptr && m_bitmap != nullptr && m_previous != nullptr; }
    [[nodiscard]] HDC get() const { return m_dc; }

private:
    HDC m_dc;
    HBITMAP m_bitmap;
    HGDIOBJ m_previous = nullptr;
};

} // namespace

std::vector<CaptureTarget> WinCaptureBackend::listTargets(CaptureKind kind)
{
    if (kind == CaptureKind::window) {
        WindowScan scan;
        scan.ownProcess = GetCurrentProcessId();
        // collectWindow never stops the enumeration itself, so zero here means that the call
        // failed. An empty list is a normal result.
        if (EnumWindows(collectWindow, reinterpret_cast<LPARAM>(&scan)) == 0) {
            throw std::runtime_error("Pencereler listelenemedi.");
        }
        return scan.targets;
    }
    const auto all = monitors();
    if (all.empty()) {
        throw std::runtime_error("Ekranlar listelenemedi.");
    }
    std::vector<CaptureTarget> targets;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const RECT &rect = all[i].rect;
        // Ids count from 0 and names from 1: a second monitor spanning x 1920 to 3840 and y 0 to
        // 1080 becomes "screen:1", named "Ekran 2 (1920x1080)".
        const int width = int(rect.right - rect.left);
        const int height = int(rect.bottom - rect.top);
        targets.push_back(
            {"screen:" + std::to_string(i),
             "Ekran " + std::to_string(i + 1) + " (" + std::to_string(width) + "x" + std::to_string(height) + ")",
             CaptureKind::screen, int(rect.left), int(rect.top), width, height});
    }
    return targets;
}

CaptureImage WinCaptureBackend::grabThumbnail(const CaptureTarget &target, int maxWidth, int maxHeight)
{
    if (maxWidth <= 0 || maxHeight <= 0) {
        return {};
    }
    HWND window = nullptr;
    RECT rect{};
    if (target.kind == CaptureKind::screen) {
        const auto monitor = monitorOf(target.id);
        if (!monitor) {
            return {};
        }
        rect = monitor->rect;
    } else {
        window = windowOf(target.id);
        if (window == nullptr || IsIconic(window) != 0 || GetWindowRect(window, &rect) == 0) {
            return {};
        }
    }
    const int width = int(rect.right - rect.left);
    const int height = int(rect.bottom - rect.top);
    // The source size is bounded before anything is allocated, since a window needs a bitmap of
    // its full size below.
    if (width <= 0 || height <= 0 || width > kMaxCaptureSide || height > kMaxCaptureSide) {
        return {};
    }
    const ThumbnailSize size = fitThumbnail(width, height, maxWidth, maxHeight);
    const int outWidth = size.width;
    const int outHeight = size.height;

    const ScreenDc screen;
    if (screen.get() == nullptr) {
        return {};
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = outWidth;
    info.bmiHeader.biHeight = -outHeight; // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    // GDI owns the pixel memory behind bits and frees it with the bitmap, so it may be read only
    // while out lives.
    const BitmapDc out(screen.get(), CreateDIBSection(screen.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!out.valid() || bits == nullptr) {
        return {};
    }
    // HALFTONE averages source pixels when shrinking instead of dropping rows and columns. Windows
    // requires the brush origin to be set again after choosing it.
    SetStretchBltMode(out.get(), HALFTONE);
    SetBrushOrgEx(out.get(), 0, 0, nullptr);

    bool drawn = false;
    // A null window can only mean a screen here, because a window that wasn't found has already
    // returned.
    if (window == nullptr) {
        // CAPTUREBLT brings in layered windows, which a plain copy from the screen may leave out.
        drawn = StretchBlt(out.get(), 0, 0, outWidth, outHeight, screen.get(), int(rect.left), int(rect.top), width,
                           height, SRCCOPY | CAPTUREBLT) != 0;
    } else {
        // The window paints itself into a full-size bitmap, even when covered by others.
        const BitmapDc full(screen.get(), CreateCompatibleBitmap(screen.get(), width, height));
        // Before Windows 8.1 the full-content flag is refused: paint the classic way then.
        if (full.valid() &&
            (PrintWindow(window, full.get(), kRenderFullContent) != 0 || PrintWindow(window, full.get(), 0) != 0)) {
            // The source starts at 0,0 and not at rect, because the window was painted at the
            // origin of its own bitmap.
            drawn = StretchBlt(out.get(), 0, 0, outWidth, outHeight, full.get(), 0, 0, width, height, SRCCOPY) != 0;
        }
    }
    if (!drawn) {
        return {};
    }
    // GDI may batch its drawing, so it must finish before the pixels are read directly from
    // memory.
    GdiFlush();
    CaptureImage image;
    image.width = outWidth;
    image.height = outHeight;
    const auto *from = static_cast<const std::uint8_t *>(bits);
    // Rows of 32-bit pixels need no padding, so the image is one block: 320x180 takes 320 * 180 *
    // 4 = 230400 bytes.
    image.bgrx.assign(from, from + std::size_t(outWidth) * std::size_t(outHeight) * 4);
    // GDI doesn't keep the fourth byte of a pixel meaningful; setting it to 0xff makes the image
    // opaque for a reader that takes it as alpha.
    for (std::size_t i = 3; i < image.bgrx.size(); i += 4) {
        image.bgrx[i] = 0xff;
    }
    return image;
}

std::string WinCaptureBackend::captureLaunchLine(const CaptureTarget &target)
{
    // Only handles looked up again here go into the line, never text from the target.
    if (target.kind == CaptureKind::screen) {
        const auto monitor = monitorOf(target.id);
        if (!monitor) {
            throw std::runtime_error("Ekran artik mevcut degil.");
        }
        return "d3d11screencapturesrc monitor-handle=" +
               std::to_string(reinterpret_cast<std::uintptr_t>(monitor->handle)) + " show-cursor=true";
    }
    HWND window = windowOf(target.id);
    if (window == nullptr) {
        throw std::runtime_error("Pencere artik mevcut degil.");
    }
    return "d3d11screencapturesrc window-handle=" + std::to_string(reinterpret_cast<std::uintptr_t>(window)) +
           " show-cursor=true";
}

} // namespace lumo::platform
