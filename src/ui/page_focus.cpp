/*
 * Keeps a page's starting control as a property on the page and focuses it on request, falling
 * back to the first usable descendant in the focus chain.
 */
#include "ui/page_focus.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>

namespace lumo {

namespace {

constexpr char kStartFocusProperty[] = "lumoPageStartFocus";

[[nodiscard]] bool takesTabFocus(const QWidget *widget)
{
    // A widget with a focus proxy is passed over, since setFocus() would land on the proxy.
    return (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && widget->isVisible() && widget->isEnabled() &&
           widget->focusProxy() == nullptr;
}

} // namespace

void setPageStartFocus(QWidget *page, QWidget *target)
{
    // Held as a QPointer: a target destroyed later reads as null and the fallback applies.
    page->setProperty(kStartFocusProperty, QVariant::fromValue(QPointer<QWidget>(target)));
}

bool focusPageStart(QWidget *page)
{
    if (page == nullptr || !page->isVisible()) {
        return false;
    }
    const auto named = page->property(kStartFocusProperty).value<QPointer<QWidget>>();
    if (named && page->isAncestorOf(named) && takesTabFocus(named)) {
        named->setFocus(Qt::OtherFocusReason);
        return true;
    }
    // The focus chain is the window's Tab order; the page's first control in it is where Tab
    // would enter the page.
    for (QWidget *candidate = page->nextInFocusChain(); candidate != nullptr && candidate != page;
         candidate = candidate->nextInFocusChain()) {
        // The chain is a ring through the whole window, so widgets outside the page turn up too.
        if (page->isAncestorOf(candidate) && takesTabFocus(candidate)) {
            candidate->setFocus(Qt::OtherFocusReason);
            return true;
        }
    }
    return false;
}

} // namespace lumo
