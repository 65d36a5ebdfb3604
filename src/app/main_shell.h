#pragma once

#include <QWidget>

namespace lumo {

class ThemeController;

// The main window's page area after the splash: navigation and pages for guests and accounts.
// For now an empty page on the theme's page background.
class MainShell final : public QWidget {
    Q_OBJECT

public:
    explicit MainShell(ThemeController &theme, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ThemeController &m_theme;
};

} // namespace lumo
