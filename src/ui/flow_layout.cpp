/*
 * Arranges items in lines that wrap at the available width. A single routine, arrange, does both
 * the measuring for heightForWidth and the placing for setGeometry, so the reported height and the
 * real placement follow the same rules. The layout owns its items until takeAt hands one out, and
 * changes to the items or the spacing invalidate cached sizes.
 */
#include "ui/flow_layout.h"

#include <QWidget>

#include <algorithm>

namespace lumo {

FlowLayout::FlowLayout(QWidget *parent, int horizontalSpacing, int verticalSpacing)
    : QLayout(parent), m_horizontalSpacing(std::max(0, horizontalSpacing)),
      m_verticalSpacing(std::max(0, verticalSpacing))
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // takeAt returns null once the list is empty, which ends the loop. Deleting a widget's item
    // leaves the widget itself alone.
    while (QLayoutItem *item = takeAt(0)) {
        delete item;
    }
}

void FlowLayout::setHorizontalSpacing(int spacing)
{
    m_horizontalSpacing = std::max(0, spacing);
    invalidate();
}

void FlowLayout::setVerticalSpacing(int spacing)
{
    m_verticalSpacing = std::max(0, spacing);
    invalidate();
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
    invalidate();
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    // Qt walks a layout by raising the index until it gets null, so out of range must not assert.
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size()) {
        return nullptr;
    }
    QLayoutItem *item = m_items.takeAt(index);
    invalidate();
    return item;
}

int FlowLayout::heightForWidth(int width) const
{
    // The height of 0 doesn't matter, since arrange reads only the position and width.
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::sizeHint() const
{
    int width = 0;
    int height = 0;
    int visible = 0;
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty()) {
            continue;
        }
        const QSize hint = item->sizeHint();
        width += hint.width();
        height = std::max(height, hint.height());
        ++visible;
    }
    // Gaps lie between visible items: three give two gaps, and none gives 0 rather than a negative
    // width.
    width += std::max(0, visible - 1) * m_horizontalSpacing;
    const QMargins margins = contentsMargins();
    return QSize(width + margins.left() + margins.right(), height + margins.top() + margins.bottom());
}

QSize FlowLayout::minimumSize() const
{
    QSize size;
    for (QLayoutItem *item : m_items) {
        if (!item->isEmpty()) {
            // Width and height grow separately, so the result can combine two different items.
            size = size.expandedTo(item->minimumSize());
        }
    }
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect &rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    bool lineEmpty = true;
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty()) {
            continue;
        }
        // Never wider than the area: a single long item is squeezed rather than drawn past the edge.
        QSize size = item->sizeHint().boundedTo(item->maximumSize()).expandedTo(item->minimumSize());
        size.setWidth(std::min(size.width(), std::max(0, area.width())));
        // right() is the last column inside the area, hence the + 1. With an area 100 wide from 0,
        // spacing 10 and items 45 wide, the second spans 55 to 100 and fits, while the third would
        // start at 110 and wraps. The first item of a line never wraps, which avoids blank lines.
        if (!lineEmpty && x + size.width() > area.right() + 1) {
            x = area.x();
            y += lineHeight + m_verticalSpacing;
            lineHeight = 0;
            lineEmpty = true;
        }
        if (apply) {
            item->setGeometry(QRect(QPoint(x, y), size));
        }
        x += size.width() + m_horizontalSpacing;
        lineHeight = std::max(lineHeight, size.height());
        lineEmpty = false;
    }
    const QMargins margins = contentsMargins();
    // y already contains the top margin, so only the bottom one is added; without visible items
    // just the two margins remain.
    return y + lineHeight - rect.y() + margins.bottom();
}

} // namespace lumo
