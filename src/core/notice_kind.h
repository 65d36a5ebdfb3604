#pragma once

#include <QMetaType>
#include <QString>

namespace lumo {

// How a notice from widget-free code is shown: the page turns it into a toast of the same kind.
enum class NoticeKind { success, error, warning, info };

// A notice as the user reads it: the toast's kind and its text.
struct ShownNotice {
    NoticeKind kind = NoticeKind::info;
    QString text;

    [[nodiscard]] bool operator==(const ShownNotice &) const = default;
};

} // namespace lumo
