/*
 * Asks the user in a confirm dialog whether the other side may record the session.
 */
#include "remote/shared/record_consent_dialog.h"

#include "ui/confirm_dialog.h"

namespace lumo {

QCoro::Task<bool> RecordConsentDialog::askRecordConsent()
{
    const QPointer<QWidget> context = m_context;
    // The QPointer is null once its widget is destroyed: refuse without asking.
    if (!context) {
        co_return false;
    }
    ConfirmDialogOptions options;
    options.title = QStringLiteral("Kayit Onayi");
    options.message = QStringLiteral("Karsi taraf oturumu kayda almak istiyor. Onayliyor musunuz?");
    options.confirmLabel = QStringLiteral("Evet");
    options.cancelLabel = QStringLiteral("Hayir");
    const std::optional<bool> answer = co_await showConfirmDialog(context, options);
    // An empty optional is unequal to true, so no answer refuses like false.
    co_return answer == true;
}

} // namespace lumo
