#include "ui/overlay_host.h"

#include "ui/toast_service.h"

#include <QChildEvent>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace lumo {

OverlayHost::OverlayHost(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("overlayHost"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void OverlayHost::setContent(QWidget *content)
{
    if (m_content) {
        layout()->removeWidget(m_content);
        m_content->deleteLater();
    }
    m_content = content;
    if (content != nullptr) {
        layout()->addWidget(content);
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
    if (!m_entries.contains(entry)) {
        m_entries.append(entry);
    }
    if (fit == OverlayFit::fill) {
        m_fillEntries.append(entry);
        entry->setGeometry(rect());
    }
    entry->show();
    entry->raise();
}

QList<QWidget *> OverlayHost::entries() const
{
    QList<QWidget *> live;
    for (const QPointer<QWidget> &entry : m_entries) {
        if (entry && entry->parentWidget() == this) {
            live.append(entry);
        }
    }
    return live;
}

OverlayHost *OverlayHost::of(const QWidget *context)
{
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
        forgetDestroyed();
    }
}

void OverlayHost::forgetDestroyed()
{
    m_entries.removeIf([](const QPointer<QWidget> &entry) { return entry.isNull(); });
    m_fillEntries.removeIf([](const QPointer<QWidget> &entry) { return entry.isNull(); });
}

} // namespace lumo
