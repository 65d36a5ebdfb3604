#pragma once

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QVariantAnimation;

namespace lumo {

class ScaleFadeEffect;

// The answer of an overlay dialog, awaited by the code that opened it. The dialog may outlive the
// awaiting task and the task the dialog, so both hold the state; the first posted value wins and
// arrives from the event loop, never from inside a widget's destructor.
template <typename T>
class DialogAnswer final {
    struct State {
        std::optional<T> value;
        std::coroutine_handle<> waiter;
    };

public:
    struct Awaiter {
        std::shared_ptr<State> state;

        [[nodiscard]] bool await_ready() const noexcept { return state->value.has_value(); }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { state->waiter = waiter; }
        [[nodiscard]] T await_resume() const { return *state->value; }
    };

    [[nodiscard]] std::function<void(T)> poster() const
    {
        std::weak_ptr<State> weak = m_state;
        return [weak](T value) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [weak, value = std::move(value)] {
                    const std::shared_ptr<State> state = weak.lock();
                    if (!state || state->value) {
                        return;
                    }
                    state->value = value;
                    if (const std::coroutine_handle<> waiter = std::exchange(state->waiter, {})) {
                        waiter.resume();
                    }
                },
                Qt::QueuedConnection);
        };
    }

    // Name the awaiter before awaiting it (g++ 12 and temporaries inside co_await).
    [[nodiscard]] Awaiter awaiter() const { return Awaiter{m_state}; }

private:
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

struct OverlayDialogBehaviour {
    int cardWidth = 380;
    // A click beside the card or Escape asks to dismiss (dismissRequested); a consent dialog turns
    // both off so that only its buttons answer.
    bool barrierDismisses = true;
    bool escapeDismisses = true;
};

// The overlay entry of a modal dialog: a black barrier at 60 % over the whole content area,
// accessible as "dismiss", with the card centred on it. Opens and closes in 300 ms, fading with the
// card scaling on the ease-out-back curve. Insert it into an OverlayHost with OverlayFit::fill.
class OverlayDialogRoute final : public QWidget {
    Q_OBJECT

public:
    // Takes the card. `unanswered` runs when the route is destroyed before finish() (window closed).
    OverlayDialogRoute(QWidget *card, OverlayDialogBehaviour behaviour, std::function<void()> unanswered);
    ~OverlayDialogRoute() override;

    OverlayDialogRoute(const OverlayDialogRoute &) = delete;
    OverlayDialogRoute &operator=(const OverlayDialogRoute &) = delete;

    void open(QWidget *initialFocus);
    // The first call wins: runs the exit transition, then `deliver`, then the route deletes itself.
    // A route destroyed before its exit ends still runs `deliver`.
    void finish(std::function<void()> deliver);

Q_SIGNALS:
    void dismissRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setProgress(qreal progress);
    void onTransitionFinished();
    void placeCard();
    void deliverOnce();

    QWidget *m_card = nullptr;
    ScaleFadeEffect *m_effect = nullptr;
    QVariantAnimation *m_transition = nullptr;
    OverlayDialogBehaviour m_behaviour;
    std::function<void()> m_deliver;
    QPointer<QWidget> m_previousFocus;
    qreal m_progress = 0;
    bool m_finishing = false;
    bool m_delivered = false;
    bool m_barrierPressed = false;
};

} // namespace lumo
