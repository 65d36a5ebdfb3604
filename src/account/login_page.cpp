#include "account/login_page.h"

#include "account/login_page_controller.h"

namespace lumo {

LoginPage::LoginPage(AccountPageServices services, QWidget *parent) : QWidget(parent), m_services(std::move(services))
{
}

LoginPage::~LoginPage()
{
    finish(false);
}

void LoginPage::submitLogin()
{
}
void LoginPage::loginWithGoogle()
{
}
void LoginPage::openForgotPasswordDialog()
{
}
void LoginPage::render()
{
}

void LoginPage::finish(bool loggedIn)
{
    if (m_finished) {
        return;
    }
    m_finished = true;
    Q_EMIT finished(loggedIn);
}

} // namespace lumo
