#include "app/main_shell.h"

#include "app/service_locator.h"

#include "core/gradient_button.h"
#include "core/theme.h"
#include "remote/host/host_page.h"
#include "remote/session/remote_session_api.h"

#include <QLoggingCategory>

#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace lumo {

Q_LOGGING_CATEGORY(lcShell, "lumo.app.shell")

MainShell::MainShell(ThemeController &theme, QWidget *parent)
    : QWidget(parent), m_theme(theme), m_stack(new QStackedWidget(this))
{
    setObjectName(QStringLiteral("mainShell"));
    connect(&m_theme, &ThemeController::paletteChanged, this, qOverload<>(&QWidget::update));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);
    m_stack->addWidget(buildStartPage());
}

QWidget *MainShell::buildStartPage()
{
    // Stands in for the home page until it lands.
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("startPage"));
    auto *share = new GradientButton(QStringLiteral("Paylasimi Baslat"), page);
    share->setObjectName(QStringLiteral("startShareButton"));
    share->setWidth(260);
    share->setOnPressed([this] { openHostPage(); });
    auto *layout = new QVBoxLayout(page);
    layout->addStretch(1);
    layout->addWidget(share, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return page;
}

QWidget *MainShell::currentPage() const
{
    return m_stack->currentWidget();
}

int MainShell::pageCount() const
{
    return m_stack->count();
}

void MainShell::pushPage(QWidget *page)
{
    if (page == nullptr) {
        return;
    }
    m_stack->addWidget(page);
    m_stack->setCurrentWidget(page);
}

void MainShell::popPage()
{
    if (m_stack->count() <= 1) {
        return;
    }
    QWidget *top = m_stack->widget(m_stack->count() - 1);
    m_stack->removeWidget(top);
    m_stack->setCurrentIndex(m_stack->count() - 1);
    // Later: the pop may come from one of the page's own buttons.
    top->deleteLater();
}

HostPage *MainShell::openHostPage()
{
    if (!serviceLocator().isRegistered<RemoteSessionApi>()) {
        qCWarning(lcShell) << "no session service registered; the host page can't open";
        return nullptr;
    }
    auto *page = new HostPage(serviceLocator().get<RemoteSessionApi>());
    connect(page, &HostPage::backRequested, this, [this, page] {
        if (m_stack->indexOf(page) == m_stack->count() - 1) {
            popPage();
        }
    });
    pushPage(page);
    return page;
}

void MainShell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_theme.palette().scaffold);
}

} // namespace lumo
