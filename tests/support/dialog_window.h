#pragma once

#include <QList>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <memory>

class QLineEdit;

namespace lumo {
class OverlayHost;
class ToastService;
} // namespace lumo

namespace lumo::test {

struct DialogWindowParts {
    OverlayHost *host = nullptr;
    QWidget *page = nullptr;
    QLineEdit *field = nullptr; // where keyboard focus must never escape to from a dialog
};

// The toast state a test window's overlay gets: stored corner, and a fake desktop notifier.
[[nodiscard]] std::shared_ptr<ToastService> windowToasts();

// Lays `window` out like the app's frame: a 40-unit bar on top and the content area below it,
// holding a page with a text field.
DialogWindowParts buildDialogWindow(QWidget &window);

// Lays `window` out as one overlay host filling it (with windowToasts()), with `content` as the host's
// content.
OverlayHost *buildOverlayWindow(QWidget &window, QWidget *content);

// A window built by buildDialogWindow, not shown yet, and what the dialog open over it holds.
struct DialogWindow {
    explicit DialogWindow(QSize size = QSize(900, 700));
    ~DialogWindow();
    DialogWindow(const DialogWindow &) = delete;
    DialogWindow &operator=(const DialogWindow &) = delete;

    [[nodiscard]] bool show();
    // Shown and the active window, for tests of keyboard focus.
    [[nodiscard]] bool showActive();

    // The `T` (named `name` when given) in the topmost overlay entry, or null.
    template <typename T>
    [[nodiscard]] T *top(const QString &name = {}) const
    {
        const QList<QWidget *> entries = overlayEntries();
        return entries.isEmpty() ? nullptr : entries.last()->findChild<T *>(name);
    }

    // The dialog is gone once its exit transition has run.
    [[nodiscard]] bool closed() const { return overlayEntries().isEmpty(); }

    QPointer<QWidget> window; // a test may let it go away
    QPointer<OverlayHost> host;
    QWidget *page = nullptr;
    QLineEdit *field = nullptr;

private:
    [[nodiscard]] QList<QWidget *> overlayEntries() const;
};

} // namespace lumo::test
