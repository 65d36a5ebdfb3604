#pragma once

#include "ui/painted_button.h"

#include <QColor>
#include <QPixmap>

#include <functional>
#include <optional>
#include <utility>

class QVariantAnimation;

namespace lumo {

// One of the two buttons of a dialog. Filled with a horizontal gradient, or `plain` (outlined) for
// the secondary choice. While pressed it shrinks to 96 %; the release clears the pressed state
// before onTap runs, and a press that leaves the button clears it without running anything.
// Deliberately no hover look.
class DialogActionButton final : public PaintedButton {
    Q_OBJECT

public:
    // The painted pill; the widget is taller by the room its shadow takes below the pill.
    static constexpr int kPillHeight = 48;
    static constexpr int kShadowRoom = 10;

    DialogActionButton(QString label, bool plain, QWidget *parent = nullptr);

    // Left to right; none gives the app's orange gradient.
    void setGradientColours(std::optional<std::pair<QColor, QColor>> colours);
    [[nodiscard]] std::pair<QColor, QColor> gradientColours() const;
    [[nodiscard]] bool isPlain() const { return m_plain; }
    // Runs after a completed click (the clicked() signal fires as well).
    void setOnTap(std::function<void()> onTap);

    [[nodiscard]] bool isPressed() const { return m_pressed; }
    // The scale the button is painted at right now: 1 at rest, 0.96 when fully pressed.
    [[nodiscard]] qreal currentScale() const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;
    // The label as painted: the whole text, or cut with an ellipsis when the button is narrower
    // than its sizeHint().
    [[nodiscard]] QString shownLabel() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void setPressed(bool pressed);
    [[nodiscard]] QFont labelFont() const;
    [[nodiscard]] const QPixmap &shadow(const QSize &pillSize, qreal dpr);

    bool m_plain = false;
    std::optional<std::pair<QColor, QColor>> m_gradientColours;
    std::function<void()> m_onTap;
    bool m_pressed = false;
    QVariantAnimation *m_pressAnimation = nullptr;
    qreal m_pressProgress = 0; // 0 at rest, 1 fully pressed
    QPixmap m_shadowCache;
    QString m_shadowKey;
};

} // namespace lumo
