#include "account/account_pages.h"

#include "account/login_page.h"
#include "account/page_navigator.h"
#include "account/profile_page.h"
#include "account/register_page.h"
#include "account/verify_email_page.h"

#include <QPointer>

#include <qcoro/qcorosignal.h>

namespace lumo {

QCoro::Task<bool> openLoginPage(AccountPageServices services)
{
    if (!services.isComplete()) {
        co_return false;
    }
    auto *page = new LoginPage(services);
    QPointer<LoginPage> guard(page);
    services.navigator->showPage(page);
    const bool loggedIn = co_await qCoro(page, &LoginPage::finished);
    if (guard) {
        services.navigator->closePage(page);
    }
    co_return loggedIn;
}

QCoro::Task<bool> openRegisterPage(AccountPageServices services)
{
    if (!services.isComplete()) {
        co_return false;
    }
    auto *page = new RegisterPage(services);
    QPointer<RegisterPage> guard(page);
    services.navigator->showPage(page);
    const bool loggedIn = co_await qCoro(page, &RegisterPage::finished);
    if (guard) {
        services.navigator->closePage(page);
    }
    co_return loggedIn;
}

QCoro::Task<bool> openVerifyEmailPage(AccountPageServices services, QString userId, QString email, QString password)
{
    if (!services.isComplete()) {
        co_return false;
    }
    auto *page = new VerifyEmailPage(services, userId, email, password);
    QPointer<VerifyEmailPage> guard(page);
    services.navigator->showPage(page);
    const bool verified = co_await qCoro(page, &VerifyEmailPage::finished);
    if (guard) {
        services.navigator->closePage(page);
    }
    co_return verified;
}

QCoro::Task<> openProfilePage(AccountPageServices services)
{
    if (!services.isComplete()) {
        co_return;
    }
    auto *page = new ProfilePage(services);
    QPointer<ProfilePage> guard(page);
    services.navigator->showPage(page);
    co_await qCoro(page, &ProfilePage::finished);
    if (guard) {
        services.navigator->closePage(page);
    }
}

} // namespace lumo
