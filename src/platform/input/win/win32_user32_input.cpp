#include "platform/input/win/win32_user32_input.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstddef>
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

} // namespace

std::uint32_t Win32User32Input::SendInput(std::uint32_t count, InputRecord *inputs, int size)
{
    if (inputs == nullptr || count == 0 || size != kInputRecordSize) {
        return 0;
    }
    std::vector<INPUT> converted;
    converted.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        converted.push_back(toInput(inputs[i]));
    }
    return ::SendInput(static_cast<UINT>(converted.size()), converted.data(), static_cast<int>(sizeof(INPUT)));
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
