#pragma once

#include <QColor>
#include <QObject>
#include <QPalette>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QVariantAnimation;

namespace lumo {

namespace prefs {
inline constexpr char kThemeMode[] = "lumo_theme_mode";
} // namespace prefs

enum class ThemeMode { dark, light };

// The semantic colours of one theme. Custom-painted widgets read these instead of literals; standard
// widgets get them through toQPalette().
struct AppPalette {
    QColor primary;
    QColor onPrimary;
    QColor secondary;
    QColor onSecondary;
    QColor error;
    QColor onError;
    QColor surface;
    QColor onSurface;
    QColor background;
    QColor onBackground;
    QColor scaffold; // page background
    QColor popupBackground;
    QColor popupText;
    QColor divider; // thin lines between areas
    QColor mutedText; // secondary text on the page background
    QColor hover; // hover / press highlight over the page background
    QColor bodyText; // long-form text (legal documents)
    QColor headingText;
    QColor link;
    QColor codeBackground;
    QColor quoteLine;
};

[[nodiscard]] AppPalette paletteFor(ThemeMode mode);
// Colour by colour, t = 0 gives `from`, 1 gives `to`.
[[nodiscard]] AppPalette blendPalettes(const AppPalette &from, const AppPalette &to, qreal t);
[[nodiscard]] QPalette toQPalette(const AppPalette &palette);

// The theme of one window: the mode (dark until the stored choice is applied) and the palette that
// widgets paint with. A mode change animates the palette over 280 ms (ease-out-cubic); widgets
// repaint on paletteChanged(). GUI thread only.
class ThemeController final : public QObject {
    Q_OBJECT

public:
    explicit ThemeController(QObject *parent = nullptr);

    [[nodiscard]] ThemeMode mode() const { return m_mode; }
    [[nodiscard]] bool isDark() const { return m_mode == ThemeMode::dark; }
    // The palette of this moment of the colour animation.
    [[nodiscard]] const AppPalette &palette() const { return m_palette; }

    void setMode(ThemeMode mode);
    // Exactly "light" gives light; anything else (none, "dark", "Light") gives dark.
    void applyStoredThemeMode(const std::optional<QString> &stored);

    // Reads the stored mode and applies it if this controller still exists by then.
    QCoro::Task<> loadThemeMode();
    // Flips the mode at once, then stores it; a failed write throws PreferencesError with the new
    // mode already in force.
    QCoro::Task<> toggleThemeMode();

    [[nodiscard]] static QString storedText(ThemeMode mode);

Q_SIGNALS:
    void modeChanged(lumo::ThemeMode mode);
    // Every step of the colour animation.
    void paletteChanged();

private:
    ThemeMode m_mode = ThemeMode::dark;
    AppPalette m_palette;
    AppPalette m_animationStart;
    QVariantAnimation *m_animation = nullptr;
};

} // namespace lumo
