#include "platform/clipboard/linux/qt_text_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QString>

namespace lumo::platform {

namespace {

QClipboard *systemClipboard()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr ? QGuiApplication::clipboard()
                                                                                    : nullptr;
}

} // namespace

std::optional<std::u16string> QtTextClipboard::text()
{
    QClipboard *clipboard = systemClipboard();
    if (clipboard == nullptr) {
        return std::nullopt;
    }
    return clipboard->text(QClipboard::Clipboard).toStdU16String();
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
