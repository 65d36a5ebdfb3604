#include "account/account_pages.h"

#include "account/login_page.h"
#include "account/page_navigator.h"
#include "account/profile_page.h"
#include "account/register_page.h"
#include "account/verify_email_page.h"
#include "ui/overlay_dialog.h"

#include <QPointer>

namespace lumo {

namespace {

// Shows `page` and yields its one result: what it finished with, or false when it went away first
// (its window closed). The result arrives from the event loop, never from inside the page's
// destructor, and the page is closed through the navigator once it is known.
template <typename Page, typename Finished>
QCoro::Task<bool> runPage(PageNavigator *navigator, Page *page, Finished finished)
{
    DialogAnswer<bool> answer;
    const std::function<void(bool)> post = answer.poster();
    QObject::connect(page, finished, page, [post](auto... result) {
        if constexpr (sizeof...(result) == 0) {
            post(false);
        } else {
            post(result...);
        }
    });
    QObject::connect(page, &QObject::destroyed, [post] { post(false); });
    const QPointer<Page> guard(page);
    navigator->showPage(page);
    auto awaiter = answer.awaiter();
    const bool result = co_await awaiter;
    if (guard) {
        navigator->closePage(guard);
    }
    co_return result;
}

} // namespace

QCoro::Task<bool> openLoginPage(AccountPageServices services)
{
    if (!services.isComplete()) {
        co_return false;
    }
    co_return co_await runPage(services.navigator, new LoginPage(services), &LoginPage::finished);
}

QCoro::Task<bool> openRegisterPage(AccountPageServices services)
{
    if (!services.isComplete()) {
        co_return false;
    }
    co_return co_await runPage(services.navigator, new RegisterPage(services), &RegisterPage::finished);
}

QCoro::Task<bool> openVerifyEmailPage(AccountPageServices services, QString userId, QString email, QString password)
{
    if (!services.isComplete()) {
        co_return false;
    }
    auto *page = new VerifyEmailPage(services, userId, email, password);
    co_return co_await runPage(services.navigator, page, &VerifyEmailPage::finished);
}

QCoro::Task<> openProfilePage(AccountPageServices services)
{
    if (!services.isComplete()) {
        co_return;
    }
    co_await runPage(services.navigator, new ProfilePage(services), &ProfilePage::finished);
}

} // namespace lumo
