#pragma once

#include "app/shell_glyphs.h"
#include "ui/painted_button.h"

#include <QWidget>

#include <optional>

class QHBoxLayout;
class QLineEdit;
class QMenu;

namespace lumo {

class LocalizationService;
class ThemeController;

// An icon-only button of the header, named by its tooltip.
class HeaderIconButton final : public PaintedButton {
    Q_OBJECT

public:
    HeaderIconButton(const ThemeController &theme, ShellGlyph glyph, QWidget *parent = nullptr);

    void setGlyph(ShellGlyph glyph);
    [[nodiscard]] ShellGlyph glyph() const { return m_glyph; }
    void setIconSize(int size);

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const ThemeController &m_theme;
    ShellGlyph m_glyph;
    int m_iconSize = 20;
};

// The account's avatar (its photo, else its initial on the primary red) and, in the full form, its
// name and "Hesap" with a drop-down arrow. A click opens the user menu.
class UserMenuButton final : public PaintedButton {
    Q_OBJECT

public:
    static constexpr int kMaxWidth = 210;

    // `localization` outlives the button.
    UserMenuButton(const ThemeController &theme, const LocalizationService &localization, QWidget *parent = nullptr);

    // The store's values: none for a guest or before they are read.
    void setAccount(std::optional<QString> fullName, std::optional<QString> photoPath);
    void setCompact(bool compact);
    [[nodiscard]] bool isCompact() const { return m_compact; }

    // The first letter of the name upper-cased, "L" without a name.
    [[nodiscard]] static QString initialFor(const std::optional<QString> &fullName);
    // The name line: the name as stored (even empty), "Lumo User" when there is none.
    [[nodiscard]] static QString nameLineFor(const std::optional<QString> &fullName);
    [[nodiscard]] QString initial() const;
    [[nodiscard]] QString nameLine() const;
    // Whether the avatar shows the photo (a non-empty path to an existing file).
    [[nodiscard]] bool showsPhoto() const { return !m_photo.isNull(); }
    [[nodiscard]] bool showsInitial() const;

    void retranslate();
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void updateNames();

    const ThemeController &m_theme;
    const LocalizationService &m_localization;
    std::optional<QString> m_fullName;
    std::optional<QString> m_photoPath;
    QPixmap m_photo;
    bool m_compact = false;
};

// The bar across the top of the signed-in shell's content: search field (without function), theme
// switch, language menu, notifications menu, the current page's help and the user menu. The narrow
// form starts with the drawer's menu button and has no theme switch and no notifications menu.
class HeaderBar final : public QWidget {
    Q_OBJECT

public:
    // `localization` outlives the bar; its language menu switches it.
    HeaderBar(const ThemeController &theme, LocalizationService &localization, QWidget *parent = nullptr);

    void setCompact(bool compact);
    [[nodiscard]] bool isCompact() const { return m_compact; }
    void setHelp(QString title, QString body);
    [[nodiscard]] const QString &helpTitle() const { return m_helpTitle; }
    [[nodiscard]] UserMenuButton *userButton() const { return m_user; }
    [[nodiscard]] QMenu *languageMenu() const { return m_languageMenu; }
    [[nodiscard]] QMenu *notificationsMenu() const { return m_notificationsMenu; }
    [[nodiscard]] QMenu *userMenu() const { return m_userMenu; }

    // The help dialog of the page the shell has set; returns at once.
    void showPageHelpDialog();

Q_SIGNALS:
    void menuRequested();
    void themeToggleRequested();
    // One of "profile", "upload-photo", "feedback", "logout".
    void userMenuSelected(const QString &value);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void retranslate();
    void applyForm();
    void fillLanguageMenu();
    void popUnder(QMenu *menu, QWidget *button);

    const ThemeController &m_theme;
    LocalizationService &m_localization;
    QHBoxLayout *m_row = nullptr;
    HeaderIconButton *m_menuButton = nullptr;
    QLineEdit *m_search = nullptr;
    QWidget *m_searchGapBefore = nullptr;
    QWidget *m_searchGapAfter = nullptr;
    HeaderIconButton *m_themeButton = nullptr;
    HeaderIconButton *m_languageButton = nullptr;
    HeaderIconButton *m_notificationsButton = nullptr;
    HeaderIconButton *m_helpButton = nullptr;
    UserMenuButton *m_user = nullptr;
    QMenu *m_languageMenu = nullptr;
    QMenu *m_notificationsMenu = nullptr;
    QMenu *m_userMenu = nullptr;
    QString m_helpTitle;
    QString m_helpBody;
    bool m_compact = false;
};

} // namespace lumo
