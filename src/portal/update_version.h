#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace lumo {

// A release version as the server and the build state it: dot-separated decimal numbers, with an
// optional leading "v" and optional build metadata after "+" (ignored). Anything else (letters,
// pre-release suffixes, empty pieces, numbers past 18 digits) is malformed, so that a typo on the
// server can never make the running build look out of date.
[[nodiscard]] std::optional<std::vector<std::int64_t>> parseVersion(const QString &text);

// -1, 0 or 1 like a three-way compare; missing trailing parts count as 0 ("1.2" == "1.2.0").
// None when either side is malformed.
[[nodiscard]] std::optional<int> compareVersions(const QString &a, const QString &b);

// True only when both parse and `candidate` is greater than `running`.
[[nodiscard]] bool isNewerVersion(const QString &candidate, const QString &running);

} // namespace lumo
