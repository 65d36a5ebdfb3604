#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

namespace lumo::platform {

// user32 MOUSEINPUT, field for field.
struct MouseInputRecord {
    std::int32_t dx;
    std::int32_t dy;
    std::uint32_t mouseData;
    std::uint32_t dwFlags;
    std::uint32_t time;
    std::uintptr_t dwExtraInfo;
};

// user32 KEYBDINPUT, field for field.
struct KeyboardInputRecord {
    std::uint16_t wVk;
    std::uint16_t wScan;
    std::uint32_t dwFlags;
    std::uint32_t time;
    std::uintptr_t dwExtraInfo;
};

// user32 INPUT with the same layout (40 bytes on 64-bit), so the Windows side can hand it on as it is.
struct InputRecord {
    std::uint32_t type;
    union {
        MouseInputRecord mi;
        KeyboardInputRecord ki;
    };
};

static_assert(sizeof(void *) != 8 || sizeof(InputRecord) == 40, "InputRecord must match user32 INPUT");

inline constexpr int kInputRecordSize = static_cast<int>(sizeof(InputRecord));

inline constexpr std::uint32_t kInputMouse = 0;
inline constexpr std::uint32_t kInputKeyboard = 1;

inline constexpr std::uint32_t kMouseEventMove = 0x0001;
inline constexpr std::uint32_t kMouseEventLeftDown = 0x0002;
inline constexpr std::uint32_t kMouseEventLeftUp = 0x0004;
inline constexpr std::uint32_t kMouseEventRightDown = 0x0008;
inline constexpr std::uint32_t kMouseEventRightUp = 0x0010;
inline constexpr std::uint32_t kMouseEventMiddleDown = 0x0020;
inline constexpr std::uint32_t kMouseEventMiddleUp = 0x0040;
inline constexpr std::uint32_t kMouseEventXDown = 0x0080;
inline constexpr std::uint32_t kMouseEventXUp = 0x0100;
inline constexpr std::uint32_t kMouseEventWheel = 0x0800;
inline constexpr std::uint32_t kMouseEventHWheel = 0x1000;
inline constexpr std::uint32_t kMouseEventVirtualDesk = 0x4000;
inline constexpr std::uint32_t kMouseEventAbsolute = 0x8000;
// MOVE | VIRTUALDESK | ABSOLUTE: a position on the whole virtual desktop, 0..65535 on each axis.
inline constexpr std::uint32_t kMouseEventAbsoluteMove = kMouseEventMove | kMouseEventVirtualDesk | kMouseEventAbsolute;
inline constexpr std::int32_t kAbsoluteMax = 65535;

inline constexpr std::uint32_t kXButton1 = 1;
inline constexpr std::uint32_t kXButton2 = 2;
// One wheel detent.
inline constexpr std::int32_t kWheelDelta = 120;

inline constexpr std::uint32_t kKeyEventExtendedKey = 0x0001;
inline constexpr std::uint32_t kKeyEventKeyUp = 0x0002;
inline constexpr std::uint32_t kKeyEventUnicode = 0x0004;
inline constexpr std::uint32_t kKeyEventScanCode = 0x0008;

inline constexpr std::uint32_t kMapVkToVsc = 0;

inline constexpr int kSmCxScreen = 0;
inline constexpr int kSmCyScreen = 1;
inline constexpr int kSmXVirtualScreen = 76;
inline constexpr int kSmYVirtualScreen = 77;
inline constexpr int kSmCxVirtualScreen = 78;
inline constexpr int kSmCyVirtualScreen = 79;

// Records start zero-filled, as user32 expects of fields a caller doesn't set.
[[nodiscard]] inline InputRecord makeMouseInput(std::int32_t dx, std::int32_t dy, std::uint32_t mouseData,
                                                std::uint32_t flags)
{
    InputRecord record;
    std::memset(&record, 0, sizeof record);
    record.type = kInputMouse;
    record.mi.dx = dx;
    record.mi.dy = dy;
    record.mi.mouseData = mouseData;
    record.mi.dwFlags = flags;
    return record;
}

[[nodiscard]] inline InputRecord makeKeyboardInput(std::uint16_t vk, std::uint16_t scan, std::uint32_t flags)
{
    InputRecord record;
    std::memset(&record, 0, sizeof record);
    record.type = kInputKeyboard;
    record.ki.wVk = vk;
    record.ki.wScan = scan;
    record.ki.dwFlags = flags;
    return record;
}

// The four user32 calls that inject input, with their Windows signatures in standard types, so host
// code is the same everywhere: Win32 itself on Windows, XTest/XFixes on Linux. GUI thread only.
class User32Input {
public:
    virtual ~User32Input() = default;

    // Inserts `count` records; `size` must be sizeof(InputRecord). Returns how many were inserted.
    virtual std::uint32_t SendInput(std::uint32_t count, InputRecord *inputs, int size) = 0;
    // Only kMapVkToVsc is meaningful here; 0 when there is no translation.
    virtual std::uint32_t MapVirtualKeyW(std::uint32_t code, std::uint32_t mapType) = 0;
    virtual int GetSystemMetrics(int index) = 0;
    // The pointer is shown while the display count is at least 0; returns the new count.
    virtual int ShowCursor(bool show) = 0;
};

// user32 on Windows; on Linux the X display of the process (harmless no-ops without one).
[[nodiscard]] std::unique_ptr<User32Input> createSystemUser32Input();

} // namespace lumo::platform
