/*
 * Stacks floating entries over a page and makes dialogs modal for the window. insert() adopts an
 * entry and passes a dialog route to insertDialog(), which either queues it in m_waiting or lets
 * presentDialog() place it in m_shown by layer. A route's closing and destroyed signals come back
 * to onDialogClosing() and onDialogGone(), which move the focus on, present the next waiting
 * route, refresh the shields and emit dialogsChanged(). The lists hold QPointers, so an entry may
 * be deleted at any moment and then reads as null until it is purged.
 */
#include "ui/overlay_host.h"

#include "ui/overlay_dialog.h"
#include "ui/toast_service.h"

#include <QApplication>
#include <QChildEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace lumo {

namespace {

// Gap between a widget that toasts keep clear of and the toast.
constexpr int kToastKeepClearGap = 8;
// A dynamic property rather than a list in the host, so a widget can be marked before any host
// exists.
constexpr char kToastKeepClearProperty[] = "lumoToastKeepClear";

} // namespace

// Lies over a widget outside the content area while a dialog is open: takes its clicks and wheel
// turns, and dims it like the barrier dims the page.
class InertShield final : public QWidget {
public:
    // The shield is a child of the widget it covers, so it moves and dies with it. A child hears
    // nothing of its parent's resizes, hence the event filter. The explicit hide() keeps Qt from
    // showing the shield along with the covered widget.
    explicit InertShield(QWidget *covered) : QWidget(covered)
    {
        setObjectName(QStringLiteral("overlayInertShield"));
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        // Without a cursor of its own the shield would inherit the one of the widget it covers.
        setCursor(Qt::ArrowCursor);
        covered->installEventFilter(this);
        hide();
    }

    void setColour(const QColor &colour)
    {
        // updateInert() calls this on every progress step of a route; an unchanged colour costs no
        // repaint.
        if (colour != m_colour) {
            m_colour = colour;
            update();
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
        }
        // Only listens: the covered widget must still handle its own resize.
        return false;
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), m_colour);
    }
    // An ignored mouse or wheel event would travel on to the parent, which is the very widget
    // being covered, so each handler accepts it.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent *event) override { event->accept(); }
    void wheelEvent(QWheelEvent *event) override { event->accept(); }

private:
    QColor m_colour = Qt::transparent;
};

