/*
 * Answers how much room a view has, replaces text in a line edit, and reports when that room
 * changes. The size functions and ContentAreaWatcher share contentArea(), so the widget being
 * watched is the one being measured.
 */
#include "ui/layout_helpers.h"

#include "ui/overlay_host.h"

#include <QCoreApplication>
#include <QEvent>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QScreen>
#include <QWidget>

namespace lumo {

namespace {

// The widget whose size is the content area, or nullptr when the context stands alone.
const QWidget *contentArea(const QWidget *context)
{
    if (context == nullptr) {
        return nullptr;
    }
    if (const OverlayHost *host = OverlayHost::of(context)) {
        return host;
    }
    const QWidget *window = context->window();
    // A widget that is its own window() has no surrounding area; returning it would size the view
    // from itself.
    return window != context ? window : nullptr;
}

QSize contentAreaSize(const QWidget *context)
{
    if (const QWidget *area = contentArea(context)) {
        return area->size();
    }
    const QScreen *screen = context != nullptr ? context->screen() : nullptr;
    // A null context or screen yields an invalid QSize, so screenWidth() and screenHeight() then
    // return -1, not 0.
    return screen != nullptr ? screen->availableSize() : QSize();
}

} // namespace

int screenWidth(const QWidget *context)
{
    return contentAreaSize(context).width();
}

int screenHeight(const QWidget *context)
{
    return contentAreaSize(context).height();
}

void setFieldText(QLineEdit *field, const QString &text)
{
    if (field == nullptr) {
        return;
    }
    // An empty input-method event ends any composition; setText alone leaves the preedit in place
    // when there is no platform input method to reset.
    QInputMethodEvent endComposition;
    QCoreApplication::sendEvent(field, &endComposition);
    field->setText(text);
    field->deselect();
}

ContentAreaWatcher::ContentAreaWatcher(QWidget *view) : QObject(view), m_view(view)
{
    if (view != nullptr) {
        view->installEventFilter(this);
        // The changed() emitted by this first call comes before anyone can connect, so a view must
        // read its initial size itself.
        retarget();
    }
}

bool ContentAreaWatcher::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view) {
        // ParentChange reaches only the widget that was reparented. When an ancestor moves
        // instead, the view's next Show picks up the new area.
        if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) {
            retarget();
        }
    } else if (watched == m_target && event->type() == QEvent::Resize) {
        Q_EMIT changed();
    }
    return QObject::eventFilter(watched, event);
}

void ContentAreaWatcher::retarget()
{
    auto *target = const_cast<QWidget *>(contentArea(m_view));
    if (target == m_target) {
        return;
    }
    // The QPointer is null if the old area has already been destroyed, so there is no filter left
    // to remove.
    if (m_target) {
        m_target->removeEventFilter(this);
    }
    m_target = target;
    if (target != nullptr) {
        target->installEventFilter(this);
    }
    // The new area may differ in size without ever sending a Resize, so the switch itself counts
    // as a change, also when the view is left with no area.
    Q_EMIT changed();
}

} // namespace lumo
