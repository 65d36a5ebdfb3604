/*
 * Sorts early signals by type into a flag or a latest-state slot, which the take methods later
 * read and reset in one step.
 */
#include "remote/session/early_host_signals.h"

#include <QLoggingCategory>

#include <utility>

namespace lumo {

Q_LOGGING_CATEGORY(lcEarlySignals, "lumo.remote.host")

void EarlyHostSignals::hold(const Json &message)
{
    const QString type = signalingMessageType(message);
    try {
        if (type == QLatin1String(PeerDisconnectedMessage::kType)) {
            if (PeerDisconnectedMessage::fromJson(message).role == QLatin1String("viewer")) {
                m_viewerLeft = true;
            }
        } else if (type == QLatin1String(RecordStateMessage::kType)) {
            // A newer state replaces the held one; if fromJson throws, the assignment never runs
            // and the earlier state stays.
            m_recordState = RecordStateMessage::fromJson(message, SignalingRole::host);
        }
    } catch (const SignalingMessageError &error) {
        qCWarning(lcEarlySignals) << "[Host] dropped message:" << error.what();
    }
}

void EarlyHostSignals::clear()
{
    m_viewerLeft = false;
    m_recordState.reset();
}

std::optional<RecordStateMessage> EarlyHostSignals::takeRecordState()
{
    // Moving out of an optional leaves it engaged, so the exchange is what makes a second call
    // return nullopt.
    return std::exchange(m_recordState, std::nullopt);
}

bool EarlyHostSignals::takeViewerLeft()
{
    return std::exchange(m_viewerLeft, false);
}

} // namespace lumo
