#pragma once

#include "core/notice_kind.h"
#include "remote/session/host_session_report.h"

#include <QString>

namespace lumo {

// The host page's words for what its session reports.
[[nodiscard]] QString hostStatusText(const HostStatus &status);
[[nodiscard]] ShownNotice hostNoticeText(const HostNotice &notice);
// Why capturing failed: the backend's own text when it gave one, else the failure's words.
[[nodiscard]] QString captureFailureText(CaptureFailure failure, const QString &detail);

} // namespace lumo
