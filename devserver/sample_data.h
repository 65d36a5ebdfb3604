#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

namespace lumo::devserver {

// One row of a server configuration group: the value is always text, sometimes JSON text.
struct SettingEntry {
    std::string key;
    std::string value;
};

using SettingsGroups = std::map<std::string, std::vector<SettingEntry>>;

// The configuration groups the client reads at start-up. Nothing here points outside loopback:
// images and download links stay empty.
[[nodiscard]] SettingsGroups sampleSettingsGroups();

} // namespace lumo::devserver
