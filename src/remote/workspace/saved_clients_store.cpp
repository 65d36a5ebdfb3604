/*
 * Keeps the saved clients in memory and writes them back to the preferences after each change. The
 * changing methods first make sure the stored list has been read, then alter the list in memory,
 * signal the change and only then wait for the write. Listeners therefore see the new list before
 * it is stored. The liveness token makes a call do nothing once the store is being destroyed.
 */
#include "remote/workspace/saved_clients_store.h"

#include "core/preferences.h"

#include <QDateTime>
#include <QLoggingCategory>

namespace lumo {

Q_LOGGING_CATEGORY(lcSavedClients, "lumo.remote.workspace.savedclients")

SavedClientsStore::SavedClientsStore(std::shared_ptr<Preferences> preferences, QObject *parent)
    : QObject(parent), m_preferences(std::move(preferences))
{
}

SavedClientsStore::~SavedClientsStore()
{
    // Invalidated first, while the other members still exist.
    m_liveness.invalidate();
}

void SavedClientsStore::takeStored(const Preferences &preferences)
{
    if (m_loaded) {
        return;
    }
    // Set before the value is looked at, so a missing or unusable one also counts as loaded, with
    // an empty list, and is not read or reported again.
    m_loaded = true;
    const std::optional<QString> stored = preferences.string(QString::fromLatin1(kViewerHistoryKey));
    if (!stored) {
        return;
    }
    SavedClientsRead read = readSavedClients(*stored);
    m_clients = std::move(read.clients);
    if (read.skipped > 0) {
        qCWarning(lcSavedClients).noquote()
            << "[SavedClients] skipped" << read.skipped << "unreadable entries of" << kViewerHistoryKey;
    }
    if (!read.error.isEmpty()) {
        // The stored value is replaced at the next save.
        reportUncaughtError(read.error, {});
    }
}

QCoro::Task<> SavedClientsStore::load()
{
    const auto alive = m_liveness.token();
    Preferences *preferences = m_preferences.get();
    if (!alive || m_loaded) {
        co_return;
    }
    takeStored(*preferences);
    // Sent even if nothing was stored, but not when an earlier change has already read the list.
    Q_EMIT changed();
}

QCoro::Task<> SavedClientsStore::record(QString code)
{
    const auto alive = m_liveness.token();
    Preferences *preferences = m_preferences.get();
    if (!alive) {
        co_return;
    }
    takeStored(*preferences);
    m_clients = withRecordedClient(m_clients, code, QDateTime::currentDateTime());
    Q_EMIT changed();
    co_await save(preferences);
}

QCoro::Task<> SavedClientsStore::toggleFavorite(QString code)
{
    const auto alive = m_liveness.token();
    Preferences *preferences = m_preferences.get();
    if (!alive) {
        co_return;
    }
    takeStored(*preferences);
    bool found = false;
    for (SavedClient &client : m_clients) {
        if (client.code == code) {
            client.isFavorite = !client.isFavorite;
            found = true;
            // Flips the first match only; a duplicate further down keeps its flag.
            break;
        }
    }
    // An unknown code causes neither a signal nor a write.
    if (!found) {
        co_return;
    }
    Q_EMIT changed();
    co_await save(preferences);
}

QCoro::Task<> SavedClientsStore::remove(QString code)
{
    const auto alive = m_liveness.token();
    Preferences *preferences = m_preferences.get();
    if (!alive) {
        co_return;
    }
    takeStored(*preferences);
    if (m_clients.removeIf([&code](const SavedClient &client) { return client.code == code; }) == 0) {
        co_return;
    }
    Q_EMIT changed();
    co_await save(preferences);
}

QCoro::Task<> SavedClientsStore::save(Preferences *preferences)
{
    // The text is a snapshot made before the wait, so a later change can't alter what this write
    // stores. Neither this method nor its callers touch members after the wait.
    const QString text = savedClientsText(m_clients);
    co_await preferences->setString(QString::fromLatin1(kViewerHistoryKey), text);
}

} // namespace lumo
