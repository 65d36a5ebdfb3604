#pragma once

#include <QString>

namespace lumo {

// Whether the registration page takes `email`: a local part of ASCII letters, digits, "_", "-" and
// ".", an "@", one or more labels of letters, digits, "_" and "-" each followed by ".", and a last
// label of 2 to 4 of those characters. Case-sensitive, one line, nothing around it.
[[nodiscard]] bool isAcceptedEmailAddress(const QString &email);

} // namespace lumo
