/*
 * Lets a frameless window be resized by dragging its border. ResizeEdges puts eight ResizeBand
 * children on the host and has place() lay them out again whenever the host is resized or gains a
 * child. A press on a band first asks the window system to take over the drag; if that fails, the
 * band remembers the press point and the window's geometry, and each move works out a new geometry
 * from those two. Bands are placed in the host's coordinates but resize window(), the top-level
 * window around it.
 */
#include "app/resize_edges.h"

#include <QMouseEvent>
#include <QWindow>

#include <algorithm>

namespace lumo {

namespace {

// Compares whole edge sets, so a corner can't match a single side. Of the eight sets ResizeEdges
// makes, only top alone and bottom alone reach the last return.
Qt::CursorShape cursorFor(Qt::Edges edges)
{
    if (edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge)) {
        return Qt::SizeFDiagCursor;
    }
    if (edges == (Qt::TopEdge | Qt::RightEdge) || edges == (Qt::BottomEdge | Qt::LeftEdge)) {
        return Qt::SizeBDiagCursor;
    }
    if (edges == Qt::LeftEdge || edges == Qt::RightEdge) {
        return Qt::SizeHorCursor;
    }
    return Qt::SizeVerCursor;
}

} // namespace

ResizeBand::ResizeBand(Qt::Edges edges, QWidget *parent) : QWidget(parent), m_edges(edges)
{
    setObjectName(QStringLiteral("resizeEdge_") + edgeName(edges));
    setCursor(cursorFor(edges));
    setFocusPolicy(Qt::NoFocus);
}

QString ResizeBand::edgeName(Qt::Edges edges)
{
    QString vertical;
    if (edges.testFlag(Qt::TopEdge)) {
        vertical = QStringLiteral("top");
    } else if (edges.testFlag(Qt::BottomEdge)) {
        vertical = QStringLiteral("bottom");
    }
    QString horizontal;
    if (edges.testFlag(Qt::LeftEdge)) {
        horizontal = QStringLiteral("left");
    } else if (edges.testFlag(Qt::RightEdge)) {
        horizontal = QStringLiteral("right");
    }
    if (vertical.isEmpty()) {
        return horizontal;
    }
    if (horizontal.isEmpty()) {
        return vertical;
    }
    // Both parts are non-empty here because of the two returns above, so index 0 exists.
    horizontal[0] = horizontal[0].toUpper();
    return vertical + horizontal; // e.g. "topLeft"
}

void ResizeBand::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    QWindow *handle = window()->windowHandle();
    // The handle is null while the window has no native window, and startSystemResize() returns
    // false where the platform can't do it. On success m_resizingByHand stays false, so
    // mouseMoveEvent() leaves the geometry alone.
    if (handle != nullptr && handle->startSystemResize(m_edges)) {
        return;
    }
    m_resizingByHand = true;
    m_pressGlobal = event->globalPosition().toPoint();
    m_startGeometry = window()->geometry();
}

void ResizeBand::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_resizingByHand) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    // Measured from the press in global coordinates, because the band itself moves with the window
    // during the drag.
    const QPoint delta = event->globalPosition().toPoint() - m_pressGlobal;
    QWidget *target = window();
    const QSize minimum = target->minimumSize().expandedTo(QSize(1, 1));
    QRect geometry = m_startGeometry;
    // The dragged side moves; the opposite side stays, and the size never drops below the minimum.
    if (m_edges.testFlag(Qt::LeftEdge)) {
        // QRect's right() is left + width - 1, hence the + 1. With left 100, width 400 (right 499)
        // and minimum width 300, left stops at 499 + 1 - 300 = 200, however far the pointer goes.
        geometry.setLeft(std::min(m_startGeometry.left() + delta.x(), m_startGeometry.right() + 1 - minimum.width()));
    } else if (m_edges.testFlag(Qt::RightEdge)) {
        geometry.setRight(std::max(m_startGeometry.right() + delta.x(), m_startGeometry.left() + minimum.width() - 1));
    }
    if (m_edges.testFlag(Qt::TopEdge)) {
        geometry.setTop(std::min(m_startGeometry.top() + delta.y(), m_startGeometry.bottom() + 1 - minimum.height()));
    } else if (m_edges.testFlag(Qt::BottomEdge)) {
        geometry.setBottom(
            std::max(m_startGeometry.bottom() + delta.y(), m_startGeometry.top() + minimum.height() - 1));
    }
    target->setGeometry(geometry);
    event->accept();
}

void ResizeBand::mouseReleaseEvent(QMouseEvent *event)
{
    m_resizingByHand = false;
    QWidget::mouseReleaseEvent(event);
}

ResizeEdges::ResizeEdges(QWidget *host) : QObject(host), m_host(host)
{
    const Qt::Edges all[] = {Qt::TopEdge,
                             Qt::BottomEdge,
                             Qt::LeftEdge,
                             Qt::RightEdge,
                             Qt::TopEdge | Qt::LeftEdge,
                             Qt::TopEdge | Qt::RightEdge,
                             Qt::BottomEdge | Qt::LeftEdge,
                             Qt::BottomEdge | Qt::RightEdge};
    for (const Qt::Edges edges : all) {
        m_bands.append(new ResizeBand(edges, host));
    }
    // Installed after the bands are made, so their own ChildAdded events don't reach the filter;
    // the first layout needs the direct call below.
    host->installEventFilter(this);
    place();
}

void ResizeEdges::setActive(bool active)
{
    // sideMargins() depends on this flag and no signal announces the change, so the host has to
    // read the margins again afterwards.
    m_active = active;
    for (ResizeBand *band : std::as_const(m_bands)) {
        band->setVisible(active);
    }
    if (active) {
        place();
    }
}

bool ResizeEdges::eventFilter(QObject *watched, QEvent *event)
{
    // A new child is stacked on top of its siblings and would cover the bands until place() raises
    // them.
    if (watched == m_host && (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded)) {
        place();
    }
    return QObject::eventFilter(watched, event);
}

QMargins ResizeEdges::sideMargins() const
{
    if (!m_active) {
        return {};
    }
    return {kSideBandWidth, 0, kSideBandWidth, kSideBandWidth};
}

void ResizeEdges::place()
{
    const int w = m_host->width();
    const int h = m_host->height();
    constexpr int t = kBandWidth;
    constexpr int s = kSideBandWidth;
    for (ResizeBand *band : std::as_const(m_bands)) {
        const Qt::Edges edges = band->edges();
        const bool top = edges.testFlag(Qt::TopEdge);
        const bool bottom = edges.testFlag(Qt::BottomEdge);
        const bool left = edges.testFlag(Qt::LeftEdge);
        const bool right = edges.testFlag(Qt::RightEdge);
        const bool corner = (top || bottom) && (left || right);
        // Corners reach as far along their edges as the top band is thick; bottom ones stay in the
        // bottom margin, the sides in theirs.
        const int across = corner ? t : s; // width of a band on the left or right
        // In an 800 x 600 host the right band is at (796, 8), sized 4 x 588, and the bottom right
        // corner at (792, 596), sized 8 x 4.
        const int x = left ? 0 : right ? w - across : t;
        const int y = top ? 0 : bottom ? h - s : t;
        const int width = (left || right) ? across : std::max(0, w - 2 * t);
        const int height = top ? t : bottom ? s : std::max(0, h - t - s);
        band->setGeometry(x, y, width, height);
        // Above the pages and the title bar, which are added before and after.
        band->raise();
    }
}

} // namespace lumo
