#include "account/verify_email_page.h"

#include "account/verify_email_controller.h"

namespace lumo {

VerifyEmailPage::VerifyEmailPage(AccountPageServices services, QString userId, QString email, QString password,
                                 std::chrono::milliseconds tick, QWidget *parent)
    : QWidget(parent), m_services(std::move(services))
{
    Q_UNUSED(userId);
    Q_UNUSED(email);
    Q_UNUSED(password);
    Q_UNUSED(tick);
}

VerifyEmailPage::~VerifyEmailPage()
{
    finish(false);
}

QString VerifyEmailPage::joinVerificationCode() const
{
    return {};
}

void VerifyEmailPage::onDigitEdited(int)
{
}
void VerifyEmailPage::render()
{
}

void VerifyEmailPage::finish(bool verified)
{
    if (m_finished) {
        return;
    }
    m_finished = true;
    Q_EMIT finished(verified);
}

} // namespace lumo
