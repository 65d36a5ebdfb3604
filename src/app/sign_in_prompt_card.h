#pragma once

#include "app/home_glyphs.h"
#include "ui/painted_button.h"

#include <QPointF>
#include <QWidget>

#include <optional>

class QLabel;

namespace lumo {

class ClickRipple;
class GradientButton;
class ThemeController;

// The secondary button of the sign-in card: 48 high, a thin primary-red outline with rounded
// corners 14, an icon and a semi-bold primary-red label.
class PromptOutlinedButton final : public PaintedButton {
    Q_OBJECT

public:
    PromptOutlinedButton(const ThemeController &theme, HomeGlyph glyph, const QString &label,
                         QWidget *parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    [[nodiscard]] QFont labelFont() const;

    const ThemeController &m_theme;
    HomeGlyph m_glyph;
    ClickRipple *m_ripple = nullptr;
    std::optional<QPointF> m_mousePressPoint;
};

// The home page's invitation for a guest to log in or to create an account. Which pages open is
// the shell's business: the card only asks.
class SignInPromptCard final : public QWidget {
    Q_OBJECT

public:
    explicit SignInPromptCard(const ThemeController &theme, QWidget *parent = nullptr);

    [[nodiscard]] GradientButton *loginButton() const { return m_login; }
    [[nodiscard]] PromptOutlinedButton *registerButton() const { return m_register; }

Q_SIGNALS:
    void loginRequested();
    void registerRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applyPalette();

    const ThemeController &m_theme;
    QLabel *m_title = nullptr;
    QLabel *m_text = nullptr;
    GradientButton *m_login = nullptr;
    PromptOutlinedButton *m_register = nullptr;
};

} // namespace lumo
