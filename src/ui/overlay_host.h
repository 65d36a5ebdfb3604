#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace lumo {

class OverlayDialogRoute;
class ToastService;

// How an overlay entry is sized: `fill` entries (dialog barriers) always cover the whole host;
// `free` entries (toasts) place themselves and follow resized().
enum class OverlayFit { fill, free };

// The content area of a window: the pages below, and above them a layer of floating entries
// (toasts, dialogs). In the main window it sits between the title bar and the footer, so an open
// dialog never covers the window's own chrome.
//
// Dialogs (OverlayDialogRoute entries) are modal for the window: one page dialog at a time; one
// asked for while another is open waits and opens when that one has closed, so every question
// that somebody awaits still reaches the user, one after the other, and none hides another. The
// update's overlays open at once above page dialogs, the mandatory prompt above everything. While
// a dialog is open the page below is inert: the barrier takes the clicks, keyboard focus stays in
// the top dialog (it is pulled back when anything else in the window takes it), the widgets
// registered with addInertWhileModal take no clicks, and on close the focus goes back to where it
// was when the dialog opened, or into the dialog below.
class OverlayHost final : public QWidget {
    Q_OBJECT

public:
    explicit OverlayHost(QWidget *parent = nullptr);
    ~OverlayHost() override;

    // The page layer; takes ownership, the previous content is deleted.
    void setContent(QWidget *content);
    [[nodiscard]] QWidget *content() const { return m_content; }

    // Takes ownership and shows the entry above the content and every earlier entry. An entry
    // leaves by being deleted (deleteLater is fine).
    void insert(QWidget *entry, OverlayFit fit);
    // Live entries on screen, bottom to top (dialogs waiting for their turn are not among them).
    [[nodiscard]] QList<QWidget *> entries() const;
    // Entries the host still keeps track of; an entry is forgotten as soon as it is destroyed.
    [[nodiscard]] qsizetype trackedEntryCount() const { return m_entries.size(); }

    // The dialog that has the keyboard (the top one shown), or null.
    [[nodiscard]] OverlayDialogRoute *activeDialog() const;
    // Dialogs on screen and not closing, bottom to top.
    [[nodiscard]] QList<OverlayDialogRoute *> shownDialogs() const;
    // Page dialogs waiting for their turn, first come first.
    [[nodiscard]] QList<OverlayDialogRoute *> waitingDialogs() const;

    // A widget outside the content area (the main window's legal footer) that takes no clicks
    // and is dimmed with the page while a dialog is open. Not for the title bar, which keeps working.
    void addInertWhileModal(QWidget *widget);

    // Marks a widget near the top or bottom edge of its window (a title bar with buttons, a tool
    // row) that toasts must not cover: a toast in that corner rests beyond it. The mark travels with
    // the widget, so it may be set before the widget is in a window.
    static void keepToastsClearOf(QWidget *widget);
    // How far from the top and bottom edge a toast spanning host x range [left, right] rests.
    [[nodiscard]] int toastTopInset(int left, int right) const;
    [[nodiscard]] int toastBottomInset(int left, int right) const;

    // The window's toast state, which showToast() reaches through the host; shared with start-up.
    void setToastService(std::shared_ptr<ToastService> toasts);
    [[nodiscard]] ToastService *toastService() const { return m_toasts.get(); }

    // The host a view belongs to: its nearest ancestor host, else the host in the view's window
    // (for views outside the content area, such as the title bar). May be nullptr.
    [[nodiscard]] static OverlayHost *of(const QWidget *context);

Q_SIGNALS:
    void resized(QSize size);
    // A dialog opened or closed.
    void dialogsChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void childEvent(QChildEvent *event) override;

private:
    void forgetDestroyed();
    void insertDialog(OverlayDialogRoute *route);
    void presentDialog(OverlayDialogRoute *route);
    void onDialogClosing(OverlayDialogRoute *route);
    void onDialogGone();
    void presentWaiting();
    void onFocusChanged(QWidget *now);
    void updateInert();
    [[nodiscard]] QList<QRect> toastKeepClearAreas(int left, int right) const;

    QPointer<QWidget> m_content;
    QList<QPointer<QWidget>> m_entries;
    QList<QPointer<QWidget>> m_fillEntries;
    QList<QPointer<OverlayDialogRoute>> m_shown; // bottom to top
    QList<QPointer<OverlayDialogRoute>> m_waiting;
    QList<QPointer<QWidget>> m_inertShields;
    std::shared_ptr<ToastService> m_toasts;
};

} // namespace lumo
