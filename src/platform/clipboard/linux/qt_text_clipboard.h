#pragma once

#include "platform/clipboard/text_clipboard.h"

#include <QMetaObject>

namespace lumo::platform {

// The X11 CLIPBOARD selection (what Ctrl+C and Ctrl+V use), through QClipboard; the PRIMARY
// selection of mouse-selected text is left alone. Without a QGuiApplication there is no clipboard:
// reads give none and writes fail.
//
// On X11 a read asks the owning program and waits for its answer, up to seconds when that program
// hangs, with the GUI thread blocked. So the text is read once per change: the X server tells of
// every new owner (XFixes), and reads in between give the text read last.
class QtTextClipboard final : public TextClipboard {
public:
    QtTextClipboard() = default;
    ~QtTextClipboard() override;
    QtTextClipboard(const QtTextClipboard &) = delete;
    QtTextClipboard &operator=(const QtTextClipboard &) = delete;

    [[nodiscard]] std::optional<std::u16string> text() override;
    bool setText(const std::u16string &text) override;

private:
    void watchChanges();

    QMetaObject::Connection m_changes;
    std::optional<std::u16string> m_lastRead;
};

} // namespace lumo::platform
