/*
 * Supplies the Windows build's system clipboard: a new Win32TextClipboard, owned by the caller.
 */
#include "platform/clipboard/text_clipboard.h"
#include "platform/clipboard/win/win32_text_clipboard.h"

namespace lumo::platform {

std::unique_ptr<TextClipboard> createSystemTextClipboard()
{
    return std::make_unique<Win32TextClipboard>();
}

} // namespace lumo::platform
