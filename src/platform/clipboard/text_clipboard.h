#pragma once

#include <memory>
#include <optional>
#include <string>

namespace lumo::platform {

// The system clipboard, plain text only. Standard types only, so that the Windows implementation
// builds without Qt. GUI thread only.
class TextClipboard {
public:
    virtual ~TextClipboard() = default;

    // The plain text on the clipboard: empty when it holds no text, none when the clipboard
    // couldn't be read right now (another program holds it open). Never throws.
    [[nodiscard]] virtual std::optional<std::u16string> text() = 0;
    // Replaces the clipboard's content with plain text; false when the clipboard refused it.
    virtual bool setText(const std::u16string &text) = 0;
};

// The desktop's clipboard: the X11 CLIPBOARD selection on Linux (needs a QGuiApplication), the
// Win32 clipboard on Windows.
[[nodiscard]] std::unique_ptr<TextClipboard> createSystemTextClipboard();

} // namespace lumo::platform
