/*
 * Runs the top-level window: a dark backdrop, a layout without margins and a single content widget
 * that can be swapped. setUp() applies the flags, title and geometry for the kind of window, then
 * starts showAndFocus() without awaiting it. Content is independent of that order and can be set
 * before or after.
 */
#include "app/app_window.h"

#include "app/app_style.h"

#include "core/async.h"

#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QVBoxLayout>

namespace lumo {

AppWindow::AppWindow(QWidget *parent) : QWidget(parent)
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, appStyle().windowBackground);
    setPalette(palette);
    setAutoFillBackground(true);

    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
}

WindowOptions AppWindow::optionsFor(bool isDetachedWindow)
{
    if (isDetachedWindow) {
        return {QStringLiteral("Lumo Viewer"), QSize(1280, 800), QSize(1024, 640)};
    }
    return {QStringLiteral("Lumo Desktop"), QSize(1280, 720), QSize(800, 600)};
}

QCoro::Task<> AppWindow::setUp(bool isDetachedWindow)
{
    const WindowOptions options = optionsFor(isDetachedWindow);
    // Frameless but still a normal top-level window, so it keeps its taskbar button.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setWindowTitle(options.title);
    setMinimumSize(options.minimumSize);
    resize(options.size);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        // Centres within the area left free by the taskbar: with 1920 x 1040 available, a 1280 x
        // 720 window lands at (320, 160).
        QRect frame(QPoint(0, 0), options.size);
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    // Means that the geometry and flags are applied, not that the window is visible yet.
    m_isSetUp = true;
    spawn(showAndFocus());
    co_return;
}

QCoro::Task<> AppWindow::showAndFocus()
{
    if (isMinimized()) {
        showNormal();
    } else {
        show();
    }
    raise();
    activateWindow();
    co_return;
}

void AppWindow::setContent(QWidget *content)
{
    if (m_content) {
        m_layout->removeWidget(m_content);
        m_content->deleteLater();
    }
    m_content = content;
    if (content != nullptr) {
        m_layout->addWidget(content);
    }
}

} // namespace lumo
