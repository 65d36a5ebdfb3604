#pragma once

#include <QMetaType>

namespace lumo {

// How a notice from widget-free code is shown: the page turns it into a toast of the same kind.
enum class NoticeKind { success, error, warning, info };

} // namespace lumo
