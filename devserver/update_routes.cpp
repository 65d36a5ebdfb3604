/*
 * Serves the required desktop version to signed-in accounts and gives tests control routes that
 * change it and the Windows download setting. The handlers capture one ServerState by reference,
 * so it must outlive the router. A control POST writes into that state and later requests read it
 * from there.
 */
#include "api_routes.h"
#include "auth_accounts.h"
#include "router.h"
#include "server_state.h"

#include "core/json_depth.h"

#include <string>

namespace lumo::devserver {

namespace {

constexpr char kWindowsKey[] = "download.windows";

// Appends an entry holding "{}" when the key is missing, so the result is not null. The pointer
// leads into the vector: use it before the group grows again.
SettingEntry *windowsEntry(ServerState &state)
{
    std::vector<SettingEntry> &group = state.settingsGroups["download"];
    for (SettingEntry &entry : group) {
        if (entry.key == kWindowsKey) {
            return &entry;
        }
    }
    group.push_back(SettingEntry{kWindowsKey, "{}"});
    return &group.back();
}

} // namespace

void addUpdateRoutes(Router &router, ServerState &state)
{
    // What the administrator requires of the signed-in account's desktop; null when nothing.
    router.get(QStringLiteral("/api/portal/me/required-desktop-version"), [&state](const HttpRequest &request) {
        const QByteArray header = request.header("authorization");
        const QByteArray prefix = "Bearer ";
        if (!header.startsWith(prefix) || !verifyAccessToken(header.mid(prefix.size()))) {
            return HttpReply::error(401, QStringLiteral("Oturum gerekli."));
        }
        return HttpReply::json(
            200, Json{{"requiredVersion",
                       state.requiredDesktopVersion ? Json(*state.requiredDesktopVersion) : Json(nullptr)}});
    });
}

void addUpdateControlRoutes(Router &router, ServerState &state)
{
    // Changes the Windows download: {"Url"?, "Active"?, "Version"?} are merged into the stored
    // value; {"value": "<text>"} replaces the stored text as it is (for malformed configurations).
    router.post(QStringLiteral("/__test/download"), [&state](const HttpRequest &request) {
        const Json body = request.jsonBody();
        if (!body.is_object()) {
            throw HttpError(400, "download: give an object");
        }
        SettingEntry *entry = windowsEntry(state);
        // A "value" key wins over the merge; other keys in the same body are then ignored.
        if (const auto raw = body.find("value"); raw != body.end()) {
            if (!raw->is_string()) {
                throw HttpError(400, "download: \"value\" is text");
            }
            entry->value = raw->get<std::string>();
            return HttpReply::noContent();
        }
        Json windows = lumo::parseBoundedJson<Json>(entry->value.cbegin(), entry->value.cend());
        if (!windows.is_object()) {
            windows = Json::object();
        }
        // The merge is shallow: stored {"Version":"1"} with a body of {"Active":false} ends up
        // holding both keys. A null in the body is stored as null and does not remove the key.
        for (const auto &[key, value] : body.items()) {
            windows[key] = value;
        }
        entry->value = windows.dump();
        return HttpReply::noContent();
    });
    // {"requiredVersion": "<text>" | null}.
    router.post(QStringLiteral("/__test/required-desktop-version"), [&state](const HttpRequest &request) {
        const Json body = request.jsonBody();
        // A body that is not an object is treated like one without the key, so both end in the
        // same 400.
        const auto it = body.is_object() ? body.find("requiredVersion") : body.end();
        if (it == body.end() || !(it->is_string() || it->is_null())) {
            throw HttpError(400, "required-desktop-version: give \"requiredVersion\" as text or null");
        }
        state.requiredDesktopVersion =
            it->is_null() ? std::nullopt : std::optional<std::string>(it->get<std::string>());
        return HttpReply::noContent();
    });
}

} // namespace lumo::devserver
