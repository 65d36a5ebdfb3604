/*
 * Translates the signaling messages of a remote session between their structs and JSON. Incoming
 * frames are told apart by signalingMessageType() and then given to the matching fromJson(), which
 * reads through two sets of helpers: those in this namespace throw SignalingMessageError on a
 * wrong type, while the lenient ones settle for a default. A candidate has one shared reader and
 * one shared writer, so "ice" messages and snapshot entries follow the same limits. No state is
 * kept between calls, so messages can be read and written in any order.
 */
#include "remote/session/signaling_messages.h"

#include <string>
#include <string_view>

namespace lumo {

namespace {

// Null means that the key is absent or the message is not an object. A key holding JSON null still
// gives a pointer, so callers test is_null() themselves. The pointer refers into message and must
// not outlive it.
const Json *field(const Json &message, std::string_view key)
{
    if (!message.is_object()) {
        return nullptr;
    }
    const auto it = message.find(std::string(key));
    return it == message.end() ? nullptr : &*it;
}

// Builds the text that ends up in the log, for example: "sdp" of "offer" is not text. The value
// itself is left out.
[[noreturn]] void failField(std::string_view type, std::string_view key, std::string_view expected)
{
    throw SignalingMessageError("\"" + std::string(key) + "\" of \"" + std::string(type) + "\" is not " +
                                std::string(expected));
}

// Text or nothing; null counts as absent. Text longer than maxBytes (UTF-8) is refused before it
// is copied.
std::optional<QString> optionalText(const Json &message, std::string_view type, std::string_view key,
                                    std::size_t maxBytes = std::string::npos)
{
    const Json *value = field(message, key);
    if (value == nullptr || value->is_null()) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        failField(type, key, "text");
    }
    // Taken by reference, so the length check below costs no copy of an oversized text.
    const std::string &text = value->get_ref<const std::string &>();
    // Exactly maxBytes still passes: with the limit of 1024 for candidates, 1024 bytes are read
    // and 1025 throw. The default npos sets no limit.
    if (text.size() > maxBytes) {
        failField(type, key, "text of at most " + std::to_string(maxBytes) + " bytes");
    }
    return toQString(text);
}

// The fallback replaces only an absent or null field. An empty text that was really sent stays
// empty, so callers that need content must check for it.
QString textOr(const Json &message, std::string_view type, std::string_view key, const QString &fallback)
{
    return optionalText(message, type, key).value_or(fallback);
}

// true or "true" is the host, false or any other text the viewer, everything else unknown.
IceSender iceSenderOf(const Json &message)
{
    // This never throws. The text comparison is exact, so "TRUE" counts as the viewer, while null
    // or the number 1 falls through to unknown.
    const Json *value = field(message, "fromHost");
    if (value == nullptr) {
        return IceSender::unknown;
    }
    if (value->is_boolean()) {
        return value->get<bool>() ? IceSender::host : IceSender::viewer;
    }
    if (value->is_string()) {
        return value->get_ref<const std::string &>() == "true" ? IceSender::host : IceSender::viewer;
    }
    return IceSender::unknown;
}

// Reals are clamped before they become integers, so 1e300 or -1 can't overflow.
std::optional<int> optionalMLineIndex(const Json &message, std::string_view type)
{
    const Json *value = field(message, "sdpMLineIndex");
    if (value == nullptr || value->is_null()) {
        return std::nullopt;
    }
    if (!value->is_number()) {
        failField(type, "sdpMLineIndex", "an integer");
    }
    // An index of 70000 becomes 65535 and -1 becomes 0. Only a value that is not a number fails
    // the message.
    return clampToInt(*value, 0, IceMessage::kMaxSdpMLineIndex, 0);
}

// A missing candidate text becomes an empty string, but sdpMid and sdpMLineIndex stay unset, so
// "not given" remains distinct from "" and 0. The first bad field throws and no partly filled
// candidate gets out.
PendingIceCandidate candidateOf(const Json &message, std::string_view type)
{
    PendingIceCandidate candidate;
    // Each one is held and keyed until the exchange ends: a peer can't make that cost megabytes.
    candidate.candidate = optionalText(message, type, "candidate", IceMessage::kMaxTextBytes).value_or(QString());
    candidate.sdpMid = optionalText(message, type, "sdpMid", IceMessage::kMaxTextBytes);
    candidate.sdpMLineIndex = optionalMLineIndex(message, type);
    return candidate;
}

// Absent values are written as null, which candidateOf() reads back as absent. There is no "type"
// or "fromHost" here: IceMessage adds them, and snapshot entries go without.
Json candidateFields(const PendingIceCandidate &candidate)
{
    return Json{
        {"candidate", toUtf8(candidate.candidate)},
        {"sdpMid", candidate.sdpMid ? Json(toUtf8(*candidate.sdpMid)) : Json(nullptr)},
        {"sdpMLineIndex", candidate.sdpMLineIndex ? Json(*candidate.sdpMLineIndex) : Json(nullptr)},
    };
}

} // namespace

