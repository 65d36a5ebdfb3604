#pragma once

#include "app/shell_page.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace lumo {

class AccessToken;
class AccountStore;

// The shell's navigation without its widgets: the selected page, the guard that keeps a guest on
// home, one account page at a time, the logout, and what the frame shows for the account, the
// window's width and the selection. The shell paints what this decides. GUI thread only.
class ShellNavigation final : public QObject {
    Q_OBJECT

public:
    // Whether an account is signed in now; read at every decision.
    using LoginState = std::function<bool()>;

    // What the shell's frame shows.
    struct Frame {
        bool railVisible = false;
        bool headerVisible = false;
        bool compactHeader = false;
        // The drawer is shut now; otherwise it stays as the user left it.
        bool shutsDrawer = true;
        // A guest sees home whatever is selected.
        ShellPage shownPage = ShellPage::home;

        friend bool operator==(const Frame &, const Frame &) = default;
    };

    // Without `accounts` a logout only drops `token` (when there is one).
    ShellNavigation(LoginState isLoggedIn, std::shared_ptr<AccountStore> accounts,
                    std::shared_ptr<AccessToken> token = nullptr, QObject *parent = nullptr);

    [[nodiscard]] ShellPage selectedPage() const { return m_selected; }
    [[nodiscard]] bool isLoggedIn() const { return m_isLoggedIn && m_isLoggedIn(); }
    [[nodiscard]] Frame frame(bool wide) const;

    // The page guard: home always, the others only while logged in. False when the login page has
    // to open instead; the selection then stays.
    [[nodiscard]] bool selectPage(ShellPage page);
    // One account page at a time: false while one is open (a second click on a guarded page or a
    // logo would stack a second login page over the first).
    [[nodiscard]] bool beginAccountPage();
    void endAccountPage() { m_accountPageOpen = false; }
    [[nodiscard]] bool isAccountPageOpen() const { return m_accountPageOpen; }
    // Drops the token before anything is awaited, so what is built next is already a guest's, and
    // selects home; the rest of the logout runs on.
    void logOut();

private:
    QCoro::Task<> runLogOut();

    LoginState m_isLoggedIn;
    std::shared_ptr<AccountStore> m_accounts;
    std::shared_ptr<AccessToken> m_token;
    ShellPage m_selected = ShellPage::home;
    bool m_accountPageOpen = false;
};

} // namespace lumo
