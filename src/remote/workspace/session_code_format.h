#pragma once

#include <QString>

namespace lumo {

// A session code as people read it aloud: exactly seven digits, once every other character is
// dropped, show as "1 234 567"; anything else is shown as it came.
[[nodiscard]] QString formatSessionCode(const QString &code);

} // namespace lumo
