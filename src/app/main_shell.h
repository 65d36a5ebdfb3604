#pragma once

#include <QWidget>

class QStackedWidget;

namespace lumo {

class HostPage;
class ThemeController;

// The main window's page area after the splash: a stack of pages over the theme's page background.
// For now the start page only leads to the host page.
class MainShell final : public QWidget {
    Q_OBJECT

public:
    explicit MainShell(ThemeController &theme, QWidget *parent = nullptr);

    [[nodiscard]] QWidget *currentPage() const;
    [[nodiscard]] int pageCount() const;

    // Shows `page` on top; the shell owns it until it is popped.
    void pushPage(QWidget *page);
    // Takes the top page off and deletes it; the start page always stays.
    void popPage();
    // Null when the session service was never registered.
    HostPage *openHostPage();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *buildStartPage();

    ThemeController &m_theme;
    QStackedWidget *m_stack = nullptr;
};

} // namespace lumo
