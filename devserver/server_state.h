#pragma once

#include "auth_accounts.h"
#include "remote_session.h"
#include "sample_data.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace lumo::devserver {

// Everything the backend remembers; lives only as long as the process. Route handlers hold a
// reference to it, the test reset puts it back to the sample data.
struct ServerState {
    SettingsGroups settingsGroups = sampleSettingsGroups();
    std::vector<nlohmann::ordered_json> clientLogs;
    RemoteSessions remoteSessions;
    AuthAccounts accounts;
    std::vector<nlohmann::ordered_json> feedback;
    // The minimum desktop version every account must run; none when the administrator set none.
    std::optional<std::string> requiredDesktopVersion;

    void reset() { *this = ServerState{}; }
};

} // namespace lumo::devserver
