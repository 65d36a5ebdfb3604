#pragma once

#include "ui/confirm_dialog.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;

namespace lumo {

// What the receiving user is asked about a file the other side wants to send.
[[nodiscard]] ConfirmDialogOptions incomingFileDialogOptions(const QString &name, qint64 size);

// The offer dialog of either side: true to take the file, false to refuse, none when closed beside
// the card.
QCoro::Task<std::optional<bool>> showIncomingFileDialog(QWidget *context, QString name, qint64 size);

} // namespace lumo
