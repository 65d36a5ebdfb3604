/*
 * Decides whether, when and in which corner a toast appears. showToast() finds the service through
 * the overlay host, show() drops repeats and limits bursts, and present() builds the view and
 * mirrors it to the desktop. A toast over the limit is parked in m_waiting until m_waitingTimer
 * calls showWaiting(). Coroutines that touch members after a suspension take a liveness token
 * first, because the service can be destroyed while they are suspended.
 */
#include "ui/toast_service.h"

#include "core/async.h"
#include "core/preferences.h"
#include "platform/notifications/desktop_notifier.h"
#include "ui/overlay_host.h"
#include "ui/theme.h"
#include "ui/toast_view.h"

#include <QLoggingCategory>
#include <QUuid>
#include <QWidget>

#include <qcoro/qcorosignal.h>

namespace lumo {

namespace {

Q_LOGGING_CATEGORY(lcToast, "lumo.core.toast")

constexpr char16_t kAppName[] = u"Lumo Desktop";
constexpr std::chrono::seconds kBurstWindow{1};

} // namespace

// Lets callers of ensureToastPlacementLoaded() wait for a read somebody else started.
class ToastPlacementLoad final : public QObject {
    Q_OBJECT

public:
    bool isDone = false;

Q_SIGNALS:
    void finished();
};

ToastType toastTypeOf(NoticeKind kind)
{
    switch (kind) {
    case NoticeKind::success:
        return ToastType::success;
    case NoticeKind::error:
        return ToastType::error;
    case NoticeKind::warning:
        return ToastType::warning;
    case NoticeKind::info:
        break;
    }
    return ToastType::info;
}

// Builds the table on the first call and returns references into it, so callers may keep them. The
// array order has to match the indexes in the switch below.
const ToastKind &toastKind(ToastType type)
{
    static const AppPalette p = paletteFor(ThemeMode::dark);
    static const ToastKind kinds[] = {
        {QStringLiteral("Basarili"), QStringLiteral("Lumo - Basarili"), p.success, Glyph::success},
        {QStringLiteral("Hata"), QStringLiteral("Lumo - Hata"), p.danger, Glyph::error},
        {QStringLiteral("Uyari"), QStringLiteral("Lumo - Uyari"), p.warning, Glyph::warning},
        {QStringLiteral("Bilgi"), QStringLiteral("Lumo - Bilgi"), p.info, Glyph::info},
    };
    switch (type) {
    case ToastType::success:
        return kinds[0];
    case ToastType::error:
        return kinds[1];
    case ToastType::warning:
        return kinds[2];
    case ToastType::info:
        return kinds[3];
    }
    return kinds[3];
}

ToastService::ToastService(std::shared_ptr<Preferences> preferences,
                           std::unique_ptr<platform::DesktopNotifier> notifier, PlacementReader reader, QObject *parent)
    : QObject(parent), m_preferences(std::move(preferences)), m_reader(std::move(reader)),
      m_notifier(std::move(notifier))
{
    m_waitingTimer.setSingleShot(true);
    connect(&m_waitingTimer, &QTimer::timeout, this, &ToastService::showWaiting);
}

ToastService::~ToastService() = default;

// Runs the shared read for ensureToastPlacementLoaded(). The coroutine frame holds its own
// reference to pending, so waiters are still woken when the service is destroyed during the read.
QCoro::Task<> ToastService::runPendingLoad(std::shared_ptr<ToastPlacementLoad> pending)
{
    const auto alive = m_liveness.token();
    co_await loadToastPlacement();
    // Set before the signal: when the read completes without suspending, the caller checks this
    // flag after spawn() and would otherwise wait for a signal that has already fired.
    pending->isDone = true;
    if (alive && m_pendingLoad == pending) {
        m_pendingLoad.reset();
    }
    Q_EMIT pending->finished();
}

QCoro::Task<> ToastService::loadToastPlacement()
{
    const auto alive = m_liveness.token();
    // Remembered so a save during the read can be noticed below: the save raises the counter from,
    // say, 0 to 1, the values differ, and the older stored corner is discarded.
    const quint64 newestSave = m_newestSave;
    // A copy: the reader's captures must outlive the read even if this service goes meanwhile.
    const PlacementReader reader = m_reader;
    std::optional<QString> stored;
    try {
        if (reader) {
            stored = co_await reader();
        } else {
            stored = m_preferences->string(QString::fromLatin1(prefs::kToastPlacement));
        }
    } catch (...) {
        qCWarning(lcToast) << "[Toast] placement not readable, using top right:"
                           << describeException(std::current_exception());
    }
    if (!alive) {
        co_return;
    }
    if (m_newestSave == newestSave) {
        m_placement = placementFromStored(stored);
    }
    // Set after a failed read too, so the top right fallback stays and
    // ensureToastPlacementLoaded() starts no further read.
    m_isPlacementLoaded = true;
}

QCoro::Task<> ToastService::ensureToastPlacementLoaded()
{
    if (m_isPlacementLoaded) {
        co_return;
    }
    std::shared_ptr<ToastPlacementLoad> pending = m_pendingLoad;
    if (!pending) {
        pending = std::make_shared<ToastPlacementLoad>();
        // Stored before the read starts, because QCoro tasks run eagerly: runPendingLoad() may
        // finish inside the call below, and it clears this member only if it already holds the
        // same object.
        m_pendingLoad = pending;
        spawn(runPendingLoad(pending));
    }
    if (!pending->isDone) {
        co_await qCoro(pending.get(), &ToastPlacementLoad::finished);
    }
}

QCoro::Task<ToastPlacement> ToastService::currentToastPlacement()
{
    const auto alive = m_liveness.token();
    co_await ensureToastPlacementLoaded();
    co_return alive ? m_placement : ToastPlacement::topRight;
}

QCoro::Task<> ToastService::saveToastPlacement(ToastPlacement placement)
{
    // These members change before the first suspension, so toasts built during the write use the
    // new corner and a running read finds its counter outdated.
    m_placement = placement;
    m_isPlacementLoaded = true;
    ++m_newestSave;
    // A copy: the write completes even if this service goes meanwhile.
    const std::shared_ptr<Preferences> preferences = m_preferences;
    co_await preferences->setString(QString::fromLatin1(prefs::kToastPlacement), storedText(placement));
}

// The strings are taken by value so the coroutine frame owns them across the suspension, while
// context is looked at only before it.
QCoro::Task<> ToastService::showDesktopNotification(QWidget *context, QString body, QString title)
{
    try {
        const QPointer<QWidget> guard(context);
        const auto alive = m_liveness.token();
        if (!isWindowMinimized(guard)) {
            co_return;
        }
        const bool isReady = co_await ensureDesktopNotifier();
        if (!alive || !isReady || !m_notifier) {
            co_return;
        }
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        m_notifier->show(id.toStdU16String(), title.toStdU16String(), body.toStdU16String());
    } catch (...) {
        qCInfo(lcToast) << "[Toast] desktop notification failed:" << describeException(std::current_exception());
    }
}

QCoro::Task<bool> ToastService::ensureDesktopNotifier()
{
    if (m_isNotifierSetUpTried) {
        co_return m_isNotifierReady.value_or(false);
    }
    // Raised before set-up starts, so a nested or later call takes the early return; until a
    // result is stored, value_or(false) answers for it.
    m_isNotifierSetUpTried = true;
    bool isReady = false;
    try {
        if (!m_notifier) {
            m_notifier = platform::createSystemDesktopNotifier();
        }
        isReady = m_notifier && m_notifier->setUp(kAppName);
    } catch (...) {
        isReady = false;
    }
    if (!isReady) {
        qCInfo(lcToast) << "[Toast] desktop notifications unavailable for this run";
    }
    m_isNotifierReady = isReady;
    co_return isReady;
}

void ToastService::show(OverlayHost *host, QWidget *context, const QString &message, ToastType type)
{
    if (!m_isPlacementLoaded) {
        // Usually finishes at once (the store is open after start-up), so this toast already gets
        // the stored corner.
        spawn(ensureToastPlacementLoaded());
    }
    // Repeats are dropped before takeBurstSlot(), so they use up no slot and don't replace the
    // waiting toast.
    if (host == nullptr || isOnScreen(message, type)) {
        return;
    }
    if (!takeBurstSlot()) {
        // Coalesced: of everything arriving in a burst only the newest is still worth showing.
        m_waiting = Waiting{host, context, message, type};
        // An armed timer is left alone, so newer arrivals replace the content without pushing back
        // the time. A refused slot means m_recentShows is full, so front() exists. With shows at
        // 0, 100, 200 and 300 ms, one at 400 ms waits 600 ms.
        if (!m_waitingTimer.isActive()) {
            const auto wait = m_recentShows.front() + kBurstWindow - std::chrono::steady_clock::now();
            m_waitingTimer.start(
                std::max(std::chrono::ceil<std::chrono::milliseconds>(wait), std::chrono::milliseconds(1)));
        }
        return;
    }
    present(host, context, message, type);
}

QList<ToastView *> ToastService::liveToasts() const
{
    QList<ToastView *> live;
    for (const QPointer<ToastView> &toast : m_toasts) {
        if (toast) {
            live.append(toast);
        }
    }
    return live;
}

bool ToastService::isOnScreen(const QString &message, ToastType type) const
{
    return std::any_of(m_toasts.cbegin(), m_toasts.cend(), [&](const QPointer<ToastView> &toast) {
        // A leaving toast doesn't count, so the same message can be shown again while the old card
        // slides out.
        return toast && !toast->isDismissing() && toast->type() == type && toast->message() == message;
    });
}

// Records a show in a sliding one-second window whenever it returns true, so it isn't a plain
// query. A show at 0 ms stops counting at 1000 ms, and the steady clock keeps system time changes
// out of it.
bool ToastService::takeBurstSlot()
{
    const auto now = std::chrono::steady_clock::now();
    while (!m_recentShows.empty() && now - m_recentShows.front() >= kBurstWindow) {
        m_recentShows.pop_front();
    }
    if (std::ssize(m_recentShows) >= kBurstPerSecond) {
        return false;
    }
    m_recentShows.push_back(now);
    return true;
}

void ToastService::showWaiting()
{
    if (!m_waiting) {
        return;
    }
    // A timer can fire slightly early, or a fresh toast may have taken the freed slot; then
    // m_waiting stays and the timer is armed for the next one.
    if (!takeBurstSlot()) {
        const auto wait = m_recentShows.front() + kBurstWindow - std::chrono::steady_clock::now();
        m_waitingTimer.start(
            std::max(std::chrono::ceil<std::chrono::milliseconds>(wait), std::chrono::milliseconds(1)));
        return;
    }
    // Emptied before presenting, so one waiting toast is shown at most once. Its host is a
    // QPointer and reads as null if the overlay went meanwhile.
    const Waiting waiting = *std::exchange(m_waiting, std::nullopt);
    if (!waiting.host || isOnScreen(waiting.message, waiting.type)) {
        return;
    }
    present(waiting.host, waiting.context, waiting.message, waiting.type);
}

void ToastService::makeRoom()
{
    // Has to come first: the code below dereferences the entries without a null check.
    m_toasts.removeIf([](const QPointer<ToastView> &toast) { return toast.isNull(); });
    // Oldest first: resting toasts beyond the cap start leaving.
    qsizetype resting = std::count_if(m_toasts.cbegin(), m_toasts.cend(),
                                      [](const QPointer<ToastView> &toast) { return !toast->isDismissing(); });
    // Stops below kMaxVisible to leave a place for the new toast: with three resting, one is
    // dismissed and two stay.
    for (const QPointer<ToastView> &toast : std::as_const(m_toasts)) {
        if (resting < kMaxVisible) {
            break;
        }
        if (!toast->isDismissing()) {
            toast->dismiss();
            --resting;
        }
    }
    // The total also leaves a place: with six alive, the first is hidden and taken off the list,
    // leaving five plus the newcomer.
    while (m_toasts.size() >= kMaxLive) {
        ToastView *oldest = m_toasts.takeFirst();
        oldest->hide();
        oldest->deleteLater();
    }
}

void ToastService::present(OverlayHost *host, QWidget *context, const QString &message, ToastType type)
{
    makeRoom();
    auto *view = new ToastView(message, type, m_placement);
    const QPointer<ToastView> entry(view);
    // Uses deleteLater() rather than delete, because the callback runs inside the view's own
    // onAnimationFinished().
    view->setOnDismiss([entry] {
        if (entry) {
            entry->deleteLater();
        }
    });
    m_toasts.append(entry);
    host->insert(view, OverlayFit::free);
    spawn(showDesktopNotification(context, message, toastKind(type).desktopTitle));
}

bool ToastService::isWindowMinimized(const QWidget *context)
{
    if (context == nullptr) {
        return false;
    }
    const QWidget *window = context->window();
    return window != nullptr && window->isMinimized();
}

ToastPlacement ToastService::placementFromStored(const std::optional<QString> &stored)
{
    return stored == QStringLiteral("bottomRight") ? ToastPlacement::bottomRight : ToastPlacement::topRight;
}

QString ToastService::storedText(ToastPlacement placement)
{
    // These texts are what the preferences hold; the bottom right one has to match the comparison
    // in placementFromStored(), or the choice is lost at the next read.
    return placement == ToastPlacement::bottomRight ? QStringLiteral("bottomRight") : QStringLiteral("topRight");
}

void showToast(QWidget *context, const QString &message, ToastType type)
{
    try {
        OverlayHost *host = OverlayHost::of(context);
        ToastService *service = host != nullptr ? host->toastService() : nullptr;
        if (service == nullptr) {
            qCWarning(lcToast) << "[Toast] no overlay with a toast service for the calling view; not shown";
            return;
        }
        service->show(host, context, message, type);
    } catch (...) {
        qCWarning(lcToast) << "[Toast] not shown:" << describeException(std::current_exception());
    }
}

} // namespace lumo

#include "toast_service.moc"
