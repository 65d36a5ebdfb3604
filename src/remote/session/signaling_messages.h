#pragma once

#include "core/json.h"
#include "remote/session/ice_candidate.h"

#include <QString>

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <vector>

namespace lumo {

// Which end of a session a connection or a reader belongs to.
enum class SignalingRole { host, viewer };

[[nodiscard]] QString signalingRoleName(SignalingRole role);

// A peer message with a field of the wrong type. Thrown by the readers below from inside the
// channel's message callback, which logs it and drops the frame.
class SignalingMessageError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The "type" of a message, empty when it is absent or not text.
[[nodiscard]] QString signalingMessageType(const Json &message);

// Writers keep the key order of the wire format. Readers are lenient: an absent field (or null)
// takes its default, a field of another type throws SignalingMessageError unless noted.

struct ConnectRequestMessage {
    static constexpr char kType[] = "connect-request";

    QString code;
    bool silentReconnect = false; // written only when true; read as true or "true"
    // The token of the approval being resumed; written only when set, anything but text reads as empty.
    QString resumeToken;
    // Stamped by the relay so that the decision can name the connection it answers; echoed as is.
    QString requestId;

    [[nodiscard]] Json toJson() const;
    // "code" is never read by the host, so it can't fail the message.
    [[nodiscard]] static ConnectRequestMessage fromJson(const Json &message);
};

struct ConnectDecisionMessage {
    static constexpr char kType[] = "connect-decision";
    static constexpr char kDefaultReason[] = "Baglanti host tarafindan reddedildi.";

    bool approved = false; // only the JSON value true approves
    QString reason; // written only when refused; read only when refused
    // Given with an approval: lets the admitted viewer resume without a new consent. Written only
    // when approved and set; anything but text reads as empty.
    QString resumeToken;
    // The request this answers (see ConnectRequestMessage); written only when set.
    QString requestId;

    [[nodiscard]] Json toJson() const;
    [[nodiscard]] static ConnectDecisionMessage fromJson(const Json &message);
};

struct OfferMessage {
    static constexpr char kType[] = "offer";

    QString sdp;

    [[nodiscard]] Json toJson() const;
    [[nodiscard]] static OfferMessage fromJson(const Json &message);
};

struct AnswerMessage {
    static constexpr char kType[] = "answer";

    QString sdp; // the host uses only a non-empty one

    [[nodiscard]] Json toJson() const;
    [[nodiscard]] static AnswerMessage fromJson(const Json &message);
};

// Who marked an "ice" message as theirs: "fromHost" true or "true" is the host, false or any other
// text the viewer; absent or of another type is unknown.
enum class IceSender { host, viewer, unknown };

struct IceMessage {
    static constexpr char kType[] = "ice";
    // m-line indexes from the peer are clamped into this range before they become integers.
    static constexpr int kMaxSdpMLineIndex = 65535;
    // A real candidate line is a few hundred bytes; longer "candidate" or "sdpMid" text is refused.
    static constexpr std::size_t kMaxTextBytes = 1024;

    PendingIceCandidate candidate;
    IceSender sender = IceSender::unknown; // written as "fromHost": sender == host

    [[nodiscard]] Json toJson() const;
    [[nodiscard]] static IceMessage fromJson(const Json &message);

    // The host skips its own candidates; the viewer drops only those marked as a viewer's. Both
    // ignore a message without candidate text.
    [[nodiscard]] bool isUsedByHost() const;
    [[nodiscard]] bool isUsedByViewer() const;
};

struct ShareStateMessage {
    static constexpr char kType[] = "share-state";
    static constexpr char kDefaultReason[] = "Paylasim baslatilmadi.";

    QString state; // "rejected" or "failed"
    QString reason = QString::fromLatin1(kDefaultReason);

    [[nodiscard]] Json toJson() const;
    [[nodiscard]] static ShareStateMessage fromJson(const Json &message);

    // The viewer acts only on these two states.
    [[nodiscard]] bool endsSession() const;
};

struct RecordRequestMessage {
    static constexpr char kType[] = "record-request";

    QString requestId; // an empty id makes the receiver ignore the request
    QString by; // the asking side; never read
    QString message; // never read

    [[nodiscard]] Json toJson() const;
    [[nodiscard]] static RecordRequestMessage fromJson(const Json &message);
};

struct RecordDecisionMessage {
    static constexpr char kType[] = "record-decision";
    static constexpr char kDefaultRefusal[] = "Karsi taraf kaydi reddetti.";

    QString requestId;
    bool approved = false; // only the JSON value true approves
    QString by; // the answering side; never read
    std::optional<QString> reason; // written as null when none; read only when refused

    [[nodiscard]] Json toJson() const;
    [[nodiscard]] static RecordDecisionMessage fromJson(const Json &message);

    [[nodiscard]] QString refusalReason() const;
};

struct RecordStateMessage {
    static constexpr char kType[] = "record-state";

    QString state; // "started" or "stopped"
    QString by; // the recording side

    [[nodiscard]] Json toJson() const;
    // An absent "by" names the other side of the reader: the host reads "viewer", the viewer "host".
    [[nodiscard]] static RecordStateMessage fromJson(const Json &message, SignalingRole reader);
};

// Written by the server when one side's connection ends.
struct PeerDisconnectedMessage {
    static constexpr char kType[] = "peer-disconnected";

    QString role; // the side that left; empty when absent

    [[nodiscard]] Json toJson() const;
    [[nodiscard]] static PeerDisconnectedMessage fromJson(const Json &message);
};

// Written by the server to a viewer that joins while the host shares.
struct SnapshotMessage {
    static constexpr char kType[] = "snapshot";

    QString offer; // empty when absent or not text: the viewer then ignores the snapshot
    std::vector<PendingIceCandidate> hostIce;

    [[nodiscard]] Json toJson() const;
    // Never throws. "hostIce" that is not a list gives no candidates; entries that are not objects
    // are skipped; the first entry whose "candidate" is not text, or whose fields have the wrong
    // type or are too long for an "ice" message, ends the list there (the entries before it are kept).
    [[nodiscard]] static SnapshotMessage fromJson(const Json &message);

    [[nodiscard]] bool hasOffer() const { return !offer.isEmpty(); }
};

} // namespace lumo
