/*
 * Reads and writes the desktop clipboard through Qt, keeping the last read only while a change
 * signal is connected to drop it.
 */
#include "platform/clipboard/linux/qt_text_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QString>

namespace lumo::platform {

namespace {

// A plain QCoreApplication has no clipboard, so the type of the instance is checked, not just that
// one exists.
QClipboard *systemClipboard()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr ? QGuiApplication::clipboard()
                                                                                    : nullptr;
}

} // namespace

QtTextClipboard::~QtTextClipboard()
{
    // The connected lambda holds this and has no receiver object to end it, so it must not outlive
    // the clipboard.
    QObject::disconnect(m_changes);
}

void QtTextClipboard::watchChanges()
{
    // Other platforms' reads don't wait on another program: only X11 keeps the last read.
    if (m_changes || QGuiApplication::platformName() != QLatin1String("xcb")) {
        return;
    }
    m_changes = QObject::connect(systemClipboard(), &QClipboard::changed, [this](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard) {
            m_lastRead.reset();
        }
    });
}

std::optional<std::u16string> QtTextClipboard::text()
{
    QClipboard *clipboard = systemClipboard();
    if (clipboard == nullptr) {
        return std::nullopt;
    }
    if (m_lastRead) {
        return m_lastRead;
    }
    // Connects before reading, so that no change after the read goes unnoticed.
    watchChanges();
    std::u16string text = clipboard->text(QClipboard::Clipboard).toStdU16String();
    // Without the signal nothing would ever clear the kept text, and later reads would stay stale.
    if (m_changes) {
        m_lastRead = text;
    }
    return text;
}

bool QtTextClipboard::setText(const std::u16string &text)
{
    QClipboard *clipboard = systemClipboard();
    if (clipboard == nullptr) {
        return false;
    }
    clipboard->setText(QString::fromStdU16String(text), QClipboard::Clipboard);
    return true;
}

} // namespace lumo::platform
