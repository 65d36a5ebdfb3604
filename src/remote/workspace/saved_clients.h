#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

namespace lumo {

// The preference that holds the saved clients, as a JSON array text, most recent first.
inline constexpr char kViewerHistoryKey[] = "viewer_history";
inline constexpr int kMaxSavedClients = 50;

// A session code the user connected to. Passwords are never kept: a reconnect asks again.
struct SavedClient {
    QString code; // 7 digits, no spaces
    QString name; // "Cihaz " + code
    QString date; // local "yyyy-MM-dd HH:mm" of the last connect
    bool isFavorite = false;

    friend bool operator==(const SavedClient &, const SavedClient &) = default;
};

struct SavedClientsRead {
    QList<SavedClient> clients;
    // Elements that were not readable entries; they are left out and vanish at the next write.
    int skipped = 0;
    // Set when the value as a whole is unusable (not JSON, not an array): no entries at all.
    QString error;
};

// Reads the stored text leniently per entry: one broken element must not cost the readable ones.
// Keeps at most kMaxSavedClients entries.
[[nodiscard]] SavedClientsRead readSavedClients(const QString &text);
// The stored form, keys in the order code, name, date, isFavorite.
[[nodiscard]] QString savedClientsText(const QList<SavedClient> &clients);

// "2024-05-01 14:03" for a local date-time.
[[nodiscard]] QString savedClientDate(const QDateTime &local);
// The list after a connect to `code` at `now`: the code goes to the front with a new date and keeps
// its favourite flag; the oldest entries beyond kMaxSavedClients fall off, favourites included.
[[nodiscard]] QList<SavedClient> withRecordedClient(QList<SavedClient> clients, const QString &code,
                                                    const QDateTime &now);

// The search as typed (not trimmed): the code contains it, or the name does ignoring case.
[[nodiscard]] bool matchSavedClient(const SavedClient &client, const QString &searchText);
// What the section lists: the matching entries, favourites first, otherwise in stored order.
[[nodiscard]] QList<SavedClient> shownSavedClients(const QList<SavedClient> &clients, const QString &searchText);

} // namespace lumo
