/*
 * Converts the saved clients between their stored JSON text and a list, and holds the rules for
 * changing and listing them. Reading checks the text as a whole first and then entry by entry,
 * while recording, matching and ordering work on plain lists. The functions share no state and
 * return new values, so the caller decides when to store a result.
 */
#include "remote/workspace/saved_clients.h"

#include "core/json.h"

#include <algorithm>

namespace lumo {

namespace {

// An entry needs code, name and date as JSON strings, and only the code must be non-empty. A
// number such as 1234567 for the code is refused, not converted.
std::optional<SavedClient> readEntry(const Json &element)
{
    if (!element.is_object()) {
        return std::nullopt;
    }
    const auto text = [&element](const char *key) -> std::optional<QString> {
        const auto it = element.find(key);
        if (it == element.end() || !it->is_string()) {
            return std::nullopt;
        }
        return toQString(it->get<std::string>());
    };
    const std::optional<QString> code = text("code");
    const std::optional<QString> name = text("name");
    const std::optional<QString> date = text("date");
    if (!code || !name || !date || code->isEmpty()) {
        return std::nullopt;
    }
    // Missing or null reads as false; only the JSON value true marks a favourite.
    const auto favourite = element.find("isFavorite");
    const bool isFavorite = favourite != element.end() && favourite->is_boolean() && favourite->get<bool>();
    return SavedClient{*code, *name, *date, isFavorite};
}

} // namespace

SavedClientsRead readSavedClients(const QString &text)
{
    SavedClientsRead read;
    const Json value = parseJson(text.toUtf8());
    if (value.is_discarded()) {
        read.error = QStringLiteral("viewer_history is not JSON");
        return read;
    }
    if (!value.is_array()) {
        read.error = QStringLiteral("viewer_history is not a JSON array");
        return read;
    }
    for (const Json &element : value) {
        // The limit counts readable entries, so broken ones use up no place. Elements after the
        // 50th readable one are not looked at and do not count as skipped.
        if (read.clients.size() >= kMaxSavedClients) {
            break;
        }
        if (std::optional<SavedClient> client = readEntry(element)) {
            read.clients.append(std::move(*client));
        } else {
            ++read.skipped;
        }
    }
    return read;
}

QString savedClientsText(const QList<SavedClient> &clients)
{
    Json array = Json::array();
    for (const SavedClient &client : clients) {
        Json entry = Json::object();
        entry["code"] = toUtf8(client.code);
        entry["name"] = toUtf8(client.name);
        entry["date"] = toUtf8(client.date);
        entry["isFavorite"] = client.isFavorite;
        array.push_back(std::move(entry));
    }
    return QString::fromUtf8(dumpJsonBytes(array));
}

QString savedClientDate(const QDateTime &local)
{
    return local.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QList<SavedClient> withRecordedClient(QList<SavedClient> clients, const QString &code, const QDateTime &now)
{
    // The flag is copied out before removeIf(), which invalidates the iterator.
    const auto existing = std::find_if(clients.cbegin(), clients.cend(),
                                       [&code](const SavedClient &client) { return client.code == code; });
    const bool isFavorite = existing != clients.cend() && existing->isFavorite;
    // Removes every entry with this code, so a list that was stored with duplicates ends up with
    // one.
    clients.removeIf([&code](const SavedClient &client) { return client.code == code; });
    clients.prepend(SavedClient{code, QStringLiteral("Cihaz ") + code, savedClientDate(now), isFavorite});
    // The new entry is at the front, so cutting the tail drops the oldest. With 50 other codes
    // stored, the list grows to 51 and loses its last.
    if (clients.size() > kMaxSavedClients) {
        clients.resize(kMaxSavedClients);
    }
    return clients;
}

bool matchSavedClient(const SavedClient &client, const QString &searchText)
{
    if (searchText.isEmpty()) {
        return true;
    }
    return client.code.contains(searchText) || client.name.toLower().contains(searchText.toLower());
}

QList<SavedClient> shownSavedClients(const QList<SavedClient> &clients, const QString &searchText)
{
    QList<SavedClient> shown;
    for (const SavedClient &client : clients) {
        if (matchSavedClient(client, searchText)) {
            shown.append(client);
        }
    }
    // Two entries with the same flag compare as equal, and the stable sort then keeps their stored
    // order. With B and D as favourites, A B C D becomes B D A C.
    std::stable_sort(shown.begin(), shown.end(),
                     [](const SavedClient &a, const SavedClient &b) { return a.isFavorite && !b.isFavorite; });
    return shown;
}

} // namespace lumo