QString signalingRoleName(SignalingRole role)
{
    return role == SignalingRole::host ? QStringLiteral("host") : QStringLiteral("viewer");
}

QString signalingMessageType(const Json &message)
{
    return lenient::string(message, "type");
}

Json ConnectRequestMessage::toJson() const
{
    Json json{{"type", kType}, {"code", toUtf8(code)}};
    if (silentReconnect) {
        json["silentReconnect"] = true;
    }
    if (!resumeToken.isEmpty()) {
        json["resumeToken"] = toUtf8(resumeToken);
    }
    if (!requestId.isEmpty()) {
        json["requestId"] = toUtf8(requestId);
    }
    return json;
}

ConnectRequestMessage ConnectRequestMessage::fromJson(const Json &message)
{
    return ConnectRequestMessage{
        .code = lenient::string(message, "code"),
        .silentReconnect = lenient::flag(message, "silentReconnect"),
        .resumeToken = lenient::string(message, "resumeToken"),
        .requestId = lenient::string(message, "requestId"),
    };
}

// A refusal carries a reason and no resume token, even if one is set; an approval carries no
// reason. The request id is written in both cases.
Json ConnectDecisionMessage::toJson() const
{
    Json json{{"type", kType}, {"approved", approved}};
    if (!approved) {
        json["reason"] = toUtf8(reason);
    } else if (!resumeToken.isEmpty()) {
        json["resumeToken"] = toUtf8(resumeToken);
    }
    if (!requestId.isEmpty()) {
        json["requestId"] = toUtf8(requestId);
    }
    return json;
}

// Only the field that fits the decision is looked at, so a malformed "reason" can't fail an
// approval and a token sent with a refusal is ignored. The text "true" for "approved" reads as a
// refusal, with the default reason if none was sent.
ConnectDecisionMessage ConnectDecisionMessage::fromJson(const Json &message)
{
    ConnectDecisionMessage decision;
    decision.approved = lenient::strictTrue(message, "approved");
    if (!decision.approved) {
        decision.reason = textOr(message, kType, "reason", QString::fromLatin1(kDefaultReason));
    } else {
        decision.resumeToken = lenient::string(message, "resumeToken");
    }
    return decision;
}

Json OfferMessage::toJson() const
{
    return Json{{"type", kType}, {"sdp", toUtf8(sdp)}};
}

// A missing "sdp" gives an empty offer instead of an error, while a number there throws.
OfferMessage OfferMessage::fromJson(const Json &message)
{
    return OfferMessage{.sdp = textOr(message, kType, "sdp", {})};
}

Json AnswerMessage::toJson() const
{
    return Json{{"type", kType}, {"sdp", toUtf8(sdp)}};
}

AnswerMessage AnswerMessage::fromJson(const Json &message)
{
    return AnswerMessage{.sdp = textOr(message, kType, "sdp", {})};
}

// The type is set before the candidate's fields are merged in, which keeps it first. An unknown
// sender is written as "fromHost": false, so it reads back as the viewer.
Json IceMessage::toJson() const
{
    Json json{{"type", kType}};
    json.update(candidateFields(candidate));
    json["fromHost"] = sender == IceSender::host;
    return json;
}

IceMessage IceMessage::fromJson(const Json &message)
{
    return IceMessage{.candidate = candidateOf(message, kType), .sender = iceSenderOf(message)};
}

// An unknown sender passes both this check and isUsedByViewer(), so a candidate without a usable
// "fromHost" is taken by whichever side receives it.
bool IceMessage::isUsedByHost() const
{
    return sender != IceSender::host && !candidate.candidate.isEmpty();
}

bool IceMessage::isUsedByViewer() const
{
    return sender != IceSender::viewer && !candidate.candidate.isEmpty();
}

Json ShareStateMessage::toJson() const
{
    return Json{{"type", kType}, {"state", toUtf8(state)}, {"reason", toUtf8(reason)}};
}

