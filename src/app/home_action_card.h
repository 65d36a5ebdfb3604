#pragma once

#include "app/home_glyphs.h"
#include "ui/animation_curves.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QVariantAnimation;

namespace lumo {

class CardMotionEffect;
class GradientButton;
class ThemeController;

// One of the home page's two big cards: an icon, a title, a description and a primary button that
// runs the card's action. The card itself only reacts to the pointer (it grows a little under it
// and shrinks while pressed); nothing but the button opens anything.
class HomeActionCard final : public QWidget {
    Q_OBJECT

public:
    struct Content {
        HomeGlyph icon = HomeGlyph::remoteDesktop;
        QString title;
        QString description;
        QString buttonLabel;
        std::function<void()> onPressed;
    };

    // How far the card's shadow reaches past its sides; its parent must leave that much room, as a
    // child can't paint outside its parent.
    static constexpr int kShadowRoom = 12;
    static constexpr qreal kHoverScale = 1.02;
    static constexpr qreal kPressScale = 0.98;

    HomeActionCard(const ThemeController &theme, Content content, QWidget *parent = nullptr);

    // The card arrives (fades in and slides up) as `tween` of `controller`'s 0..1 value. Without a
    // controller, or once it is gone, the card simply stands in place.
    void setAnimation(QVariantAnimation *controller, IntervalTween tween);

    [[nodiscard]] GradientButton *button() const { return m_button; }
    [[nodiscard]] bool isHovered() const { return m_hovered; }
    // Where the scale is heading; scale() is the value of this moment of its 160 ms animation.
    [[nodiscard]] qreal targetScale() const { return m_targetScale; }
    [[nodiscard]] qreal scale() const { return m_scale; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void pressStarted();
    // `pointerInside`: where the pointer is as the press ends, in case no leave event came yet.
    void pressEnded(bool pointerInside);
    void setTargetScale(qreal target);
    void applyEntrance();
    void applyPalette();

    const ThemeController &m_theme;
    QLabel *m_title = nullptr;
    QLabel *m_description = nullptr;
    GradientButton *m_button = nullptr;
    CardMotionEffect *m_motion = nullptr;
    QVariantAnimation *m_scaleAnimation = nullptr;
    QPointer<QVariantAnimation> m_entrance;
    IntervalTween m_entranceTween;
    bool m_hovered = false;
    bool m_pressed = false;
    qreal m_scale = 1.0;
    qreal m_targetScale = 1.0;
};

} // namespace lumo
