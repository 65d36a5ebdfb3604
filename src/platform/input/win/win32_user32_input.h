/*
 * Passes key mapping, metrics and cursor calls straight on to user32, whereas SendInput first
 * turns relative mouse moves into absolute ones.
 */
#pragma once

#include "platform/input/user32_input.h"

namespace lumo::platform {

// Forwards to user32 itself.
class Win32User32Input final : public User32Input {
public:
    std::uint32_t SendInput(std::uint32_t count, InputRecord *inputs, int size) override;
    std::uint32_t MapVirtualKeyW(std::uint32_t code, std::uint32_t mapType) override;
    int GetSystemMetrics(int index) override;
    int ShowCursor(bool show) override;
};

} // namespace lumo::platform
