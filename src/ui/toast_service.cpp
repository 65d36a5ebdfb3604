#include "ui/toast_service.h"

#include "core/async.h"
#include "ui/overlay_host.h"
#include "core/preferences.h"
#include "ui/theme.h"
#include "ui/toast_view.h"
#include "platform/notifications/desktop_notifier.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <qcoro/qcorosignal.h>

namespace lumo {

namespace {

Q_LOGGING_CATEGORY(lcToast, "lumo.core.toast")

constexpr char16_t kAppName[] = u"Lumo Desktop";

// Lets callers of ensureToastPlacementLoaded() wait for a read somebody else started.
class PendingLoad final : public QObject {
    Q_OBJECT

public:
    bool isDone = false;

Q_SIGNALS:
    void finished();
};

struct State {
    ToastPlacement placement = ToastPlacement::topRight;
    bool isPlacementLoaded = false;
    std::shared_ptr<PendingLoad> pendingLoad;
    // Bumped by every save, so a read that was already running can't undo the user's choice.
    quint64 saveCount = 0;
    // Bumped by resetForTesting(), so work of an earlier "process" changes nothing.
    quint64 generation = 0;
    ToastService::PlacementReader reader;

    std::unique_ptr<platform::DesktopNotifier> notifier;
    bool isNotifierSetUpTried = false;
    std::optional<bool> isNotifierReady;
};

State &state()
{
    static State s;
    return s;
}

QCoro::Task<std::optional<QString>> readStoredPlacement()
{
    Preferences *preferences = co_await openPreferences();
    co_return preferences->string(QString::fromLatin1(prefs::kToastPlacement));
}

QCoro::Task<> runPendingLoad(std::shared_ptr<PendingLoad> pending)
{
    co_await ToastService::loadToastPlacement();
    pending->isDone = true;
    if (state().pendingLoad == pending) {
        state().pendingLoad.reset();
    }
    Q_EMIT pending->finished();
}

} // namespace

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

ToastPlacement ToastService::placement()
{
    return state().placement;
}

QCoro::Task<> ToastService::loadToastPlacement()
{
    const quint64 generation = state().generation;
    const quint64 saveCount = state().saveCount;
    // A copy: the reader's captures must outlive the read even if the reader is replaced meanwhile.
    const PlacementReader reader = state().reader;
    std::optional<QString> stored;
    try {
        if (reader) {
            stored = co_await reader();
        } else {
            stored = co_await readStoredPlacement();
        }
    } catch (...) {
        qCWarning(lcToast) << "[Toast] placement not readable, using top right:"
                           << describeException(std::current_exception());
    }
    State &s = state();
    if (s.generation != generation) {
        co_return;
    }
    if (s.saveCount == saveCount) {
        s.placement = placementFromStored(stored);
    }
    s.isPlacementLoaded = true;
}

QCoro::Task<> ToastService::ensureToastPlacementLoaded()
{
    State &s = state();
    if (s.isPlacementLoaded) {
        co_return;
    }
    std::shared_ptr<PendingLoad> pending = s.pendingLoad;
    if (!pending) {
        pending = std::make_shared<PendingLoad>();
        s.pendingLoad = pending;
        spawn(runPendingLoad(pending));
    }
    if (!pending->isDone) {
        co_await qCoro(pending.get(), &PendingLoad::finished);
    }
}

QCoro::Task<ToastPlacement> ToastService::currentToastPlacement()
{
    co_await ensureToastPlacementLoaded();
    co_return state().placement;
}

QCoro::Task<> ToastService::saveToastPlacement(ToastPlacement placement)
{
    State &s = state();
    s.placement = placement;
    s.isPlacementLoaded = true;
    ++s.saveCount;
    Preferences *preferences = co_await openPreferences();
    co_await preferences->setString(QString::fromLatin1(prefs::kToastPlacement), storedText(placement));
}

QCoro::Task<> ToastService::showDesktopNotification(QWidget *context, QString body, QString title)
{
    try {
        const QPointer<QWidget> guard(context);
        if (!isWindowMinimized(guard)) {
            co_return;
        }
        const quint64 generation = state().generation;
        const bool isReady = co_await ensureDesktopNotifier();
        State &s = state();
        if (!isReady || s.generation != generation || !s.notifier) {
            co_return;
        }
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        s.notifier->show(id.toStdU16String(), title.toStdU16String(), body.toStdU16String());
    } catch (...) {
        qCInfo(lcToast) << "[Toast] desktop notification failed:" << describeException(std::current_exception());
    }
}

QCoro::Task<bool> ToastService::ensureDesktopNotifier()
{
    State &s = state();
    if (s.isNotifierSetUpTried) {
        co_return s.isNotifierReady.value_or(false);
    }
    s.isNotifierSetUpTried = true;
    bool isReady = false;
    try {
        if (!s.notifier) {
            s.notifier = platform::createSystemDesktopNotifier();
        }
        isReady = s.notifier && s.notifier->setUp(kAppName);
    } catch (...) {
        isReady = false;
    }
    if (!isReady) {
        qCInfo(lcToast) << "[Toast] desktop notifications unavailable for this run";
    }
    s.isNotifierReady = isReady;
    co_return isReady;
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
    return placement == ToastPlacement::bottomRight ? QStringLiteral("bottomRight") : QStringLiteral("topRight");
}

void ToastService::setPlacementReaderForTesting(PlacementReader reader)
{
    state().reader = std::move(reader);
}

void ToastService::setDesktopNotifierForTesting(std::unique_ptr<platform::DesktopNotifier> notifier)
{
    State &s = state();
    s.notifier = std::move(notifier);
    s.isNotifierSetUpTried = false;
    s.isNotifierReady.reset();
}

void ToastService::resetForTesting()
{
    State &s = state();
    const quint64 generation = s.generation + 1;
    s = State{};
    s.generation = generation;
}

void showToast(QWidget *context, const QString &message, ToastType type)
{
    try {
        // Usually finishes at once (the store is open after start-up), so this toast already
        // gets the stored corner.
        spawn(ToastService::ensureToastPlacementLoaded());
        if (OverlayHost *host = OverlayHost::of(context)) {
            auto *view = new ToastView(message, type, ToastService::placement());
            const QPointer<ToastView> entry(view);
            view->setOnDismiss([entry] {
                if (entry) {
                    entry->deleteLater();
                }
            });
            host->insert(view, OverlayFit::free);
        } else {
            qCWarning(lcToast) << "[Toast] no overlay for the calling view; desktop notification only";
        }
        spawn(ToastService::showDesktopNotification(context, message, toastKind(type).desktopTitle));
    } catch (...) {
        qCWarning(lcToast) << "[Toast] not shown:" << describeException(std::current_exception());
    }
}

} // namespace lumo

#include "toast_service.moc"
