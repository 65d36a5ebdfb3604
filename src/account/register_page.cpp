#include "account/register_page.h"

#include "account/register_page_controller.h"

namespace lumo {

RegisterPage::RegisterPage(AccountPageServices services, QWidget *parent)
    : QWidget(parent), m_services(std::move(services))
{
}

RegisterPage::~RegisterPage()
{
    finish(false);
}

void RegisterPage::submitRegistration()
{
}
void RegisterPage::registerWithGoogle()
{
}
void RegisterPage::render()
{
}

void RegisterPage::finish(bool loggedIn)
{
    if (m_finished) {
        return;
    }
    m_finished = true;
    Q_EMIT finished(loggedIn);
}

} // namespace lumo
