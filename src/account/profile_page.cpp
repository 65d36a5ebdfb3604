#include "account/profile_page.h"

#include "account/profile_page_controller.h"

namespace lumo {

ProfilePage::ProfilePage(AccountPageServices services, QWidget *parent)
    : QWidget(parent), m_services(std::move(services))
{
}

ProfilePage::~ProfilePage()
{
    finish();
}

void ProfilePage::render()
{
}

void ProfilePage::finish()
{
    if (m_finished) {
        return;
    }
    m_finished = true;
    Q_EMIT finished();
}

} // namespace lumo
