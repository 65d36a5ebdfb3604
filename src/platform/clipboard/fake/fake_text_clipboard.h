#pragma once

#include "platform/clipboard/text_clipboard.h"

#include <vector>

namespace lumo::platform {

// A clipboard in memory; for tests and demos. Scriptable: what it holds, whether it can be read
// or written right now; it records every write.
class FakeTextClipboard final : public TextClipboard {
public:
    [[nodiscard]] std::optional<std::u16string> text() override;
    bool setText(const std::u16string &text) override;

    // Scripting: the user copied something (not recorded as a write).
    void copy(const std::u16string &text) { m_text = text; }
    void setReadable(bool isReadable) { m_isReadable = isReadable; }
    void setWritable(bool isWritable) { m_isWritable = isWritable; }

    [[nodiscard]] const std::u16string &current() const { return m_text; }
    [[nodiscard]] const std::vector<std::u16string> &writes() const { return m_writes; }

private:
    std::u16string m_text;
    std::vector<std::u16string> m_writes;
    bool m_isReadable = true;
    bool m_isWritable = true;
};

} // namespace lumo::platform
