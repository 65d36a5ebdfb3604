/*
 * Keeps the list of screens and windows a user can pick from, in step with a DesktopCapturer.
 * load() fetches a complete listing and then starts a timer whose refreshes bring later changes in
 * through the capturer's signals. Changes reach listeners through announce(), which first drops
 * entries whose source has been deleted. A load counter discards listings overtaken by a newer
 * one, and close() invalidates the liveness token so that waiting coroutines no longer touch the
 * list.
 */
#include "remote/host/capture_source_list.h"

#include "remote/host/host_session_texts.h"

#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace lumo {

Q_LOGGING_CATEGORY(lcCaptureSourceList, "lumo.remote.host.picker")

CaptureSourceList::CaptureSourceList(DesktopCapturer &capturer, std::chrono::milliseconds refreshInterval,
                                     QObject *parent)
    : QObject(parent), m_capturer(&capturer), m_refreshInterval(refreshInterval)
{
    // In this order: added, removed, thumbnail changed. Name changes are not followed.
    // `this` as context: the connections end with the list.
    connect(m_capturer, &DesktopCapturer::sourceAdded, this, [this](CaptureSource *source) { onSourceAdded(source); });
    connect(m_capturer, &DesktopCapturer::sourceRemoved, this,
            [this](CaptureSource *source) { onSourceRemoved(source); });
    connect(m_capturer, &DesktopCapturer::thumbnailChanged, this,
            [this](CaptureSource *source) { onThumbnailChanged(source); });
}

CaptureSourceList::~CaptureSourceList()
{
    stopRefreshTimer();
}

// Covers both source types, unlike shownSources(); entries whose source has been deleted are
// skipped.
QStringList CaptureSourceList::sourceIds() const
{
    QStringList ids;
    for (const Entry &entry : m_sources) {
        if (entry.source) {
            ids.append(entry.id);
        }
    }
    return ids;
}

QList<CaptureSource *> CaptureSourceList::shownSources() const
{
    QList<CaptureSource *> shown;
    for (const Entry &entry : m_sources) {
        // Capturer events can add sources of either type to m_sources, so the type is filtered
        // here and not on insertion.
        if (entry.source && entry.source->type() == m_sourceType) {
            shown.append(entry.source);
        }
    }
    return shown;
}

bool CaptureSourceList::isRefreshing() const
{
    return m_refreshTimer != nullptr && m_refreshTimer->isActive();
}

void CaptureSourceList::start()
{
    if (!m_closed) {
        spawn(load());
    }
}

// Switches the type and lists again; choosing the current type does nothing. The old entries stay
// in m_sources until the new listing arrives, but shownSources() hides those of the other type at
// once.
void CaptureSourceList::chooseType(CaptureSourceType type)
{
    if (m_closed || type == m_sourceType) {
        return;
    }
    qCInfo(lcCaptureSourceList) << "[CaptureSourcePicker] type"
                                << (type == CaptureSourceType::screen ? "screen" : "window");
    m_sourceType = type;
    m_selected = nullptr;
    announce();
    // No periodic refresh runs during the new listing; load() starts the timer again when it
    // succeeds.
    stopRefreshTimer();
    spawn(load());
}

// Null is ignored and does not clear the selection. Whether the source is in the list is not
// checked.
void CaptureSourceList::select(CaptureSource *source)
{
    if (m_closed || source == nullptr) {
        return;
    }
    m_selected = source;
    announce();
}

// True for the call that closes the list, false for later ones, so a caller can act on the closing
// once. It can't be reopened: start(), chooseType() and select() do nothing from then on.
bool CaptureSourceList::close()
{
    if (m_closed) {
        return false;
    }
    m_closed = true;
    // A listing or refresh still in flight finds its owner gone.
    m_liveness.invalidate();
    return true;
}