ShareStateMessage ShareStateMessage::fromJson(const Json &message)
{
    return ShareStateMessage{
        .state = textOr(message, kType, "state", {}),
        .reason = textOr(message, kType, "reason", QString::fromLatin1(kDefaultReason)),
    };
}

// An absent state reads as empty and so ends nothing.
bool ShareStateMessage::endsSession() const
{
    return state == QLatin1String("failed") || state == QLatin1String("rejected");
}

Json RecordRequestMessage::toJson() const
{
    return Json{{"type", kType}, {"requestId", toUtf8(requestId)}, {"by", toUtf8(by)}, {"message", toUtf8(message)}};
}

// Only a "requestId" of the wrong type can throw. The other two go through the lenient reader,
// since nobody acts on them.
RecordRequestMessage RecordRequestMessage::fromJson(const Json &message)
{
    return RecordRequestMessage{
        .requestId = textOr(message, kType, "requestId", {}),
        .by = lenient::string(message, "by"),
        .message = lenient::string(message, "message"),
    };
}

Json RecordDecisionMessage::toJson() const
{
    return Json{
        {"type", kType},
        {"requestId", toUtf8(requestId)},
        {"approved", approved},
        {"by", toUtf8(by)},
        {"reason", reason ? Json(toUtf8(*reason)) : Json(nullptr)},
    };
}

// The reason stays unset when a refusal gives none; refusalReason() supplies the default text
// later. For an approval it is not looked at, so its type doesn't matter.
RecordDecisionMessage RecordDecisionMessage::fromJson(const Json &message)
{
    RecordDecisionMessage decision;
    decision.requestId = textOr(message, kType, "requestId", {});
    decision.approved = lenient::strictTrue(message, "approved");
    decision.by = lenient::string(message, "by");
    if (!decision.approved) {
        decision.reason = optionalText(message, kType, "reason");
    }
    return decision;
}

// Only an unset reason gets the default. A refusal sent with "" as its reason returns the empty
// text.
QString RecordDecisionMessage::refusalReason() const
{
    return reason.value_or(QString::fromLatin1(kDefaultRefusal));
}

Json RecordStateMessage::toJson() const
{
    return Json{{"type", kType}, {"state", toUtf8(state)}, {"by", toUtf8(by)}};
}

// Unlike in the other record messages, "by" is read strictly here: a number or list throws, and
// only an absent or null one is filled in from the reader's role.
RecordStateMessage RecordStateMessage::fromJson(const Json &message, SignalingRole reader)
{
    const SignalingRole other = reader == SignalingRole::host ? SignalingRole::viewer : SignalingRole::host;
    return RecordStateMessage{
        .state = textOr(message, kType, "state", {}),
        .by = textOr(message, kType, "by", signalingRoleName(other)),
    };
}

Json PeerDisconnectedMessage::toJson() const
{
    return Json{{"type", kType}, {"role", toUtf8(role)}};
}

PeerDisconnectedMessage PeerDisconnectedMessage::fromJson(const Json &message)
{
    return PeerDisconnectedMessage{.role = textOr(message, kType, "role", {})};
}

Json SnapshotMessage::toJson() const
{
    Json entries = Json::array();
    for (const PendingIceCandidate &candidate : hostIce) {
        entries.push_back(candidateFields(candidate));
    }
    return Json{{"type", kType}, {"offer", toUtf8(offer)}, {"hostIce", std::move(entries)}};
}

SnapshotMessage SnapshotMessage::fromJson(const Json &message)
{
    SnapshotMessage snapshot;
    // A missing offer doesn't stop the reading: the candidates are still collected, and hasOffer()
    // tells the caller whether they are of use.
    snapshot.offer = lenient::string(message, "offer");
    const Json *entries = field(message, "hostIce");
    if (entries == nullptr || !entries->is_array()) {
        return snapshot;
    }
    for (const Json &entry : *entries) {
        if (!entry.is_object()) {
            continue;
        }
        // Checked before candidateOf(), which would accept an absent or null text and add an empty
        // candidate.
        const Json *candidate = field(entry, "candidate");
        if (candidate == nullptr || !candidate->is_string()) {
            break;
        }
        // candidateOf() throws before anything is appended. If the third entry has an sdpMid of
        // 1025 bytes, the first two are kept and the third and later ones are left out.
        try {
            snapshot.hostIce.push_back(candidateOf(entry, kType));
        } catch (const SignalingMessageError &) {
            break;
        }
    }
    return snapshot;
}

} // namespace lumo
