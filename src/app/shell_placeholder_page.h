#pragma once

#include "app/shell_page.h"

#include <QWidget>

class QLabel;

namespace lumo {

class LocalizationService;
class ThemeController;

// Stands in, inside the real shell, for a page whose own view comes with later work: its title and
// a short note on the page background.
class ShellPlaceholderPage final : public QWidget {
    Q_OBJECT

public:
    // `localization` outlives the page.
    ShellPlaceholderPage(const ThemeController &theme, const LocalizationService &localization, ShellPage page,
                         QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void retranslate();

    const ThemeController &m_theme;
    const LocalizationService &m_localization;
    ShellPage m_page;
    QLabel *m_title = nullptr;
    QLabel *m_note = nullptr;
};

} // namespace lumo
