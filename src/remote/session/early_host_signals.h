#pragma once

#include "core/json.h"
#include "remote/session/signaling_messages.h"

#include <optional>

namespace lumo {

// What a host keeps of the signals that reach it before its peer link exists. Answers and
// candidates then belong to an earlier offer and are dropped; only a viewer that left and the
// peer's latest recording state still matter once there is a link. Bounded by construction: one
// flag and one state, whatever a peer floods. GUI thread only.
class EarlyHostSignals final {
public:
    // Keeps what matters of `message`; a malformed one is logged and dropped.
    void hold(const Json &message);
    // What arrived so far belongs to an earlier viewer (or to the one that is back): forgotten.
    void forgetLeave() { m_viewerLeft = false; }
    void clear();

    // Each handed out once.
    [[nodiscard]] std::optional<RecordStateMessage> takeRecordState();
    [[nodiscard]] bool takeViewerLeft();

private:
    bool m_viewerLeft = false;
    std::optional<RecordStateMessage> m_recordState;
};

} // namespace lumo
