#pragma once

#include "core/json.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace lumo {

// The claims of a JWT-shaped token, for display only: neither the signature nor the expiry is
// checked. An empty object when the token is absent or can't be read (never throws).
[[nodiscard]] Json decodeJwtPayload(const std::optional<QString> &token);

// The first of `names` whose claim has a non-empty text form (a number gives its digits); empty
// when none has.
[[nodiscard]] QString firstClaim(const Json &claims, const QStringList &names);

// The role claim type of .NET identity tokens.
inline constexpr char kDotNetRoleClaim[] = "http://schemas.microsoft.com/ws/2008/06/identity/claims/role";

} // namespace lumo
