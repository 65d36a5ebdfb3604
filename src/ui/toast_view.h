#pragma once

#include "ui/painted_button.h"
#include "ui/toast_service.h"

#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>

class QVariantAnimation;

namespace lumo {

class OverlayHost;

// The toast's close button. The card paints its cross (so it scales and fades with the card); the
// button itself only takes clicks and carries the accessible name.
class ToastCloseButton final : public PaintedButton {
    Q_OBJECT

public:
    explicit ToastCloseButton(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// One toast card, placed by itself in a corner of its parent (an overlay entry). It enters over
// 400 ms, dismisses itself after `duration` or on a click, runs the entrance backwards and then
// calls onDismiss, which is expected to remove it. Values of the animation are read while painting.
class ToastView final : public QWidget {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kDefaultDuration{3000};
    static constexpr std::chrono::milliseconds kAnimationDuration{400};
    static constexpr int kEdgeMargin = 14;
    static constexpr int kMinWidth = 280;
    static constexpr int kMaxWidth = 440;
    static constexpr int kMaxMessageLines = 6;

    ToastView(QString message, ToastType type, ToastPlacement placement, QWidget *parent = nullptr);

    void setOnDismiss(std::function<void()> onDismiss) { m_onDismiss = std::move(onDismiss); }
    // Restarts the countdown from now (the default countdown starts at construction).
    void setDuration(std::chrono::milliseconds duration);

    [[nodiscard]] const QString &message() const { return m_message; }
    [[nodiscard]] ToastType type() const { return m_type; }
    [[nodiscard]] ToastPlacement placement() const { return m_placement; }
    [[nodiscard]] std::chrono::milliseconds duration() const { return m_duration; }
    [[nodiscard]] bool isDismissing() const { return m_isDismissing; }
    // Where the card rests, in parent coordinates (the widget itself moves while it slides).
    [[nodiscard]] QRect restingCardGeometry() const { return m_restingCard; }
    [[nodiscard]] QAbstractButton *closeButton() const;

    // Leaves now; later calls do nothing.
    void dismiss();

    // The message as the card shows it: wrapped to `width`, at most `maxLines` lines, the last one
    // ending in an ellipsis when text was cut.
    [[nodiscard]] static QStringList messageLines(const QString &message, const QFont &font, int width,
                                                  int maxLines = kMaxMessageLines);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void followParent();
    void relayout();
    void onProgress(qreal progress);
    void onAnimationFinished();
    [[nodiscard]] QRect cardRectInWidget() const;
    void paintCard(QPainter &painter, const QSize &size) const;

    QString m_message;
    ToastType m_type;
    ToastPlacement m_placement;
    std::chrono::milliseconds m_duration = kDefaultDuration;
    std::function<void()> m_onDismiss;

    QVariantAnimation *m_animation = nullptr;
    QTimer m_dismissTimer;
    ToastCloseButton *m_closeButton = nullptr;
    QPointer<OverlayHost> m_host;

    QFont m_titleFont;
    QFont m_messageFont;
    QStringList m_lines;
    QRect m_restingCard;
    QPixmap m_cardCache;
    qreal m_progress = 0;
    bool m_isDismissing = false;
    bool m_hasDismissed = false;
    bool m_isPressed = false;
};

} // namespace lumo
