/*
 * Builds small windows around an OverlayHost, with a toast service already set, for tests of
 * dialogs and overlays. buildDialogWindow() and buildOverlayWindow() fill a widget the caller
 * owns; DialogWindow makes a window of its own, fills it with the former and deletes it at the
 * end. Nothing is on screen until show() or showActive() is called.
 */
#include "support/dialog_window.h"

#include "core/preferences.h"
#include "platform/notifications/fake/fake_desktop_notifier.h"
#include "ui/overlay_host.h"
#include "ui/toast_service.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

namespace lumo::test {

// Each call makes a separate service, and the fake notifier takes the place of real desktop
// notifications.
std::shared_ptr<ToastService> windowToasts()
{
    return std::make_shared<ToastService>(Preferences::openDefault(),
                                          std::make_unique<platform::FakeDesktopNotifier>());
}

DialogWindowParts buildDialogWindow(QWidget &window)
{
    DialogWindowParts parts;
    auto *frame = new QVBoxLayout(&window);
    frame->setContentsMargins(0, 0, 0, 0);
    auto *bar = new QWidget;
    // Pushes the host down, so host and window coordinates differ: y 0 in the host is at least 40
    // in the window.
    bar->setFixedHeight(40);
    frame->addWidget(bar);
    parts.host = new OverlayHost;
    parts.host->setToastService(windowToasts());
    frame->addWidget(parts.host);
    parts.page = new QWidget;
    auto *column = new QVBoxLayout(parts.page);
    parts.field = new QLineEdit;
    column->addWidget(parts.field);
    // Takes up the spare height, so the field stays at the top of the page.
    column->addStretch();
    parts.host->setContent(parts.page);
    return parts;
}

OverlayHost *buildOverlayWindow(QWidget &window, QWidget *content)
{
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *host = new OverlayHost;
    host->setToastService(windowToasts());
    layout->addWidget(host);
    host->setContent(content);
    return host;
}

DialogWindow::DialogWindow(QSize size) : window(new QWidget)
{
    const DialogWindowParts parts = buildDialogWindow(*window);
    host = parts.host;
    page = parts.page;
    field = parts.field;
    window->resize(size);
}

DialogWindow::~DialogWindow()
{
    // Qt deletes child widgets with their parent, so the host and the bar go too.
    delete window.data();
}

bool DialogWindow::show()
{
    window->show();
    return QTest::qWaitForWindowExposed(window);
}

bool DialogWindow::showActive()
{
    window->show();
    // Keyboard focus belongs to the active window, so tests that type or check focus need this and
    // not just show().
    QApplication::setActiveWindow(window);
    return QTest::qWaitForWindowActive(window);
}

QList<QWidget *> DialogWindow::overlayEntries() const
{
    return host.isNull() ? QList<QWidget *>() : host->entries();
}

} // namespace lumo::test
