#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace lumo {

class ToastService;

// How an overlay entry is sized: `fill` entries (dialog barriers) always cover the whole host;
// `free` entries (toasts) place themselves and follow resized().
enum class OverlayFit { fill, free };

// The content area of a window: the pages below, and above them a layer of floating entries
// (toasts, dialogs). In the main window it sits between the title bar and the footer, so an open
// dialog never covers the window's own chrome.
class OverlayHost final : public QWidget {
    Q_OBJECT

public:
    explicit OverlayHost(QWidget *parent = nullptr);

    // The page layer; takes ownership, the previous content is deleted.
    void setContent(QWidget *content);
    [[nodiscard]] QWidget *content() const { return m_content; }

    // Takes ownership and shows the entry above the content and every earlier entry. An entry
    // leaves by being deleted (deleteLater is fine).
    void insert(QWidget *entry, OverlayFit fit);
    // Live entries, oldest first.
    [[nodiscard]] QList<QWidget *> entries() const;
    // Entries the host still keeps track of; an entry is forgotten as soon as it is destroyed.
    [[nodiscard]] qsizetype trackedEntryCount() const { return m_entries.size(); }

    // The window's toast state, which showToast() reaches through the host; shared with start-up.
    void setToastService(std::shared_ptr<ToastService> toasts);
    [[nodiscard]] ToastService *toastService() const { return m_toasts.get(); }

    // The host a view belongs to: its nearest ancestor host, else the host in the view's window
    // (for views outside the content area, such as the title bar). May be nullptr.
    [[nodiscard]] static OverlayHost *of(const QWidget *context);

Q_SIGNALS:
    void resized(QSize size);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void childEvent(QChildEvent *event) override;

private:
    void forgetDestroyed();

    QPointer<QWidget> m_content;
    QList<QPointer<QWidget>> m_entries;
    QList<QPointer<QWidget>> m_fillEntries;
    std::shared_ptr<ToastService> m_toasts;
};

} // namespace lumo
