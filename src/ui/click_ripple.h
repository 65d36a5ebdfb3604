#pragma once

#include <QColor>
#include <QObject>
#include <QPointF>

class QPainter;
class QPainterPath;
class QVariantAnimation;
class QWidget;

namespace lumo {

// The ink splash of a pressed button: a translucent circle that grows from the press point and
// fades out. The button starts it and paints it, clipped to its shape; the animation repaints the
// button. Owned by the button.
class ClickRipple final : public QObject {
    Q_OBJECT

public:
    explicit ClickRipple(QWidget *button);

    void start(QPointF centre);
    [[nodiscard]] bool isRunning() const;
    void paint(QPainter &painter, const QPainterPath &shape, const QColor &colour) const;

private:
    QWidget *m_button = nullptr;
    QVariantAnimation *m_animation = nullptr;
    QPointF m_centre;
};

} // namespace lumo
