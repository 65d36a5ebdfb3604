#pragma once

#include "platform/clipboard/text_clipboard.h"

namespace lumo::platform {

// The X11 CLIPBOARD selection (what Ctrl+C and Ctrl+V use), through QClipboard; the PRIMARY
// selection of mouse-selected text is left alone. Without a QGuiApplication there is no clipboard:
// reads give none and writes fail.
class QtTextClipboard final : public TextClipboard {
public:
    [[nodiscard]] std::optional<std::u16string> text() override;
    bool setText(const std::u16string &text) override;
};

} // namespace lumo::platform
