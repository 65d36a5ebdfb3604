#pragma once

#include <QPixmap>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <chrono>

class QVariantAnimation;

namespace lumo {

// How a change of child looks: a cross-fade, optionally with each page travelling `slide` (a
// fraction of its own size) on its way in and out.
struct SwitchTransition {
    std::chrono::milliseconds duration{320};
    QPointF slide;
    Qt::Alignment alignment = Qt::AlignCenter;
};

// Shows exactly one child, filling the switcher. A new child cross-fades in over the old one
// (incoming ease-out-cubic, outgoing ease-in-cubic, placed by the transition's alignment); the old
// child is deleted when the fade ends. The fade paints snapshots of both, so neither page needs to
// know it is being animated; the incoming page goes live (is shown) when the fade ends.
class AnimatedSwitcher final : public QWidget {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kFadeDuration{320};

    explicit AnimatedSwitcher(QWidget *parent = nullptr, SwitchTransition transition = {});

    // Takes ownership. The first child appears at once; later ones fade in unless `animate` is
    // false. A call during a fade finishes that fade first. nullptr and the current child are ignored.
    // Keyboard focus inside the outgoing child stays with the switcher during the fade (instead of
    // jumping to whatever follows in the window) and then goes to the new child's start.
    void setCurrent(QWidget *widget, bool animate = true);
    // The new child takes the keyboard focus once it is live, wherever the focus was (a page picked
    // in the side rail).
    void focusCurrentWhenLive();
    [[nodiscard]] QWidget *current() const { return m_current; }
    [[nodiscard]] bool isFading() const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

Q_SIGNALS:
    // The fade ended: the outgoing child is gone and current() is live.
    void fadeFinished();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void finishFade();
    // The new child is live: hands it the focus when that was asked for.
    void goLive();
    void place(QWidget *widget) const;

    QPointer<QWidget> m_current;
    QPointer<QWidget> m_outgoing;
    QPixmap m_incomingFrame;
    QPixmap m_outgoingFrame;
    SwitchTransition m_transition;
    QVariantAnimation *m_fade = nullptr;
    qreal m_progress = 1;
    bool m_focusWhenLive = false;
};

} // namespace lumo
