#include "remote/session/ice_candidate.h"

namespace lumo {

QString iceCandidateKey(const PendingIceCandidate &candidate)
{
    const QString null = QStringLiteral("null");
    return candidate.candidate + QLatin1Char('|') + candidate.sdpMid.value_or(null) + QLatin1Char('|') +
           (candidate.sdpMLineIndex ? QString::number(*candidate.sdpMLineIndex) : null);
}

} // namespace lumo
