#pragma once

#include "platform/clipboard/text_clipboard.h"

#include <windows.h>

namespace lumo::platform {

// The Win32 clipboard as CF_UNICODETEXT. Writes need an owner window for SetClipboardData to stick:
// a message-only window made on first use. Another program may hold the clipboard open for a moment:
// a read gives none and a write fails then, and the caller tries again later. A program that
// renders its clipboard on demand is asked only once per change (the clipboard's sequence number),
// so one that hangs can't stall every poll. GUI thread only.
class Win32TextClipboard final : public TextClipboard {
public:
    Win32TextClipboard() = default;
    ~Win32TextClipboard() override;
    Win32TextClipboard(const Win32TextClipboard &) = delete;
    Win32TextClipboard &operator=(const Win32TextClipboard &) = delete;

    [[nodiscard]] std::optional<std::u16string> text() override;
    bool setText(const std::u16string &text) override;

private:
    HWND ownerWindow();
    [[nodiscard]] std::optional<std::u16string> readNow();

    HWND m_window = nullptr;
    std::optional<std::u16string> m_lastRead;
    DWORD m_lastReadSequence = 0;
};

} // namespace lumo::platform
