#pragma once

#include "core/async.h"

#include <QColor>
#include <QObject>
#include <QPalette>
#include <QString>

#include <qcoro/qcorotask.h>

#include <array>
#include <memory>
#include <optional>

class QVariantAnimation;

namespace lumo {

class Preferences;

namespace prefs {
inline constexpr char kThemeMode[] = "lumo_theme_mode";
} // namespace prefs

enum class ThemeMode { dark, light };

// The semantic colours of one theme. Custom-painted widgets read these instead of literals; standard
// widgets get them through toQPalette(). Widgets that paint dark whatever the theme (overlay dialogs,
// toasts, the session pages) read paletteFor(ThemeMode::dark).
struct AppPalette {
    QColor primary; // the accent: highlights, filled buttons, where accent gradients start
    QColor onPrimary;
    QColor secondary; // where accent gradients end; a second accent on dark panels
    QColor onSecondary;
    QColor error; // error text on the page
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

    // The same in both themes.
    QColor success; // success notices
    QColor warning; // warning notices
    QColor info; // information notices
    QColor danger; // errors, failed states and destructive actions
    QColor dangerEnd; // where a destructive gradient ends
    QColor statusOk; // a session that runs as it should: banner ring, connected status
    QColor outlineAccent; // border, label and ripple of outlined buttons
    QColor onAccent; // text and icons on the accent
    QColor disabledFill; // a disabled filled button, from its start ...
    QColor disabledFillEnd; // ... to its end
    QColor focusRing; // keyboard focus outline on dark panels
    QColor scrim; // dims the page behind a dialog; each dialog sets its own opacity
    QColor dialogSurface; // overlay dialog cards
    QColor dialogBorder;
    QColor dialogMessage;
    QColor toastSurface;
    QColor bannerSurface; // status banners
    QColor panelTitle; // titles, selected items, entered values and toolbar icons on dark panels
    QColor panelText; // running text and icon buttons on dark panels
    QColor panelLabel; // labels and captions on dark panels
    QColor panelMutedText; // subtitles, field labels and idle icons on dark panels
    QColor panelBorder; // outlines of plain buttons and chips, a switch that is off
    QColor scrollHandle; // scroll bar handles on dark panels
};

// One role of AppPalette by name, for code that must treat every role alike.
struct PaletteRole {
    const char *name;
    QColor AppPalette::*colour;
};

// Every role of AppPalette. The blend runs over this list, and theme.cpp does not build while a role
// of the struct is missing here.
inline constexpr std::array kPaletteRoles{
    PaletteRole{"primary", &AppPalette::primary},
    PaletteRole{"onPrimary", &AppPalette::onPrimary},
    PaletteRole{"secondary", &AppPalette::secondary},
    PaletteRole{"onSecondary", &AppPalette::onSecondary},
    PaletteRole{"error", &AppPalette::error},
    PaletteRole{"onError", &AppPalette::onError},
    PaletteRole{"surface", &AppPalette::surface},
    PaletteRole{"onSurface", &AppPalette::onSurface},
    PaletteRole{"background", &AppPalette::background},
    PaletteRole{"onBackground", &AppPalette::onBackground},
    PaletteRole{"scaffold", &AppPalette::scaffold},
    PaletteRole{"popupBackground", &AppPalette::popupBackground},
    PaletteRole{"popupText", &AppPalette::popupText},
    PaletteRole{"divider", &AppPalette::divider},
    PaletteRole{"mutedText", &AppPalette::mutedText},
    PaletteRole{"hover", &AppPalette::hover},
    PaletteRole{"bodyText", &AppPalette::bodyText},
    PaletteRole{"headingText", &AppPalette::headingText},
    PaletteRole{"link", &AppPalette::link},
    PaletteRole{"codeBackground", &AppPalette::codeBackground},
    PaletteRole{"quoteLine", &AppPalette::quoteLine},
    PaletteRole{"success", &AppPalette::success},
    PaletteRole{"warning", &AppPalette::warning},
    PaletteRole{"info", &AppPalette::info},
    PaletteRole{"danger", &AppPalette::danger},
    PaletteRole{"dangerEnd", &AppPalette::dangerEnd},
    PaletteRole{"statusOk", &AppPalette::statusOk},
    PaletteRole{"outlineAccent", &AppPalette::outlineAccent},
    PaletteRole{"onAccent", &AppPalette::onAccent},
    PaletteRole{"disabledFill", &AppPalette::disabledFill},
    PaletteRole{"disabledFillEnd", &AppPalette::disabledFillEnd},
    PaletteRole{"focusRing", &AppPalette::focusRing},
    PaletteRole{"scrim", &AppPalette::scrim},
    PaletteRole{"dialogSurface", &AppPalette::dialogSurface},
    PaletteRole{"dialogBorder", &AppPalette::dialogBorder},
    PaletteRole{"dialogMessage", &AppPalette::dialogMessage},
    PaletteRole{"toastSurface", &AppPalette::toastSurface},
    PaletteRole{"bannerSurface", &AppPalette::bannerSurface},
    PaletteRole{"panelTitle", &AppPalette::panelTitle},
    PaletteRole{"panelText", &AppPalette::panelText},
    PaletteRole{"panelLabel", &AppPalette::panelLabel},
    PaletteRole{"panelMutedText", &AppPalette::panelMutedText},
    PaletteRole{"panelBorder", &AppPalette::panelBorder},
    PaletteRole{"scrollHandle", &AppPalette::scrollHandle},
};

[[nodiscard]] AppPalette paletteFor(ThemeMode mode);
// Colour by colour, t = 0 gives `from`, 1 gives `to`.
[[nodiscard]] AppPalette blendPalettes(const AppPalette &from, const AppPalette &to, qreal t);
[[nodiscard]] QPalette toQPalette(const AppPalette &palette);
// `colour` at `alpha` (0..255): a translucent use of a role.
[[nodiscard]] QColor withAlpha(QColor colour, int alpha);
// The colour as Qt style sheets read it: #RRGGBB, or #AARRGGBB when translucent.
[[nodiscard]] QString cssColour(const QColor &colour);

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

    // Reads the mode stored in `preferences` and applies it.
    QCoro::Task<> loadThemeMode(std::shared_ptr<Preferences> preferences);
    // Flips the mode at once, then stores it in `preferences`; a failed write throws PreferencesError with the new
    // mode already in force.
    QCoro::Task<> toggleThemeMode(std::shared_ptr<Preferences> preferences);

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
