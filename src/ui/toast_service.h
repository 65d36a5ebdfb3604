#pragma once

#include "ui/glyphs.h"

#include <QColor>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace lumo {

namespace platform {
class DesktopNotifier;
} // namespace platform

namespace prefs {
inline constexpr char kToastPlacement[] = "lumo_ui_toast_placement";
} // namespace prefs

// The order is part of the contract: callers map kinds by position.
enum class ToastType { success, error, warning, info };
enum class ToastPlacement { topRight, bottomRight };

// What tells the kinds apart; the texts are fixed Turkish literals.
struct ToastKind {
    QString title;
    QString desktopTitle;
    QColor accent;
    Glyph glyph;
};
[[nodiscard]] const ToastKind &toastKind(ToastType type);

// Process-wide toast state: the corner toasts appear in (read once from the preferences, changed by
// the settings page) and the desktop notification service. GUI thread only.
class ToastService final {
public:
    ToastService() = delete;

    // The corner in force now; toasts built from now on use it.
    [[nodiscard]] static ToastPlacement placement();

    // Reads the stored corner; anything but exactly "bottomRight" (or a failed read) is topRight.
    static QCoro::Task<> loadToastPlacement();
    // At most one read per process; callers arriving while it runs wait for that same read.
    static QCoro::Task<> ensureToastPlacementLoaded();
    static QCoro::Task<ToastPlacement> currentToastPlacement();
    // In force at once, also for this run when the write then fails (PreferencesError propagates).
    static QCoro::Task<> saveToastPlacement(ToastPlacement placement);

    // Mirrors a toast outside the window while the context's window is minimised. Never throws.
    static QCoro::Task<> showDesktopNotification(QWidget *context, QString body, QString title);
    // Sets the service up on the first call only; a failed set-up is never retried. While that first
    // set-up runs, other callers get false.
    static QCoro::Task<bool> ensureDesktopNotifier();
    [[nodiscard]] static bool isWindowMinimized(const QWidget *context);

    [[nodiscard]] static ToastPlacement placementFromStored(const std::optional<QString> &stored);
    [[nodiscard]] static QString storedText(ToastPlacement placement);

    // Tests only. The reader stands in for the preferences read, so a read can be held open.
    using PlacementReader = std::function<QCoro::Task<std::optional<QString>>()>;
    static void setPlacementReaderForTesting(PlacementReader reader);
    static void setDesktopNotifierForTesting(std::unique_ptr<platform::DesktopNotifier> notifier);
    // Back to a fresh process: topRight, nothing read, notifier not set up (and not chosen yet).
    static void resetForTesting();
};

// Shows a 3-second toast in the overlay of the context's window (and a desktop notification while
// that window is minimised). Returns at once and never throws.
void showToast(QWidget *context, const QString &message, ToastType type);

} // namespace lumo
