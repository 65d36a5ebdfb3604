/*
 * Asks for one picture with Qt's modal open dialog, starting in the home folder, and returns its
 * path as UTF-8.
 */
#include "ui/desktop_image_picker.h"

#include <QDir>
#include <QFileDialog>

namespace lumo {

std::optional<std::string> DesktopImagePicker::pickImage(const std::string &title)
{
    const QString file =
        QFileDialog::getOpenFileName(nullptr, QString::fromStdString(title), QDir::homePath(),
                                     QStringLiteral("Resimler (*.png *.jpg *.jpeg *.gif *.bmp *.webp)"));
    // Qt returns an empty string when the user cancels.
    if (file.isEmpty()) {
        return std::nullopt;
    }
    return file.toStdString();
}

} // namespace lumo
