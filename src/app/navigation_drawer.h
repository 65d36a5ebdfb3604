#pragma once

#include "app/shell_page.h"
#include "ui/painted_button.h"

#include <QWidget>

#include <map>
#include <optional>

namespace lumo {

class LocalizationService;
class ThemeController;

// One line of the drawer: an icon and a label, which is also its accessible name.
class DrawerEntry final : public PaintedButton {
    Q_OBJECT

public:
    // `page` none: the logout entry.
    DrawerEntry(const ThemeController &theme, std::optional<ShellPage> page, QWidget *parent = nullptr);

    void setSelected(bool selected);
    [[nodiscard]] bool isSelected() const { return m_selected; }

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const ThemeController &m_theme;
    std::optional<ShellPage> m_page;
    bool m_selected = false;
};

// The navigation of the narrow signed-in layout: a panel that slides over the shell from the left
// on a dimmed backdrop. A click on the backdrop closes it; every entry closes it before its action.
class NavigationDrawer final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kPanelWidth = 304;

    // `localization` outlives the drawer.
    NavigationDrawer(const ThemeController &theme, const LocalizationService &localization, QWidget *parent);

    void open();
    void close();
    [[nodiscard]] bool isOpen() const { return isVisible(); }

    void setSelectedPage(ShellPage page);
    [[nodiscard]] DrawerEntry *entry(ShellPage page) const { return m_entries.at(page); }
    [[nodiscard]] DrawerEntry *logoutEntry() const { return m_logout; }
    [[nodiscard]] QAbstractButton *logoButton() const { return m_logo; }

Q_SIGNALS:
    // Emitted after the drawer has closed.
    void pageSelected(lumo::ShellPage page);
    void logoutRequested();
    void logoClicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void retranslate();
    void fitParent();

    const ThemeController &m_theme;
    const LocalizationService &m_localization;
    QWidget *m_panel = nullptr;
    QAbstractButton *m_logo = nullptr;
    std::map<ShellPage, DrawerEntry *> m_entries;
    DrawerEntry *m_logout = nullptr;
};

} // namespace lumo
