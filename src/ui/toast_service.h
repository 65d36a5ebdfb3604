#pragma once

#include "core/async.h"
#include "core/notice_kind.h"
#include "platform/notifications/desktop_notifier.h"
#include "ui/glyphs.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace lumo {

class OverlayHost;
class Preferences;
class ToastPlacementLoad;
class ToastView;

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
// The toast that shows a notice of widget-free code.
[[nodiscard]] ToastType toastTypeOf(NoticeKind kind);

// The toast state of one window (one per process): the corner toasts appear in (read once from the
// preferences, changed by the settings page), the desktop notification service, and the toasts on
// screen. Built at start-up and handed to the window's overlay host, where showToast() finds it.
// GUI thread only.
class ToastService final : public QObject {
    Q_OBJECT

public:
    // Stands in for the preferences read (tests hold a read open with it).
    using PlacementReader = std::function<QCoro::Task<std::optional<QString>>()>;

    // New toasts beyond this many in one second wait and are coalesced: only the newest waiting one
    // is shown once the second has passed. A peer can send notices far faster than anyone can read.
    static constexpr int kBurstPerSecond = 4;
    // Toasts resting on screen at once; a new one sends the oldest away.
    static constexpr int kMaxVisible = 3;
    // Leaving toasts still animate; past this many alive the oldest go at once, so memory stays
    // bounded however fast toasts arrive.
    static constexpr int kMaxLive = 2 * kMaxVisible;

    // The corner is stored in `preferences`. Without a notifier the system's service is made when
    // first needed; without a reader the corner is read from `preferences`.
    explicit ToastService(std::shared_ptr<Preferences> preferences,
                          std::unique_ptr<platform::DesktopNotifier> notifier = nullptr, PlacementReader reader = {},
                          QObject *parent = nullptr);
    ~ToastService() override;

    // The corner in force now; toasts built from now on use it.
    [[nodiscard]] ToastPlacement placement() const { return m_placement; }

    // Reads the stored corner; anything but exactly "bottomRight" (or a failed read) is topRight.
    QCoro::Task<> loadToastPlacement();
    // At most one read per service; callers arriving while it runs wait for that same read.
    QCoro::Task<> ensureToastPlacementLoaded();
    QCoro::Task<ToastPlacement> currentToastPlacement();
    // In force at once, also for this run when the write then fails (PreferencesError propagates).
    QCoro::Task<> saveToastPlacement(ToastPlacement placement);

    // Mirrors a toast outside the window while the context's window is minimised. Never throws.
    QCoro::Task<> showDesktopNotification(QWidget *context, QString body, QString title);
    // Sets the service up on the first call only; a failed set-up is never retried. While that first
    // set-up runs, other callers get false.
    QCoro::Task<bool> ensureDesktopNotifier();

    // Shows a toast in `host` unless the same one is still on screen; see kBurstPerSecond and
    // kMaxVisible for floods.
    void show(OverlayHost *host, QWidget *context, const QString &message, ToastType type);
    // Toasts of this service still alive (resting, entering or leaving), oldest first.
    [[nodiscard]] QList<ToastView *> liveToasts() const;

    [[nodiscard]] static bool isWindowMinimized(const QWidget *context);
    [[nodiscard]] static ToastPlacement placementFromStored(const std::optional<QString> &stored);
    [[nodiscard]] static QString storedText(ToastPlacement placement);

private:
    struct Waiting {
        QPointer<OverlayHost> host;
        QPointer<QWidget> context;
        QString message;
        ToastType type = ToastType::info;
    };

    QCoro::Task<> runPendingLoad(std::shared_ptr<ToastPlacementLoad> pending);
    [[nodiscard]] bool isOnScreen(const QString &message, ToastType type) const;
    [[nodiscard]] bool takeBurstSlot();
    void present(OverlayHost *host, QWidget *context, const QString &message, ToastType type);
    void showWaiting();
    void makeRoom();

    ToastPlacement m_placement = ToastPlacement::topRight;
    bool m_isPlacementLoaded = false;
    std::shared_ptr<ToastPlacementLoad> m_pendingLoad;
    // Bumped by every save, so a read that was already running can't undo the user's choice.
    quint64 m_newestSave = 0;
    std::shared_ptr<Preferences> m_preferences;
    PlacementReader m_reader;

    std::unique_ptr<platform::DesktopNotifier> m_notifier;
    bool m_isNotifierSetUpTried = false;
    std::optional<bool> m_isNotifierReady;

    QList<QPointer<ToastView>> m_toasts;
    // When the toasts of the last second were shown, oldest first; at most kBurstPerSecond.
    std::deque<std::chrono::steady_clock::time_point> m_recentShows;
    std::optional<Waiting> m_waiting;
    QTimer m_waitingTimer;
    Liveness m_liveness;
};

// Shows a 3-second toast in the overlay of the context's window (and a desktop notification while
// that window is minimised), through the toast service of that overlay. Returns at once and never
// throws.
void showToast(QWidget *context, const QString &message, ToastType type);

} // namespace lumo
