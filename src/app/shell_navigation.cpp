/*
 * Decides what the shell may show and open from the login callback, the selected page and the
 * account-page flag. It emits nothing, so the shell has to ask for frame() again after
 * selectPage(), logOut() or a change of login.
 */
#include "app/shell_navigation.h"

#include "account/account_store.h"
#include "core/access_token.h"
#include "core/async.h"

#include <optional>

namespace lumo {

ShellNavigation::ShellNavigation(LoginState isLoggedIn, std::shared_ptr<AccountStore> accounts,
                                 std::shared_ptr<AccessToken> token, QObject *parent)
    : QObject(parent), m_isLoggedIn(std::move(isLoggedIn)), m_accounts(std::move(accounts)), m_token(std::move(token))
{
}

ShellNavigation::Frame ShellNavigation::frame(bool wide) const
{
    // Read once, so that all fields describe the same login state. Logged in, wide and on home
    // gives a rail, a shut drawer and no header.
    const bool loggedIn = isLoggedIn();
    Frame frame;
    frame.railVisible = loggedIn && wide;
    frame.shutsDrawer = !loggedIn || wide;
    frame.headerVisible = loggedIn && (!wide || m_selected != ShellPage::home);
    frame.compactHeader = !wide;
    frame.shownPage = loggedIn ? m_selected : ShellPage::home;
    return frame;
}

bool ShellNavigation::selectPage(ShellPage page)
{
    if (page != ShellPage::home && !isLoggedIn()) {
        return false;
    }
    m_selected = page;
    return true;
}

bool ShellNavigation::beginAccountPage()
{
    if (m_accountPageOpen) {
        return false;
    }
    m_accountPageOpen = true;
    return true;
}

void ShellNavigation::logOut()
{
    // QCoro tasks start eagerly: runLogOut() runs up to its first suspension before the next line.
    spawn(runLogOut());
    m_selected = ShellPage::home;
}

// The shell may be gone after a co_await, so members are read only before it.
QCoro::Task<> ShellNavigation::runLogOut()
{
    if (m_accounts) {
        // Keeps the store alive for the rest of the logout, whatever happens to the shell.
        const std::shared_ptr<AccountStore> store = m_accounts;
        co_await store->logOut();
    } else if (m_token) {
        const std::shared_ptr<AccessToken> token = m_token;
        // Named, not temporaries in the await: g++ 12 destroys those twice.
        const std::optional<QString> none;
        co_await token->saveAccountSession(none, none);
    }
}

} // namespace lumo
