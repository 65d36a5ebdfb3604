#pragma once

#include <QColor>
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

// Where a dialog stands among the other dialogs of its window (see OverlayHost).
enum class DialogLayer {
    // A page's dialog: one at a time per window; one asked for while another is open waits its turn.
    page,
    // The desktop update's overlays: shown at once, above every page dialog.
    update,
    // The mandatory update prompt: shown at once and always on top.
    mandatory,
};

struct OverlayDialogBehaviour {
    int cardWidth = 380;
    // 0: the card's own height for its width; else this height, less when the window is lower.
    int cardHeight = 0;
    // Barrier kept visible around a card that the window squeezes.
    int windowMargin = 16;
    // A click beside the card or Escape asks to dismiss (dismissRequested); a consent dialog turns
    // both off so that only its buttons answer.
    bool barrierDismisses = true;
    bool escapeDismisses = true;
    DialogLayer layer = DialogLayer::page;
};

// The overlay entry of a modal dialog: a black barrier at 60 % over the whole content area,
// accessible as "dismiss", with the card centred on it. Opens and closes in 300 ms, fading with the
// card scaling on the ease-out-back curve. Insert it into an OverlayHost with OverlayFit::fill; the
// host decides when it shows (see DialogLayer) and where keyboard focus goes. While it is the top
// dialog, Tab and Shift+Tab go round the card's own controls and never reach the page behind.
class OverlayDialogRoute final : public QWidget {
    Q_OBJECT

public:
    // Takes the card. `unanswered` runs when the route is destroyed before finish() (window closed).
    OverlayDialogRoute(QWidget *card, OverlayDialogBehaviour behaviour, std::function<void()> unanswered);
    ~OverlayDialogRoute() override;

    OverlayDialogRoute(const OverlayDialogRoute &) = delete;
    OverlayDialogRoute &operator=(const OverlayDialogRoute &) = delete;

    // Runs the entry transition and focuses `initialFocus` (none: the barrier holds the focus, so
    // no control is preselected) as soon as the host shows the route; a waiting route opens later.
    void open(QWidget *initialFocus);
    // The first call wins: runs the exit transition, then `deliver`, then the route deletes itself.
    // A route destroyed before its exit ends still runs `deliver`; one that never showed (it was
    // still waiting its turn) delivers at once.
    void finish(std::function<void()> deliver);

    [[nodiscard]] QWidget *card() const { return m_card; }
    [[nodiscard]] DialogLayer layer() const { return m_behaviour.layer; }
    // Shown by its host and not closing.
    [[nodiscard]] bool isShowing() const { return m_shown && !m_finishing; }
    [[nodiscard]] bool isFinishing() const { return m_finishing; }
    // How far the barrier is in: 0 (gone) to 1 (fully shown).
    [[nodiscard]] qreal progress() const { return m_progress; }
    // The barrier's colour at the current progress.
    [[nodiscard]] QColor barrierColour() const;
    // The control that had the focus when the route was shown, to get it back on close.
    [[nodiscard]] QWidget *opener() const { return m_opener; }
    [[nodiscard]] bool openerShowedFocusRing() const { return m_openerShowedFocusRing; }
    // Puts keyboard focus inside: where it last was, else the initial focus, else the barrier.
    void focusInside();

Q_SIGNALS:
    void dismissRequested();
    // finish() was called: the route no longer counts as open (emitted before its exit transition).
    void closing();
    // The barrier's opacity changed.
    void progressChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class OverlayHost;
    // Called by the host when the route's turn comes; `onTop` false for an update overlay that
    // opens below a mandatory prompt (it must not take the focus).
    void present(bool onTop);
    void rememberFocus(QWidget *focused);
    void start();
    void setProgress(qreal progress);
    void onTransitionFinished();
    void placeCard();
    void deliverOnce();
    [[nodiscard]] bool isTabStop(const QWidget *widget) const;

    QWidget *m_card = nullptr;
    ScaleFadeEffect *m_effect = nullptr;
    QVariantAnimation *m_transition = nullptr;
    OverlayDialogBehaviour m_behaviour;
    std::function<void()> m_deliver;
    QPointer<QWidget> m_initialFocus;
    QPointer<QWidget> m_lastFocus;
    QPointer<QWidget> m_opener;
    qreal m_progress = 0;
    bool m_openRequested = false;
    bool m_shown = false;
    bool m_takesFocus = false;
    bool m_openerShowedFocusRing = false;
    bool m_finishing = false;
    bool m_delivered = false;
    bool m_barrierPressed = false;
};

} // namespace lumo
