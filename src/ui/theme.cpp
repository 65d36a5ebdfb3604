/*
 * Supplies the colours of both themes and animates a window from one to the other. setMode()
 * snapshots the palette on screen and starts an animation; each step blends that snapshot towards
 * the new mode's palette and emits paletteChanged(). Loading and toggling both go through
 * setMode(), and toggling then writes the choice to the preferences. The remaining functions
 * convert colours for Qt's standard widgets and style sheets.
 */
#include "ui/theme.h"

#include "ui/animation_curves.h"
#include "core/preferences.h"

#include <QVariantAnimation>

namespace lumo {

namespace {

constexpr int kThemeAnimationMs = 280;

// A role left out of kPaletteRoles would keep its default (invalid) colour in every blended palette.
static_assert(sizeof(AppPalette) == kPaletteRoles.size() * sizeof(QColor), "every AppPalette role is in kPaletteRoles");

// Alpha is blended like the other channels. The divider has alpha 0x1F in both themes, so it stays
// equally translucent while its colour moves from white to dark blue.
QColor blend(const QColor &from, const QColor &to, qreal t)
{
    return QColor::fromRgbF(float(lerp(from.redF(), to.redF(), t)), float(lerp(from.greenF(), to.greenF(), t)),
                            float(lerp(from.blueF(), to.blueF(), t)), float(lerp(from.alphaF(), to.alphaF(), t)));
}

} // namespace

// Fills the roles common to both modes first, then those that differ. A new role must be set in
// the common part or in both branches: the size check above covers only the role list, and a role
// forgotten here stays an invalid colour.
AppPalette paletteFor(ThemeMode mode)
{
    AppPalette p;
    // The accent, the status colours and the always-dark panels don't change with the mode.
    p.primary = QColor(0xF9, 0x44, 0x3A);
    p.secondary = QColor(0xFA, 0x5F, 0x31);
    p.onSecondary = Qt::black;
    p.success = QColor(0x1D, 0xB9, 0x54);
    p.warning = QColor(0xF5, 0x9E, 0x0B);
    p.info = QColor(0x3B, 0x82, 0xF6);
    p.danger = QColor(0xEF, 0x44, 0x44);
    p.dangerEnd = QColor(0xDC, 0x26, 0x26);
    p.statusOk = QColor(0x22, 0xC5, 0x5E);
    p.outlineAccent = QColor(0xCD, 0x5D, 0x37);
    p.onAccent = Qt::white;
    p.disabledFill = QColor(0x61, 0x61, 0x61);
    p.disabledFillEnd = QColor(0x75, 0x75, 0x75);
    // The fourth argument is alpha out of 255, so 170 is about two thirds opaque.
    p.focusRing = QColor(0xFF, 0xFF, 0xFF, 170);
    p.scrim = Qt::black;
    // No backdrop blur behind dialog cards: Qt widgets can't filter what lies below them, and at 95 %
    // opacity a blurred copy of the page would show through by only 5 %.
    p.dialogSurface = QColor(0x16, 0x16, 0x16, 242);
    p.dialogBorder = QColor(0xFF, 0xFF, 0xFF, 20);
    p.dialogMessage = QColor(0xB4, 0xB4, 0xBC);
    p.toastSurface = QColor(0x0C, 0x0C, 0x0E, 235); // near-black at 92 %
    p.bannerSurface = QColor(0x1C, 0x1C, 0x1F);
    p.panelTitle = Qt::white;
    p.panelText = QColor(0xE4, 0xE4, 0xE7);
    p.panelLabel = QColor(0xD4, 0xD4, 0xD8);
    p.panelMutedText = QColor(0xA1, 0xA1, 0xAA);
    p.panelBorder = QColor(0x52, 0x52, 0x5B);
    p.scrollHandle = QColor(0xFF, 0xFF, 0xFF, 60);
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
        // Alpha 0x1F is 31 of 255, about 12 %; the dark theme uses the same strength on white.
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

// Goes through the member pointers of kPaletteRoles, so a role added to that list is animated
// without a change here.
AppPalette blendPalettes(const AppPalette &from, const AppPalette &to, qreal t)
{
    AppPalette p;
    for (const PaletteRole &role : kPaletteRoles) {
        p.*role.colour = blend(from.*role.colour, to.*role.colour, t);
    }
    return p;
}

// setColor() without a colour group sets the active, inactive and disabled groups alike, so
// disabled standard widgets get the same colours as enabled ones.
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

// Takes the colour by value, so the caller's palette role is untouched. The given alpha replaces
// the old one rather than scaling it.
QColor withAlpha(QColor colour, int alpha)
{
    colour.setAlpha(alpha);
    return colour;
}

QString cssColour(const QColor &colour)
{
    // HexRgb drops the alpha, so it is used only for fully opaque colours. The primary accent
    // gives "#f9443a"; the dark divider gives "#1fffffff", alpha first.
    return colour.name(colour.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb);
}

// Starts on the dark palette to match the initial m_mode, so palette() is usable before any mode
// is set.
ThemeController::ThemeController(QObject *parent)
    : QObject(parent), m_palette(paletteFor(ThemeMode::dark)), m_animation(new QVariantAnimation(this))
{
    m_animation->setDuration(kThemeAnimationMs);
    m_animation->setEasingCurve(curves::easeOutCubic());
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        // Blends from the fixed snapshot, not from the previous step, so m_palette can be
        // overwritten each time. At value 1 it equals the mode's own palette.
        m_palette = blendPalettes(m_animationStart, paletteFor(m_mode), value.toReal());
        Q_EMIT paletteChanged();
    });
}

