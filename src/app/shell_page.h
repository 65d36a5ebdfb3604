#pragma once

#include <QString>

#include <array>

namespace lumo {

class LocalizationService;

// The pages of the signed-in shell, in navigation order (rail, drawer, labels and help texts).
enum class ShellPage { home, dashboard, devices, settings };

inline constexpr std::array kShellPages{ShellPage::home, ShellPage::dashboard, ShellPage::devices, ShellPage::settings};

// What the header's help button shows for a page.
struct PageHelp {
    QString title;
    QString body;
};

// Read through the translations each time, so a language change shows in the next build.
[[nodiscard]] QString navigationLabel(const LocalizationService &localization, ShellPage page);
[[nodiscard]] PageHelp pageHelp(const LocalizationService &localization, ShellPage page);
// Stable, untranslated: object names of the page's controls ("dashboard").
[[nodiscard]] QString shellPageKey(ShellPage page);

} // namespace lumo
