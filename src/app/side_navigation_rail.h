#pragma once

#include "app/shell_page.h"
#include "ui/painted_button.h"

#include <QPixmap>
#include <QWidget>

#include <map>

class QVariantAnimation;

namespace lumo {

class LocalizationService;
class ThemeController;

// One page of the rail: a round icon button named by its page's label. The selected one is filled
// and ringed in the primary red and grows a little; the change animates over 220 ms.
class RailPageButton final : public PaintedButton {
    Q_OBJECT

public:
    RailPageButton(const ThemeController &theme, ShellPage page, QWidget *parent = nullptr);

    [[nodiscard]] ShellPage page() const { return m_page; }
    void setSelected(bool selected, bool animate);

    [[nodiscard]] QSize sizeHint() const override;
    // A navigation entry: screen readers read a page tab, selected for the current page.
    [[nodiscard]] QAccessible::Role accessibleRole() const override { return QAccessible::PageTab; }

protected:
    void nextCheckState() override { } // selection comes from the shell, not from the click
    void paintEvent(QPaintEvent *event) override;

private:
    const ThemeController &m_theme;
    ShellPage m_page;
    QVariantAnimation *m_selection = nullptr; // 0 idle .. 1 selected
};

// The side rail of the wide signed-in layout: the logo (opens the login page), one button per page
// and the logout button at the bottom. It shows no text; every button is named by its tooltip.
class SideNavigationRail final : public QWidget {
    Q_OBJECT

public:
    // `localization` outlives the rail.
    SideNavigationRail(const ThemeController &theme, const LocalizationService &localization,
                       QWidget *parent = nullptr);

    void setSelectedPage(ShellPage page);
    [[nodiscard]] ShellPage selectedPage() const { return m_selected; }
    [[nodiscard]] RailPageButton *pageButton(ShellPage page) const { return m_buttons.at(page); }
    [[nodiscard]] QAbstractButton *logoButton() const { return m_logo; }
    [[nodiscard]] QAbstractButton *logoutButton() const { return m_logout; }
    // 0.078 of the content area's width, kept between 72 and 100.
    [[nodiscard]] int railWidth() const;

Q_SIGNALS:
    void pageSelected(lumo::ShellPage page);
    void logoutRequested();
    void logoClicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void retranslate();
    void relayout();

    const ThemeController &m_theme;
    const LocalizationService &m_localization;
    QAbstractButton *m_logo = nullptr;
    QAbstractButton *m_logout = nullptr;
    std::map<ShellPage, RailPageButton *> m_buttons;
    QWidget *m_logoGap = nullptr;
    ShellPage m_selected = ShellPage::home;
};

} // namespace lumo