void ThemeController::setMode(ThemeMode mode)
{
    // Applying the mode already in force neither animates nor signals, as when a stored "dark" is
    // loaded at startup.
    if (mode == m_mode) {
        return;
    }
    // The mode and the snapshot must both be set before start(), which can deliver its first value
    // before returning; the handler reads both.
    m_mode = mode;
    // A toggle during a running animation starts from the colours on screen, not from a jump.
    m_animationStart = m_palette;
    // start() does nothing on a running animation. Stopping first makes a toggle halfway through
    // begin again at 0 and take the full duration back from the mixed colours.
    m_animation->stop();
    m_animation->start();
    // Listeners already see the new mode(), but palette() is still at the beginning of the blend;
    // final colours arrive through paletteChanged().
    Q_EMIT modeChanged(mode);
}

void ThemeController::applyStoredThemeMode(const std::optional<QString> &stored)
{
    // An empty optional never equals a string, so a missing setting falls to dark without a
    // separate check.
    setMode(stored == QStringLiteral("light") ? ThemeMode::light : ThemeMode::dark);
}

QString ThemeController::storedText(ThemeMode mode)
{
    // Must keep writing the exact spelling applyStoredThemeMode() compares with, or a saved light
    // theme would come back dark.
    return mode == ThemeMode::light ? QStringLiteral("light") : QStringLiteral("dark");
}

QCoro::Task<> ThemeController::loadThemeMode(std::shared_ptr<Preferences> preferences)
{
    // Nothing is awaited here, so the mode is applied before the call returns its task.
    applyStoredThemeMode(preferences->string(QString::fromLatin1(prefs::kThemeMode)));
    co_return;
}

// The shared pointer is taken by value so that the preferences outlive the awaited write. No
// member is used after that wait.
QCoro::Task<> ThemeController::toggleThemeMode(std::shared_ptr<Preferences> preferences)
{
    // Decided from m_mode, not from the colours on screen, so a second toggle during the animation
    // goes back to the earlier theme.
    const ThemeMode next = m_mode == ThemeMode::dark ? ThemeMode::light : ThemeMode::dark;
    setMode(next);
    co_await preferences->setString(QString::fromLatin1(prefs::kThemeMode), storedText(next));
}

} // namespace lumo
