#pragma once

// Numbers read out of the engine's statistics structures.

#include "remote/session/rtc/rate_controller.h"

#include <QtGlobal>

#include <gst/gst.h>

#include <optional>

namespace lumo::rtc {

// A finite number in `field`, whatever numeric type the engine used.
std::optional<double> numberOf(const GstStructure *structure, const char *field);
// A non-negative count in `field`; 0 when missing or unreadable.
qint64 countOf(const GstStructure *structure, const char *field);
// The transport-wide feedback an RTP session's stats carry, if complete.
std::optional<RateController::TransportFeedback> transportFeedbackFrom(const GstStructure *stats);

} // namespace lumo::rtc
