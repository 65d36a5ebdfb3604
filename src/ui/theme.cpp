#include "ui/theme.h"

#include "ui/animation_curves.h"
#include "core/preferences.h"

#include <QPointer>
#include <QVariantAnimation>

namespace lumo {

namespace {

constexpr int kThemeAnimationMs = 280;

QColor blend(const QColor &from, const QColor &to, qreal t)
{
    return QColor::fromRgbF(float(lerp(from.redF(), to.redF(), t)), float(lerp(from.greenF(), to.greenF(), t)),
                            float(lerp(from.blueF(), to.blueF(), t)), float(lerp(from.alphaF(), to.alphaF(), t)));
}

} // namespace

AppPalette paletteFor(ThemeMode mode)
{
    AppPalette p;
    p.primary = QColor(0xF9, 0x44, 0x3A);
    p.secondary = QColor(0xFA, 0x5F, 0x31);
    p.onSecondary = Qt::black;
    if (mode == ThemeMode::light) {
        p.onPrimary = Qt::white;
        p.error = QColor(0xB0, 0x00, 0x20);
        p.onError = Qt::white;
        p.surface = Qt::white;
        p.onSurface = Qt::black;
        p.background = Qt::white;
        p.onBackground = Qt::black;
        p.scaffold = QColor(0xF4, 0xF7, 0xFB);
        p.popupBackground = Qt::white;
        p.popupText = QColor(0x1A, 0x1F, 0x2B);
        p.divider = QColor(0x0F, 0x17, 0x2A, 0x1F);
        p.mutedText = QColor(0x47, 0x55, 0x69);
        p.hover = QColor(0x0F, 0x17, 0x2A, 0x14);
        p.bodyText = QColor(0x33, 0x41, 0x55);
        p.headingText = QColor(0x0F, 0x17, 0x2A);
        p.link = QColor(0x25, 0x63, 0xEB);
        p.codeBackground = QColor(0x0F, 0x17, 0x2A, 0x12);
        p.quoteLine = QColor(0x94, 0xA3, 0xB8);
    } else {
        p.onPrimary = Qt::black;
        p.error = QColor(0xCF, 0x66, 0x79);
        p.onError = Qt::black;
        p.surface = QColor(0x12, 0x18, 0x27);
        p.onSurface = Qt::white;
        p.background = QColor(0x12, 0x12, 0x12);
        p.onBackground = Qt::white;
        p.scaffold = QColor(0x0A, 0x0A, 0x0A);
        p.popupBackground = QColor(0x1A, 0x1F, 0x2B);
        p.popupText = Qt::white;
        p.divider = QColor(0xFF, 0xFF, 0xFF, 0x1F);
        p.mutedText = QColor(0xA3, 0xAE, 0xC2);
        p.hover = QColor(0xFF, 0xFF, 0xFF, 0x14);
        p.bodyText = QColor(0xCB, 0xD5, 0xE1);
        p.headingText = Qt::white;
        p.link = QColor(0x93, 0xC5, 0xFD);
        p.codeBackground = QColor(0xFF, 0xFF, 0xFF, 0x14);
        p.quoteLine = QColor(0x64, 0x74, 0x8B);
    }
    return p;
}

AppPalette blendPalettes(const AppPalette &from, const AppPalette &to, qreal t)
{
    AppPalette p;
    p.primary = blend(from.primary, to.primary, t);
    p.onPrimary = blend(from.onPrimary, to.onPrimary, t);
    p.secondary = blend(from.secondary, to.secondary, t);
    p.onSecondary = blend(from.onSecondary, to.onSecondary, t);
    p.error = blend(from.error, to.error, t);
    p.onError = blend(from.onError, to.onError, t);
    p.surface = blend(from.surface, to.surface, t);
    p.onSurface = blend(from.onSurface, to.onSurface, t);
    p.background = blend(from.background, to.background, t);
    p.onBackground = blend(from.onBackground, to.onBackground, t);
    p.scaffold = blend(from.scaffold, to.scaffold, t);
    p.popupBackground = blend(from.popupBackground, to.popupBackground, t);
    p.popupText = blend(from.popupText, to.popupText, t);
    p.divider = blend(from.divider, to.divider, t);
    p.mutedText = blend(from.mutedText, to.mutedText, t);
    p.hover = blend(from.hover, to.hover, t);
    p.bodyText = blend(from.bodyText, to.bodyText, t);
    p.headingText = blend(from.headingText, to.headingText, t);
    p.link = blend(from.link, to.link, t);
    p.codeBackground = blend(from.codeBackground, to.codeBackground, t);
    p.quoteLine = blend(from.quoteLine, to.quoteLine, t);
    return p;
}

QPalette toQPalette(const AppPalette &p)
{
    QPalette palette;
    palette.setColor(QPalette::Window, p.scaffold);
    palette.setColor(QPalette::WindowText, p.onBackground);
    palette.setColor(QPalette::Base, p.surface);
    palette.setColor(QPalette::AlternateBase, p.background);
    palette.setColor(QPalette::Text, p.onSurface);
    palette.setColor(QPalette::PlaceholderText, p.mutedText);
    palette.setColor(QPalette::Button, p.surface);
    palette.setColor(QPalette::ButtonText, p.onSurface);
    palette.setColor(QPalette::Highlight, p.primary);
    palette.setColor(QPalette::HighlightedText, p.onPrimary);
    palette.setColor(QPalette::ToolTipBase, p.popupBackground);
    palette.setColor(QPalette::ToolTipText, p.popupText);
    palette.setColor(QPalette::Link, p.link);
    palette.setColor(QPalette::BrightText, p.error);
    return palette;
}

ThemeController::ThemeController(QObject *parent)
    : QObject(parent), m_palette(paletteFor(ThemeMode::dark)), m_animation(new QVariantAnimation(this))
{
    m_animation->setDuration(kThemeAnimationMs);
    m_animation->setEasingCurve(curves::easeOutCubic());
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_palette = blendPalettes(m_animationStart, paletteFor(m_mode), value.toReal());
        Q_EMIT paletteChanged();
    });
}

void ThemeController::setMode(ThemeMode mode)
{
    if (mode == m_mode) {
        return;
    }
    m_mode = mode;
    // A toggle during a running animation starts from the colours on screen, not from a jump.
    m_animationStart = m_palette;
    m_animation->stop();
    m_animation->start();
    Q_EMIT modeChanged(mode);
}

void ThemeController::applyStoredThemeMode(const std::optional<QString> &stored)
{
    setMode(stored == QStringLiteral("light") ? ThemeMode::light : ThemeMode::dark);
}

QString ThemeController::storedText(ThemeMode mode)
{
    return mode == ThemeMode::light ? QStringLiteral("light") : QStringLiteral("dark");
}

QCoro::Task<> ThemeController::loadThemeMode()
{
    const QPointer<ThemeController> self(this);
    Preferences *preferences = co_await openPreferences();
    if (!self) {
        co_return;
    }
    applyStoredThemeMode(preferences->string(QString::fromLatin1(prefs::kThemeMode)));
}

QCoro::Task<> ThemeController::toggleThemeMode()
{
    const ThemeMode next = m_mode == ThemeMode::dark ? ThemeMode::light : ThemeMode::dark;
    setMode(next);
    Preferences *preferences = co_await openPreferences();
    co_await preferences->setString(QString::fromLatin1(prefs::kThemeMode), storedText(next));
}

} // namespace lumo
