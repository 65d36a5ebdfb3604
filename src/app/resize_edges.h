#pragma once

#include <QList>
#include <QMargins>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QWidget>

namespace lumo {

// One transparent grip along an edge or in a corner of a frameless window: dragging it resizes
// the window from there. The window manager does the resize where it can; elsewhere (platforms
// without system resize) the band resizes the window itself.
class ResizeBand final : public QWidget {
    Q_OBJECT

public:
    ResizeBand(Qt::Edges edges, QWidget *parent);

    [[nodiscard]] Qt::Edges edges() const { return m_edges; }
    [[nodiscard]] static QString edgeName(Qt::Edges edges);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    Qt::Edges m_edges;
    bool m_resizingByHand = false;
    QPoint m_pressGlobal;
    QRect m_startGeometry;
};

// Eight resize bands (four edges, four corners) laid over `host`, kept on its border and above its
// other children. A frameless window has no native border, so every side needs one. The top band
// lies over the title bar; the others are thinner, and the host keeps a margin of that width free
// on its left, right and bottom (sideMargins()) so no band covers page content the user aims at.
class ResizeEdges final : public QObject {
    Q_OBJECT

public:
    static constexpr int kBandWidth = 8; // the top edge and its corners
    static constexpr int kSideBandWidth = 4; // left, right and bottom

    // What the host leaves free around its content for the side and bottom bands (none while inactive).
    [[nodiscard]] QMargins sideMargins() const;

    explicit ResizeEdges(QWidget *host);

    // Inactive bands are hidden (maximised or full-screen windows can't be resized).
    void setActive(bool active);
    [[nodiscard]] bool isActive() const { return m_active; }
    [[nodiscard]] const QList<ResizeBand *> &bands() const { return m_bands; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();

    QWidget *m_host;
    QList<ResizeBand *> m_bands;
    bool m_active = true;
};

} // namespace lumo
