/*
 * Supplies the Linux build's system clipboard: a new QtTextClipboard, owned by the caller.
 */
#include "platform/clipboard/linux/qt_text_clipboard.h"
#include "platform/clipboard/text_clipboard.h"

namespace lumo::platform {

std::unique_ptr<TextClipboard> createSystemTextClipboard()
{
    return std::make_unique<QtTextClipboard>();
}

} // namespace lumo::platform
