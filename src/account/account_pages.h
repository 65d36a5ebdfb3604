#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace lumo {

class AccountStore;
class PageNavigator;
class ThemeController;

// What the account pages are built with.
struct AccountPageServices {
    std::shared_ptr<AccountStore> store;
    ThemeController *theme = nullptr;
    PageNavigator *navigator = nullptr;

    [[nodiscard]] bool isComplete() const { return store && theme != nullptr && navigator != nullptr; }
};

// Each opens its page through the navigator and yields when the page has closed: true after a
// login (or an accepted code, for the verification page), false when the user left it. The page is
// closed through the navigator before the task yields.
QCoro::Task<bool> openLoginPage(AccountPageServices services);
QCoro::Task<bool> openRegisterPage(AccountPageServices services);
QCoro::Task<bool> openVerifyEmailPage(AccountPageServices services, QString userId, QString email, QString password);
QCoro::Task<> openProfilePage(AccountPageServices services);

} // namespace lumo
