#pragma once

#include "core/notice_kind.h"
#include "remote/session/viewer_session_report.h"

#include <QString>

namespace lumo {

// The viewer's words for what its session reports. Texts that came from the host or the server
// are cut to a length a label and a toast can lay out.
[[nodiscard]] QString viewerStatusText(const ViewerStatus &status);
[[nodiscard]] ShownNotice viewerNoticeText(const ViewerNotice &notice);

} // namespace lumo
