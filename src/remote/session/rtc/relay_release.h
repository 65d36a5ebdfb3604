#pragma once

#include <gst/gst.h>

#include <memory>

namespace lumo::rtc {

// Has webrtcbin's ICE agent delete its TURN allocations; `pipeline` stays up until the servers have
// answered or a short limit has passed.
void releaseRelays(GstElement *webrtcbin, std::shared_ptr<GstElement> pipeline);

} // namespace lumo::rtc
