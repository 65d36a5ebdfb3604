#include "app/main_shell.h"

#include "core/theme.h"

#include <QPainter>

namespace lumo {

MainShell::MainShell(ThemeController &theme, QWidget *parent) : QWidget(parent), m_theme(theme)
{
    setObjectName(QStringLiteral("mainShell"));
    connect(&m_theme, &ThemeController::paletteChanged, this, qOverload<>(&QWidget::update));
}

void MainShell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_theme.palette().scaffold);
}

} // namespace lumo
