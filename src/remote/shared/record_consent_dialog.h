#pragma once

#include "remote/channels/session_recorder.h"

#include <QPointer>
#include <QWidget>

namespace lumo {

// Answers the other side's recording request with the confirm dialog over `context` (host page or
// viewer view). Only a real "Evet" consents; a dialog whose page went refuses.
class RecordConsentDialog final : public RecordConsentPrompt {
public:
    explicit RecordConsentDialog(QWidget *context) : m_context(context) { }

    QCoro::Task<bool> askRecordConsent() override;

private:
    QPointer<QWidget> m_context;
};

} // namespace lumo
