/*
 * Words the question about an offered file from its name and byte count, then suspends until the
 * confirm dialog yields an answer and passes that on unchanged.
 */
#include "ui/incoming_file_dialog.h"

namespace lumo {

ConfirmDialogOptions incomingFileDialogOptions(const QString &name, qint64 size)
{
    ConfirmDialogOptions options;
    options.title = QStringLiteral("Dosya Transferi");
    // Both texts go into one arg() call, so a "%2" inside a file name stays literal. A size of
    // 1536 reads "1.5", and a negative one "0.0".
    options.message =
        QStringLiteral("Karsi taraf size \"%1\" dosyasini gondermek istiyor.\nBoyut: %2 KB\n\nKabul etmek "
                       "ister misiniz?")
            .arg(name, QString::number(double(std::max<qint64>(0, size)) / 1024.0, 'f', 1));
    options.confirmLabel = QStringLiteral("Kabul Et");
    options.cancelLabel = QStringLiteral("Reddet");
    options.icon = Glyph::question;
    return options;
}

QCoro::Task<std::optional<bool>> showIncomingFileDialog(QWidget *context, QString name, qint64 size)
{
    const ConfirmDialogOptions options = incomingFileDialogOptions(name, size);
    const std::optional<bool> answer = co_await showConfirmDialog(context, options);
    co_return answer;
}

} // namespace lumo