OverlayHost::OverlayHost(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("overlayHost"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The signal covers the whole application, so onFocusChanged() has to sort out the other
    // windows itself.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { onFocusChanged(now); });
}

OverlayHost::~OverlayHost()
{
    // The children go after this body: their signals must not reach members that are gone.
    disconnect(qApp, nullptr, this, nullptr);
    for (OverlayDialogRoute *route : findChildren<OverlayDialogRoute *>(Qt::FindDirectChildrenOnly)) {
        disconnect(route, nullptr, this, nullptr);
    }
    // Shields belong to the widgets they cover, not to the host, so they would outlive it. Where
    // the covered widget went first the pointer is null and the delete does nothing.
    for (const QPointer<QWidget> &shield : std::as_const(m_inertShields)) {
        delete shield.data();
    }
}

void OverlayHost::setContent(QWidget *content)
{
    if (m_content) {
        layout()->removeWidget(m_content);
        // Deferred, so a page can be replaced from within one of its own signal handlers.
        m_content->deleteLater();
    }
    m_content = content;
    if (content != nullptr) {
        layout()->addWidget(content);
        // A newly added child lands on top of its siblings; entries that are already open must
        // stay above the page.
        content->lower();
    }
}

void OverlayHost::insert(QWidget *entry, OverlayFit fit)
{
    if (entry == nullptr) {
        return;
    }
    // Not in the layout: entries float above the page at their own geometry.
    entry->setParent(this);
    forgetDestroyed();
    // An entry inserted a second time is raised again but not tracked twice.
    if (!m_entries.contains(entry)) {
        m_entries.append(entry);
    }
    if (fit == OverlayFit::fill) {
        m_fillEntries.append(entry);
        // resizeEvent() keeps fill entries in step later; the first size has to be set here.
        entry->setGeometry(rect());
    }
    if (auto *route = qobject_cast<OverlayDialogRoute *>(entry)) {
        // Dialogs leave before show(): presentDialog() decides when they appear and at which
        // height in the stack.
        insertDialog(route);
        return;
    }
    // Changing the parent hides a widget, so it has to be shown again.
    entry->show();
    entry->raise();
}

void OverlayHost::insertDialog(OverlayDialogRoute *route)
{
    connect(route, &OverlayDialogRoute::closing, this, [this, route] { onDialogClosing(route); });
    // QPointers are cleared before destroyed() is emitted, which is why onDialogGone() takes no
    // route and looks for null entries instead.
    connect(route, &QObject::destroyed, this, &OverlayHost::onDialogGone);
    // Lets the shields fade in step with the route's barrier.
    connect(route, &OverlayDialogRoute::progressChanged, this, &OverlayHost::updateInert);
    // Closed or deleted routes must not count as open, or a page dialog would wait behind nothing.
    m_shown.removeIf([](const QPointer<OverlayDialogRoute> &shown) { return shown.isNull() || shown->isFinishing(); });
    // Any shown dialog, whatever its layer, makes a page dialog wait. Routes of other layers skip
    // the queue.
    if (route->layer() == DialogLayer::page && !m_shown.isEmpty()) {
        // Its turn comes when the dialogs on screen have closed.
        route->hide();
        m_waiting.append(route);
        return;
    }
    presentDialog(route);
}

void OverlayHost::presentDialog(OverlayDialogRoute *route)
{
    // Above every dialog of its own layer or a lower one, below those of a higher layer.
    qsizetype at = m_shown.size();
    // Equal layers stop the walk, so the newer dialog goes above the older one. For layers 0 and 2
    // on screen and a new route of layer 1, at goes from 2 to 1 and the list becomes 0, 1, 2.
    while (at > 0 && m_shown.at(at - 1) && m_shown.at(at - 1)->layer() > route->layer()) {
        --at;
    }
    const bool onTop = at == m_shown.size();
    m_shown.insert(at, route);
    if (onTop) {
        route->raise();
    } else {
        // After the insertion, at + 1 is the dialog that held this place before: the lowest one of
        // a higher layer.
        route->stackUnder(m_shown.at(at + 1));
    }
    route->present(onTop);
    updateInert();
    Q_EMIT dialogsChanged();
}

void OverlayHost::onDialogClosing(OverlayDialogRoute *route)
{
    // A route can close before its turn has come.
    m_waiting.removeAll(route);
    // Closing routes leave the list as they start closing: the last one left is the top one.
    m_shown.removeIf([](const QPointer<OverlayDialogRoute> &shown) { return shown.isNull(); });
    // Read before the route is removed. Only the top dialog holds the focus, so closing a lower
    // one moves nothing.
    const bool wasTop = !m_shown.isEmpty() && m_shown.last() == route;
    // Must precede the setFocus() calls below: onFocusChanged() then measures the move against the
    // dialog underneath, not against the one that is leaving.
    m_shown.removeAll(route);
    if (wasTop) {
        OverlayDialogRoute *below = activeDialog();
        QWidget *opener = route->opener();
        // An opener outside the dialog below is refused, because onFocusChanged() would pull the
        // focus straight back into that dialog.
        const bool openerUsable = opener != nullptr && opener->window() == window() && opener->isVisible() &&
                                  opener->isEnabled() && (below == nullptr || below->isAncestorOf(opener));
        if (openerUsable) {
            // The Tab reason makes a PaintedButton count the focus as coming from the keyboard
            // again.
            opener->setFocus(route->openerShowedFocusRing() ? Qt::TabFocusReason : Qt::OtherFocusReason);
        } else if (below != nullptr) {
            below->focusInside();
        } else if (route->hasFocus() || route->isAncestorOf(QApplication::focusWidget())) {
            // Nowhere to go back to: the focus must not stay in a dialog that is leaving.
            if (m_content) {
                m_content->setFocus(Qt::OtherFocusReason);
            }
        }
    }
    presentWaiting();
    updateInert();
    Q_EMIT dialogsChanged();
}

void OverlayHost::onDialogGone()
{
    // Destroyed without finish() (its card or the caller took it down): as if it had closed.
    const bool hadTop = !m_shown.isEmpty() && m_shown.last().isNull();
    m_shown.removeIf([](const QPointer<OverlayDialogRoute> &route) { return route.isNull(); });
    m_waiting.removeIf([](const QPointer<OverlayDialogRoute> &route) { return route.isNull(); });
    if (hadTop) {
        if (OverlayDialogRoute *below = activeDialog()) {
            // The route is gone and can't be asked for its opener any more, so the dialog below is
            // the only target.
            below->focusInside();
        }
    }
    presentWaiting();
    updateInert();
    Q_EMIT dialogsChanged();
}

// Presents at most one route per call, and only when no dialog is active. Queued routes that were
// deleted or finished in the meantime are dropped on the way to the first usable one.
void OverlayHost::presentWaiting()
{
    if (activeDialog() != nullptr) {
        return;
    }
    while (!m_waiting.isEmpty()) {
        const QPointer<OverlayDialogRoute> next = m_waiting.takeFirst();
        if (next && !next->isFinishing()) {
            presentDialog(next);
            return;
        }
    }
}

OverlayDialogRoute *OverlayHost::activeDialog() const
{
    // m_shown runs bottom to top, so the first usable route from the back is the top one.
    for (auto it = m_shown.crbegin(); it != m_shown.crend(); ++it) {
        if (*it && !(*it)->isFinishing()) {
            return *it;
        }
    }
    return nullptr;
}

QList<OverlayDialogRoute *> OverlayHost::shownDialogs() const
{
    QList<OverlayDialogRoute *> shown;
    for (const QPointer<OverlayDialogRoute> &route : m_shown) {
        if (route && !route->isFinishing()) {
            shown.append(route);
        }
    }
    return shown;
}

QList<OverlayDialogRoute *> OverlayHost::waitingDialogs() const
{
    QList<OverlayDialogRoute *> waiting;
    for (const QPointer<OverlayDialogRoute> &route : m_waiting) {
        if (route) {
            waiting.append(route);
        }
    }
    return waiting;
}

void OverlayHost::onFocusChanged(QWidget *now)
{
    OverlayDialogRoute *top = activeDialog();
    // A null widget means that nothing in the application has the focus, for instance after
    // switching to another program; there is nothing to pull back.
    if (top == nullptr || now == nullptr) {
        return;
    }
    if (now == top || top->isAncestorOf(now)) {
        top->rememberFocus(now);
        return;
    }
    // Popups and other windows keep their focus; within this window only the dialog may have it.
    if (now->window() == window()) {
        top->focusInside();
    }
}

void OverlayHost::addInertWhileModal(QWidget *widget)
{
    if (widget == nullptr) {
        return;
    }
    m_inertShields.append(new InertShield(widget));
    // A widget registered while a dialog is open is shielded at once.
    updateInert();
}

void OverlayHost::updateInert()
{
    // Shielded from the moment a dialog is shown until the last one has finished leaving.
    const OverlayDialogRoute *strongest = nullptr;
    // Walks m_entries, not m_shown: a closing route has left m_shown but stays visible while it
    // fades. Of two visible routes with progress 0.3 and 1, the second sets the colour. Waiting
    // routes are hidden and don't count.
    for (const QPointer<QWidget> &entry : std::as_const(m_entries)) {
        const auto *route = qobject_cast<const OverlayDialogRoute *>(entry.data());
        if (route != nullptr && route->isVisible() &&
            (strongest == nullptr || route->progress() > strongest->progress())) {
            strongest = route;
        }
    }
    // activeDialog() also covers a dialog that is listed but not visible yet, as when the window
    // itself is hidden; the shields then keep their last colour.
    const bool modal = activeDialog() != nullptr || strongest != nullptr;
    for (const QPointer<QWidget> &shield : std::as_const(m_inertShields)) {
        if (!shield) {
            continue;
        }
        // addInertWhileModal() is what fills this list, and it appends nothing but InertShield
        // objects.
        auto *inert = static_cast<InertShield *>(shield.data());
        if (modal && strongest != nullptr) {
            inert->setColour(strongest->barrierColour());
        }
        if (modal != inert->isVisible()) {
            inert->setGeometry(inert->parentWidget()->rect());
            inert->setVisible(modal);
            // Children added to the covered widget since the last time would otherwise lie above
            // the shield.
            inert->raise();
        }
    }
}

void OverlayHost::keepToastsClearOf(QWidget *widget)
{
    if (widget != nullptr) {
        widget->setProperty(kToastKeepClearProperty, true);
    }
}

QList<QRect> OverlayHost::toastKeepClearAreas(int left, int right) const
{
    QList<QRect> areas;
    const QList<QWidget *> inside = findChildren<QWidget *>();
    for (const QWidget *widget : inside) {
        if (!widget->property(kToastKeepClearProperty).toBool() || !widget->isVisible()) {
            continue;
        }
        // Marked widgets may be nested at any depth, so their position is translated to host
        // coordinates.
        const QRect area(widget->mapTo(this, QPoint()), widget->size());
        // Both ends are inclusive: a widget at x 0 with width 100 ends at 99, so it counts for
        // left = 99 but not for left = 100.
        if (area.right() < left || area.left() > right || !area.intersects(rect())) {
            continue;
        }
        areas.append(area);
    }
    return areas;
}

int OverlayHost::toastTopInset(int left, int right) const
{
    int inset = 0;
    for (const QRect &area : toastKeepClearAreas(left, right)) {
        // Only what lies in the top half pushes a top toast down.
        if (area.top() <= height() / 2) {
            // QRect::bottom() is the last row inside, hence the + 1. An area from y 0 with height
            // 40 has bottom 39 and gives 39 + 1 + 8 = 48. The largest inset wins; without areas it
            // stays 0.
            inset = std::max(inset, area.bottom() + 1 + kToastKeepClearGap);
        }
    }
    return inset;
}

int OverlayHost::toastBottomInset(int left, int right) const
{
    int inset = 0;
    for (const QRect &area : toastKeepClearAreas(left, right)) {
        // An area that crosses the middle counts for both edges. In a host 600 high, an area
        // starting at y 560 gives 600 - 560 + 8 = 48.
        if (area.bottom() >= height() / 2) {
            inset = std::max(inset, height() - area.top() + kToastKeepClearGap);
        }
    }
    return inset;
}

QList<QWidget *> OverlayHost::entries() const
{
    // In stacking order (a child's place in children() is its place in the stack); dialogs still
    // waiting for their turn are not on screen and not listed.
    QList<QWidget *> live;
    for (QObject *child : children()) {
        auto *entry = qobject_cast<QWidget *>(child);
        // Leaves out the content and other children that did not come in through insert().
        if (entry == nullptr || !m_entries.contains(entry)) {
            continue;
        }
        if (auto *route = qobject_cast<OverlayDialogRoute *>(entry); route != nullptr && m_waiting.contains(route)) {
            continue;
        }
        live.append(entry);
    }
    return live;
}

OverlayHost *OverlayHost::of(const QWidget *context)
{
    // Starts at the context itself, so a host passed in is its own answer.
    for (const QWidget *widget = context; widget != nullptr; widget = widget->parentWidget()) {
        if (auto *host = qobject_cast<OverlayHost *>(const_cast<QWidget *>(widget))) {
            return host;
        }
    }
    if (context != nullptr && context->window() != nullptr) {
        return context->window()->findChild<OverlayHost *>();
    }
    return nullptr;
}

void OverlayHost::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    for (const QPointer<QWidget> &entry : std::as_const(m_fillEntries)) {
        if (entry) {
            entry->setGeometry(rect());
        }
    }
    // Emitted after the fill entries have their new size, so listeners find them in place.
    Q_EMIT resized(event->size());
}

void OverlayHost::setToastService(std::shared_ptr<ToastService> toasts)
{
    m_toasts = std::move(toasts);
}

void OverlayHost::childEvent(QChildEvent *event)
{
    QWidget::childEvent(event);
    if (event->type() == QEvent::ChildRemoved) {
        // A destroyed child's QPointer is already null when its removal is reported, so the purge
        // catches it here.
        forgetDestroyed();
    }
}

void OverlayHost::forgetDestroyed()
{
    m_entries.removeIf([](const QPointer<QWidget> &entry) { return entry.isNull(); });
    m_fillEntries.removeIf([](const QPointer<QWidget> &entry) { return entry.isNull(); });
}

} // namespace lumo
