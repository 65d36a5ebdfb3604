#include "platform/input/win/win32_user32_input.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumo::platform {

static_assert(sizeof(void *) != 8 || sizeof(INPUT) == 40, "user32 INPUT is 40 bytes on 64-bit");
static_assert(sizeof(INPUT) == sizeof(InputRecord));
static_assert(offsetof(INPUT, mi) == offsetof(InputRecord, mi));
static_assert(offsetof(MOUSEINPUT, dwExtraInfo) == offsetof(MouseInputRecord, dwExtraInfo));
static_assert(offsetof(KEYBDINPUT, dwExtraInfo) == offsetof(KeyboardInputRecord, dwExtraInfo));

namespace {

INPUT toInput(const InputRecord &record)
{
    INPUT input;
    ZeroMemory(&input, sizeof input);
    input.type = record.type;
    if (record.type == kInputKeyboard) {
        input.ki.wVk = record.ki.wVk;
        input.ki.wScan = record.ki.wScan;
        input.ki.dwFlags = record.ki.dwFlags;
        input.ki.time = record.ki.time;
        input.ki.dwExtraInfo = static_cast<ULONG_PTR>(record.ki.dwExtraInfo);
    } else {
        input.mi.dx = record.mi.dx;
        input.mi.dy = record.mi.dy;
        input.mi.mouseData = record.mi.mouseData;
        input.mi.dwFlags = record.mi.dwFlags;
        input.mi.time = record.mi.time;
        input.mi.dwExtraInfo = static_cast<ULONG_PTR>(record.mi.dwExtraInfo);
    }
    return input;
}

bool isRelativeMove(const INPUT &input)
{
    return input.type == INPUT_MOUSE && (input.mi.dwFlags & MOUSEEVENTF_MOVE) != 0 &&
           (input.mi.dwFlags & MOUSEEVENTF_ABSOLUTE) == 0;
}

// The centre of the pixel in 0..65535 over the extent: it lands on that pixel whether the system
// maps the range over `extent` or over `extent - 1` pixels.
LONG normalisedCoordinate(std::int64_t offset, int extent)
{
    const std::int64_t value = ((2 * offset + 1) * 65536) / (2 * std::int64_t{extent});
    return static_cast<LONG>(std::clamp<std::int64_t>(value, 0, kAbsoluteMax));
}

// Windows scales relative moves by the pointer speed and acceleration, so a viewer's relative move
// would overshoot. It becomes an absolute move to the pointer's position plus the move, kept on the
// virtual desktop; buttons and wheel of the same record stay as they are. Without a desktop to
// measure the record goes as it is.
void makeMoveAbsolute(INPUT &input)
{
    const int left = ::GetSystemMetrics(SM_XVIRTUALSCREEN);
    const int top = ::GetSystemMetrics(SM_YVIRTUALSCREEN);
    const int width = ::GetSystemMetrics(SM_CXVIRTUALSCREEN);
    const int height = ::GetSystemMetrics(SM_CYVIRTUALSCREEN);
    POINT position{};
    if (width <= 0 || height <= 0 || ::GetCursorPos(&position) == 0) {
        return;
    }
    const std::int64_t x =
        std::clamp<std::int64_t>(std::int64_t{position.x} + input.mi.dx, left, std::int64_t{left} + width - 1);
    const std::int64_t y =
        std::clamp<std::int64_t>(std::int64_t{position.y} + input.mi.dy, top, std::int64_t{top} + height - 1);
    input.mi.dx = normalisedCoordinate(x - left, width);
    input.mi.dy = normalisedCoordinate(y - top, height);
    input.mi.dwFlags |= MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK;
}

std::uint32_t sendBatch(std::vector<INPUT> &batch)
{
    if (batch.empty()) {
        return 0;
    }
    const UINT sent = ::SendInput(static_cast<UINT>(batch.size()), batch.data(), static_cast<int>(sizeof(INPUT)));
    batch.clear();
    return sent;
}

} // namespace

std::uint32_t Win32User32Input::SendInput(std::uint32_t count, InputRecord *inputs, int size)
{
    if (inputs == nullptr || count == 0 || size != kInputRecordSize) {
        return 0;
    }
    std::vector<INPUT> batch;
    batch.reserve(count);
    std::uint32_t sent = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        INPUT input = toInput(inputs[i]);
        if (isRelativeMove(input)) {
            // Earlier records go first, so the pointer position below includes their moves.
            sent += sendBatch(batch);
            makeMoveAbsolute(input);
        }
        batch.push_back(input);
    }
    return sent + sendBatch(batch);
}

std::uint32_t Win32User32Input::MapVirtualKeyW(std::uint32_t code, std::uint32_t mapType)
{
    return ::MapVirtualKeyW(code, mapType);
}

int Win32User32Input::GetSystemMetrics(int index)
{
    return ::GetSystemMetrics(index);
}

int Win32User32Input::ShowCursor(bool show)
{
    return ::ShowCursor(show ? TRUE : FALSE);
}

} // namespace lumo::platform