QCoro::Task<> CaptureSourceList::load()
{
    // Taken first: the announcement below may already close the list.
    const auto alive = m_liveness.token();
    // Numbers the listings so that the newest wins. If load 1 is waiting when chooseType() starts
    // load 2, load 1 finds 1 != 2 on resuming and drops its result, whichever finishes first.
    const quint64 load = ++m_newestLoad;
    m_loading = true;
    m_errorText.reset();
    announce();

    QPointer<DesktopCapturer> capturer = m_capturer;
    // Copied because chooseType() may change the member while this listing waits.
    const CaptureSourceType type = m_sourceType;
    QList<QPointer<CaptureSource>> listed;
    std::optional<QString> failure;
    if (!capturer) {
        failure = captureFailureText(CaptureFailure::listingFailed, {});
    } else {
        try {
            const QList<CaptureSource *> sources = co_await capturer->getSources(type);
            for (CaptureSource *source : sources) {
                listed.append(source);
            }
        } catch (const CaptureError &error) {
            failure = captureFailureText(error.failure(), error.detail());
        } catch (...) {
            failure = describeException(std::current_exception());
        }
    }
    // The token is tested first: when the list is gone, m_newestLoad can't be read any more.
    if (!alive || load != m_newestLoad) {
        co_return;
    }
    if (failure) {
        qCWarning(lcCaptureSourceList) << "[CaptureSourcePicker] listing failed:" << *failure;
        // A blank message is replaced by the general listing text, so a failure has words to show.
        // The entries already in m_sources are kept.
        m_errorText = failure->trimmed().isEmpty() ? captureFailureText(CaptureFailure::listingFailed, {}) : *failure;
        m_loading = false;
        announce();
        co_return;
    }
    // The listing replaces the whole list. putSource() merges repeated ids, keeping the first
    // one's place and the last one's object.
    m_sources.clear();
    for (const QPointer<CaptureSource> &source : std::as_const(listed)) {
        if (source) {
            putSource(source);
        }
    }
    m_selected = nullptr;
    m_loading = false;
    announce();
    // Reached after a successful listing only; a failed one returns above without starting the
    // timer.
    startRefreshTimer();
}

// Asks the capturer to look again; what it finds arrives through the slots below. A failure is
// logged and leaves m_errorText alone, so a brief problem does not replace the shown list with an
// error.
QCoro::Task<> CaptureSourceList::refresh(CaptureSourceType type)
{
    const auto alive = m_liveness.token();
    QPointer<DesktopCapturer> capturer = m_capturer;
    if (!capturer) {
        co_return;
    }
    // Set before the wait, since the timer can fire again during it. It is cleared after success
    // and failure alike, otherwise one failed refresh would block all later ones.
    m_refreshInFlight = true;
    try {
        // The answer doesn't matter: changes come back as the capturer's events.
        co_await capturer->updateSources(type);
    } catch (...) {
        qCWarning(lcCaptureSourceList) << "[CaptureSourcePicker] refresh failed:"
                                       << describeException(std::current_exception());
    }
    if (alive) {
        m_refreshInFlight = false;
    }
}

void CaptureSourceList::onSourceAdded(CaptureSource *source)
{
    if (source == nullptr) {
        return;
    }
    // Sources of the type not on show are stored too; shownSources() leaves them out.
    putSource(source);
    announce();
}

void CaptureSourceList::onSourceRemoved(CaptureSource *source)
{
    if (source == nullptr) {
        return;
    }
    const QString id = source->id();
    // Matched by id, not by pointer, so an entry goes even when it holds another object with the
    // same id. The selection is compared the same way.
    std::erase_if(m_sources, [&id](const Entry &entry) { return entry.id == id; });
    if (m_selected && m_selected->id() == id) {
        m_selected = nullptr;
    }
    announce();
}

void CaptureSourceList::onThumbnailChanged(CaptureSource *source)
{
    if (source == nullptr || m_closed) {
        return;
    }
    // A listed source's tile follows that source's own thumbnail; only one new to the list is a change.
    if (putSource(source)) {
        announce();
    }
}

// True when the list changed: a new id, or a known id with a different object. With A and B
// listed, a new object for B replaces the old one in second place; the same object again gives
// false.
bool CaptureSourceList::putSource(CaptureSource *source)
{
    // Insertion order: a known id keeps its place.
    const QString id = source->id();
    const auto known = std::find_if(m_sources.begin(), m_sources.end(), [&id](const Entry &e) { return e.id == id; });
    if (known == m_sources.end()) {
        m_sources.push_back(Entry{id, source});
        return true;
    }
    if (known->source != source) {
        known->source = source;
        return true;
    }
    return false;
}

void CaptureSourceList::startRefreshTimer()
{
    // Stopping first makes the interval count from the latest listing. The timer and its
    // connection are made once and reused, so repeated loads don't add further refreshes per tick.
    stopRefreshTimer();
    if (m_refreshTimer == nullptr) {
        m_refreshTimer = new QTimer(this);
        connect(m_refreshTimer, &QTimer::timeout, this, [this] {
            // One refresh at a time: a slow desktop must not pile up listings.
            if (!m_refreshInFlight) {
                // The type is read at each tick, so one connection serves both types.
                spawn(refresh(m_sourceType));
            }
        });
    }
    m_refreshTimer->start(m_refreshInterval);
}

void CaptureSourceList::stopRefreshTimer()
{
    if (m_refreshTimer != nullptr) {
        m_refreshTimer->stop();
    }
}

// Entries are purged before the signal, so directly connected slots see a list without deleted
// sources. Such slots run inside this call and may close the list before it returns.
void CaptureSourceList::announce()
{
    // The capturer deletes sources it no longer knows; forget them here too.
    std::erase_if(m_sources, [](const Entry &entry) { return entry.source.isNull(); });
    Q_EMIT changed();
}

} // namespace lumo
