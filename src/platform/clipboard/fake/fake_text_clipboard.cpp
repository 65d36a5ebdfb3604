/*
 * Serves reads and writes from memory while the matching switch allows it; a refused write leaves
 * the text and the record untouched.
 */
#include "platform/clipboard/fake/fake_text_clipboard.h"

namespace lumo::platform {

std::optional<std::u16string> FakeTextClipboard::text()
{
    if (!m_isReadable) {
        return std::nullopt;
    }
    return m_text;
}

bool FakeTextClipboard::setText(const std::u16string &text)
{
    if (!m_isWritable) {
        return false;
    }
    m_text = text;
    m_writes.push_back(text);
    return true;
}

} // namespace lumo::platform
