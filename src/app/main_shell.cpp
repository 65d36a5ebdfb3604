#include "app/main_shell.h"

#include "app/home_page.h"
#include "core/ad_registry.h"

#include "ui/theme.h"
#include "remote/host/host_page.h"
#include "remote/session/remote_session_api.h"
#include "remote/workspace/viewer_workspace_page.h"

#include <QLoggingCategory>

#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace lumo {

Q_LOGGING_CATEGORY(lcShell, "lumo.app.shell")

MainShell::MainShell(ThemeController &theme, ShellServices services, QWidget *parent)
    : QWidget(parent), m_theme(theme), m_services(std::move(services)), m_stack(new QStackedWidget(this))
{
    setObjectName(QStringLiteral("mainShell"));
    connect(&m_theme, &ThemeController::paletteChanged, this, qOverload<>(&QWidget::update));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);
    if (!m_services.ads) {
        // Start-up always passes one; a shell without it still works, its slots load their own.
        qCWarning(lcShell) << "no ad registry given; the shell makes its own";
        m_services.ads = std::make_shared<AdRegistry>(m_services.api);
    }
    // Logging in from the home page has no logged-in layout to switch to yet: nothing to refresh.
    m_home = new HomePage(m_theme,
                          {.openHostPage = [this] { openHostPage(); },
                           .openViewerWorkspace = [this] { openViewerWorkspace(); },
                           .onRefresh = {}},
                          *m_services.ads);
    m_stack->addWidget(m_home);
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
    if (!m_services.host.isComplete()) {
        qCWarning(lcShell) << "no host services; the host page can't open";
        return nullptr;
    }
    auto *page = new HostPage(m_services.host, *m_services.ads);
    connect(page, &HostPage::backRequested, this, [this, page] { popIfTop(page); });
    pushPage(page);
    return page;
}

ViewerWorkspacePage *MainShell::openViewerWorkspace()
{
    if (!m_services.viewer.sessionApi) {
        qCWarning(lcShell) << "no session service; the viewer workspace can't open";
        return nullptr;
    }
    auto *page = new ViewerWorkspacePage(m_services.viewer, *m_services.ads);
    connect(page, &ViewerWorkspacePage::backRequested, this, [this, page] { popIfTop(page); });
    pushPage(page);
    return page;
}

void MainShell::popIfTop(QWidget *page)
{
    if (m_stack->indexOf(page) == m_stack->count() - 1) {
        popPage();
    }
}

void MainShell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_theme.palette().scaffold);
}

} // namespace lumo
