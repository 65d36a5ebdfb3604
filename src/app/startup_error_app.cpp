/*
 * Shows a start-up failure as a centred column of icon, title and message on a fixed background.
 * Everything is built in the constructor and nothing changes afterwards; colours come from
 * appStyle() and the dark palette, so no ThemeController is needed.
 */
#include "app/startup_error_app.h"

#include "app/app_style.h"

#include "ui/theme.h"

#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QVBoxLayout>

namespace lumo {

namespace {

QPixmap errorIcon(int height, qreal devicePixelRatio)
{
    // The pixmap is allocated in device pixels and tagged with the ratio, so the drawing below can
    // use logical units: 48 at a ratio of 1.5 makes 72 pixels.
    QPixmap pixmap(QSize(height, height) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal stroke = height / 12.0;
    const QColor accent = paletteFor(ThemeMode::dark).danger;
    painter.setPen(QPen(accent, stroke));
    // The inset keeps the ring whole: at height 48 the stroke is 4 and covers 2 to 6 from the
    // edge.
    painter.drawEllipse(QRectF(stroke, stroke, height - 2 * stroke, height - 2 * stroke));
    painter.setPen(QPen(accent, stroke, Qt::SolidLine, Qt::RoundCap));
    const qreal cx = height / 2.0;
    painter.drawLine(QPointF(cx, height * 0.28), QPointF(cx, height * 0.56));
    // The round cap turns this single point into a dot as wide as the stroke.
    painter.drawPoint(QPointF(cx, height * 0.72));
    return pixmap;
}

} // namespace

StartupErrorApp::StartupErrorApp(QString errorText, QWidget *parent)
    : QWidget(parent), m_errorText(std::move(errorText))
{
    setObjectName(QStringLiteral("startupErrorApp"));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, appStyle().startupErrorBackground);
    setPalette(palette);
    // Makes Qt fill the widget with the Window colour set above.
    setAutoFillBackground(true);

    auto *icon = new QLabel(this);
    icon->setPixmap(errorIcon(48, devicePixelRatioF()));
    icon->setAlignment(Qt::AlignHCenter);
    icon->setAccessibleName(QStringLiteral("Hata"));

    auto *title = new QLabel(QStringLiteral("Lumo baslatilamadi"), this);
    title->setObjectName(QStringLiteral("startupErrorTitle"));
    QFont titleFont = title->font();
    titleFont.setPixelSize(20);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    title->setStyleSheet(QStringLiteral("color: %1;").arg(cssColour(appStyle().startupErrorTitle)));
    title->setAlignment(Qt::AlignHCenter);

    // Reads the member, because the parameter has been moved from.
    auto *text = new QLabel(m_errorText, this);
    text->setObjectName(QStringLiteral("startupErrorText"));
    QFont textFont = text->font();
    textFont.setPixelSize(13);
    text->setFont(textFont);
    text->setStyleSheet(QStringLiteral("color: %1;").arg(cssColour(appStyle().startupErrorText)));
    text->setAlignment(Qt::AlignHCenter);
    text->setWordWrap(true);
    // Without this, a message that looks like markup would be rendered as rich text instead of
    // shown literally.
    text->setTextFormat(Qt::PlainText);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *layout = new QVBoxLayout(this);
    // Equal stretches above and below keep the column in the vertical middle.
    layout->addStretch(1);
    layout->addWidget(icon);
    layout->addSpacing(12);
    layout->addWidget(title);
    layout->addSpacing(8);
    layout->addWidget(text);
    layout->addStretch(1);
}

} // namespace lumo
