#pragma once

#include "ui/painted_button.h"
#include "ui/status_banner.h"
#include "ui/host_glyphs.h"

#include <QFont>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

namespace lumo {

// A round icon-only button of the host page (back, help, refresh, eye); named by its tooltip.
class HostIconButton final : public PaintedButton {
    Q_OBJECT

public:
    HostIconButton(HostGlyph glyph, const QString &toolTip, QWidget *parent = nullptr);

    void setGlyph(HostGlyph glyph);
    [[nodiscard]] HostGlyph glyph() const { return m_glyph; }
    void setAction(std::function<void()> action);

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    HostGlyph m_glyph;
    std::function<void()> m_action;
};

// A secondary button of the controls card: 46 high, icon and a label of at most two lines. Enabled
// it is drawn in the accent colour, disabled in grey (and ignores presses).
class HostActionButton final : public PaintedButton {
    Q_OBJECT

public:
    static constexpr int kHeight = 46;

    explicit HostActionButton(HostGlyph glyph, QWidget *parent = nullptr);

    void setGlyph(HostGlyph glyph);
    void setAction(std::function<void()> action);

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    HostGlyph m_glyph;
    std::function<void()> m_action;
};

// Width of one secondary button in a row `innerWidth` wide: the full width below 580, else half of
// it less the 12-unit gap, so that two stand side by side.
[[nodiscard]] int hostSecondaryButtonWidth(int innerWidth);

// Lays out the visible secondary buttons by hostSecondaryButtonWidth, 12 apart both ways. Its
// height follows its width.
class HostActionRow final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSpacing = 12;

    explicit HostActionRow(QWidget *parent = nullptr);

    void addButton(HostActionButton *button);
    // Call after showing or hiding buttons.
    void relayout();

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    [[nodiscard]] QList<HostActionButton *> shownButtons() const;

    QList<HostActionButton *> m_buttons;
};

// One field of the credentials card: a label row (icon, label, optional eye button, copy mark) over
// the value in large bold monospace. A click anywhere but on the eye runs the copy action.
class CredentialField final : public PaintedButton {
    Q_OBJECT

public:
    CredentialField(HostGlyph glyph, const QString &label, QWidget *parent = nullptr);

    void setValue(const QString &shown);
    [[nodiscard]] QString shownValue() const { return m_shown; }
    // The eye button; created on first use.
    [[nodiscard]] HostIconButton *eyeButton();
    void setOnCopy(std::function<void()> onCopy);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    [[nodiscard]] QFont valueFont() const;
    void placeEye();

    HostGlyph m_glyph;
    QString m_shown;
    HostIconButton *m_eye = nullptr;
    std::function<void()> m_onCopy;
};

// The banner at the foot of the host page: a small circular progress indicator (determinate when
// a progress is given, turning otherwise) and up to four lines of text; green, or red for errors.
class HostStatusBanner final : public StatusBanner {
    Q_OBJECT

public:
    explicit HostStatusBanner(QWidget *parent = nullptr);
};

} // namespace lumo
