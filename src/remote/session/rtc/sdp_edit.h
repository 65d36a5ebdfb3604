#pragma once

// Reading and rewriting session descriptions where the engine reads or writes them differently
// from its peers. Widget-free and pipeline-free: a parsed message in, a verdict or an edit out.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <glib.h>
#include <gst/sdp/sdp.h>

#include <optional>

namespace lumo::rtc {

// A peer's DTLS certificate fingerprint as its description states it (RFC 8122).
struct DtlsFingerprint {
    GChecksumType type = G_CHECKSUM_SHA256;
    QByteArray digest; // raw bytes
};

// The a=mid of each m-line, in order ("" when an m-line has none).
QStringList midsOf(const QString &sdp);

// Adds a media-level a=msid beside the ssrc-level one the engine writes.
void addMediaMsid(GstSDPMessage *message);

// "<hash> <hex:pairs>" with a known hash and a digest of its length, else nothing.
std::optional<DtlsFingerprint> parseFingerprint(const char *value);

// The fingerprint of a PEM certificate, with the hash the description named; empty when unreadable.
QByteArray certificateDigest(const QByteArray &pem, GChecksumType type);

// Gives every bundled m-section the tagged section's transport attributes.
void alignBundledTransport(GstSDPMessage *message);

// Empty when the remote description is usable; `fingerprint` receives the peer's fingerprint.
QString remoteDescriptionProblem(const GstSDPMessage *message, bool isAnswer,
                                 std::optional<DtlsFingerprint> &fingerprint);

// Lets `answer` accept the transport-wide congestion control extension `offer` proposes.
void acceptTransportCc(GstSDPMessage *answer, const GstSDPMessage *offer);

} // namespace lumo::rtc
