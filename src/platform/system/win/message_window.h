#pragma once

#include <windows.h>

namespace lumo::platform {

// Registers the class of a hidden message-only window (DefWindowProc); a class registered earlier
// in this process counts as done.
inline bool registerMessageWindowClass(HINSTANCE instance, const wchar_t *className)
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = className;
    if (RegisterClassExW(&windowClass) != 0) {
        return true;
    }
    return GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

} // namespace lumo::platform
