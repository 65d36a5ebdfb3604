/*
 * Works on session descriptions around webrtcbin: it reads facts out of them and rewrites
 * attributes in place, so that engine and peers read the same thing. Apart from the text scan for
 * mids, the functions walk a parsed GstSDPMessage section by section and change the caller's
 * message directly. BUNDLE membership is the shared idea: the group's mids decide which sections
 * inherit transport values and which may carry a port of 0 or a differing fingerprint. A
 * fingerprint read from a description and a digest computed from a PEM certificate are both raw
 * bytes, so they can be compared directly. No state is kept between calls.
 */
#include "remote/session/rtc/sdp_edit.h"

#include <QStringView>

#include <algorithm>
#include <array>

namespace lumo::rtc {

namespace {

// Returns the mids of the first BUNDLE group, tagged one first, or an empty list; groups with
// other semantics are passed over.
QStringList bundleGroupOf(const GstSDPMessage *message)
{
    for (guint i = 0; i < gst_sdp_message_attributes_len(message); ++i) {
        const GstSDPAttribute *attribute = gst_sdp_message_get_attribute(message, i);
        if (g_strcmp0(attribute->key, "group") == 0 && attribute->value != nullptr &&
            g_str_has_prefix(attribute->value, "BUNDLE")) {
            // "BUNDLE 0 1" leaves " 0 1" after the six letters; skipping empty parts drops the
            // leading blank and gives "0", "1". It also keeps an empty mid out of the group.
            return QString::fromUtf8(attribute->value + 6).split(u' ', Qt::SkipEmptyParts);
        }
    }
    return {};
}

// A section without a=mid gives an empty string, which bundleGroupOf() never lists, so such a
// section counts as unbundled.
QString midOf(const GstSDPMedia *media)
{
    return QString::fromUtf8(gst_sdp_media_get_attribute_val(media, "mid"));
}

// Overwrites the first attribute with this key, or appends one, so a section that left it out
// gains it.
void setMediaAttribute(GstSDPMedia *media, const char *key, const char *value)
{
    for (guint i = 0; i < gst_sdp_media_attributes_len(media); ++i) {
        if (g_strcmp0(gst_sdp_media_get_attribute(media, i)->key, key) == 0) {
            // The set call duplicates both strings and the replace call hands them to the media,
            // so the local struct must not be cleared here.
            GstSDPAttribute attribute{};
            gst_sdp_attribute_set(&attribute, key, value);
            gst_sdp_media_replace_attribute(media, i, &attribute);
            return;
        }
    }
    gst_sdp_media_add_attribute(media, key, value);
}

} // namespace

// The a=mid of each m-line, in order ("" when an m-line has none).
QStringList midsOf(const QString &sdp)
{
    QStringList mids;
    const auto lines = QStringView(sdp).split(u'\n');
    for (auto line : lines) {
        // Trimming removes the carriage return that splitting at the newline leaves behind, so
        // CRLF and bare LF text read alike.
        line = line.trimmed();
        if (line.startsWith(u"m=")) {
            // The empty entry holds the section's place, which keeps list positions equal to
            // m-line indexes; an a=mid before the first m-line has no entry to fill and is
            // ignored.
            mids.append(QString());
        } else if (line.startsWith(u"a=mid:") && !mids.isEmpty()) {
            mids.last() = line.mid(6).toString();
        }
    }
    return mids;
}

// webrtcbin 1.22 names a sent track's stream only in "a=ssrc:<n> msid:<stream> <track>"; peers that
// follow the msid RFC (8830) read the media-level "a=msid:<stream> <track>", so it is added beside it.
void addMediaMsid(GstSDPMessage *message)
{
    for (guint i = 0; i < gst_sdp_message_medias_len(message); ++i) {
        // The getter returns a pointer into the message's own array, so editing through it changes
        // the message itself.
        auto *media = const_cast<GstSDPMedia *>(gst_sdp_message_get_media(message, i));
        // An existing msid stays as it is, which also makes a second call harmless.
        if (gst_sdp_media_get_attribute_val(media, "msid") != nullptr) {
            continue;
        }
        for (guint j = 0; j < gst_sdp_media_attributes_len(media); ++j) {
            const GstSDPAttribute *attribute = gst_sdp_media_get_attribute(media, j);
            if (g_strcmp0(attribute->key, "ssrc") != 0 || attribute->value == nullptr) {
                continue;
            }
            const QByteArray value(attribute->value);
            // An ssrc line may carry something else, such as a cname, and is passed over. For
            // "1234 msid:s t" the match is at 4, and the text from 10 on is "s t".
            const qsizetype at = value.indexOf(" msid:");
            if (at < 0) {
                continue;
            }
            const QByteArray msid = value.mid(at + 6).trimmed();
            if (!msid.isEmpty()) {
                gst_sdp_media_add_attribute(media, "msid", msid.constData());
            }
            // The first ssrc line with an msid settles the section. Leaving the loop also means
            // that the attribute just added is not walked over.
            break;
        }
    }
}

// Expects text such as "sha-256 AB:CD:..." and accepts it in full or not at all; null, which
// stands for a missing attribute, gives nothing.
std::optional<DtlsFingerprint> parseFingerprint(const char *value)
{
    const QByteArray text = QByteArray(value ? value : "").trimmed();
    const qsizetype space = text.indexOf(' ');
    if (space <= 0) {
        return std::nullopt;
    }
    const QByteArray hash = text.left(space).toLower();
    static const std::array<std::pair<const char *, GChecksumType>, 4> kHashes = {{{"sha-1", G_CHECKSUM_SHA1},
                                                                                   {"sha-256", G_CHECKSUM_SHA256},
                                                                                   {"sha-384", G_CHECKSUM_SHA384},
                                                                                   {"sha-512", G_CHECKSUM_SHA512}}};
    const auto known =
        std::find_if(kHashes.begin(), kHashes.end(), [&hash](const auto &entry) { return hash == entry.first; });
    if (known == kHashes.end()) {
        return std::nullopt;
    }
    DtlsFingerprint result;
    result.type = known->second;
    const QList<QByteArray> pairs = text.mid(space + 1).trimmed().split(':');
    for (const QByteArray &pair : pairs) {
        bool isHex = false;
        const uint byte = pair.toUInt(&isHex, 16);
        // The length check is needed because the number parser also takes "A" or "0AB"; a pair
        // must be exactly two digits.
        if (pair.size() != 2 || !isHex) {
            return std::nullopt;
        }
        result.digest.append(char(byte));
    }
    // A SHA-256 digest must come to 32 bytes, so a shortened list of valid pairs is still refused.
    if (result.digest.size() != g_checksum_type_get_length(result.type)) {
        return std::nullopt;
    }
    return result;
}

// The fingerprint of a PEM certificate, with the hash the description named.
QByteArray certificateDigest(const QByteArray &pem, GChecksumType type)
{
    const qsizetype begin = pem.indexOf("-----BEGIN CERTIFICATE-----");
    const qsizetype end = pem.indexOf("-----END CERTIFICATE-----");
    // Only the first certificate of a chain is read; a missing or misplaced marker gives an empty
    // result.
    if (begin < 0 || end <= begin) {
        return {};
    }
    const qsizetype bodyStart = begin + qsizetype(qstrlen("-----BEGIN CERTIFICATE-----"));
    // The hash covers the binary DER, not the PEM text, so line breaks are removed and the Base64
    // body is decoded first.
    const QByteArray der = QByteArray::fromBase64(pem.mid(bodyStart, end - bodyStart).simplified().replace(' ', ""));
    if (der.isEmpty()) {
        return {};
    }
    GChecksum *checksum = g_checksum_new(type);
    g_checksum_update(checksum, reinterpret_cast<const guchar *>(der.constData()), gsize(der.size()));
    QByteArray digest(g_checksum_type_get_length(type), Qt::Uninitialized);
    // Goes in as the buffer's size and comes back as the number of bytes written.
    gsize length = gsize(digest.size());
    g_checksum_get_digest(checksum, reinterpret_cast<guint8 *>(digest.data()), &length);
    g_checksum_free(checksum);
    digest.truncate(qsizetype(length));
    return digest;
}

// In a BUNDLE group only the tagged (first) m-section's transport attributes count (RFC 8843):
// the others may repeat them, differ or leave them out. webrtcbin insists that they agree, so
// they are given the tagged section's values.
void alignBundledTransport(GstSDPMessage *message)
{
    const QStringList group = bundleGroupOf(message);
    if (group.isEmpty()) {
        return;
    }
    const GstSDPMedia *tagged = nullptr;
    for (guint i = 0; i < gst_sdp_message_medias_len(message) && tagged == nullptr; ++i) {
        if (midOf(gst_sdp_message_get_media(message, i)) == group.first()) {
            tagged = gst_sdp_message_get_media(message, i);
        }
    }
    if (tagged == nullptr) {
        return;
    }
    for (const char *key : {"ice-ufrag", "ice-pwd", "fingerprint", "setup"}) {
        const char *value = gst_sdp_media_get_attribute_val(tagged, key);
        // A value the tagged section doesn't state itself is left alone in the others too.
        if (value == nullptr) {
            continue;
        }
        const QByteArray copy(value);
        for (guint i = 0; i < gst_sdp_message_medias_len(message); ++i) {
            auto *media = const_cast<GstSDPMedia *>(gst_sdp_message_get_media(message, i));
            // With group "0 1" and sections 0, 1 and 2, section 1 takes the values of 0, while 2
            // keeps its own transport.
            if (media != tagged && group.contains(midOf(media))) {
                setMediaAttribute(media, key, copy.constData());
            }
        }
    }
}

// What webrtcbin 1.22 does not check in a remote description (for an answer: before it leaves
// have-local-offer). Empty when the description is usable; `fingerprint` receives the peer's
// certificate fingerprint.
QString remoteDescriptionProblem(const GstSDPMessage *message, bool isAnswer,
                                 std::optional<DtlsFingerprint> &fingerprint)
{
    const QString what = isAnswer ? QStringLiteral("answer") : QStringLiteral("offer");
    const QStringList group = bundleGroupOf(message);
    // Stands in for sections that have no fingerprint of their own.
    const char *sessionFingerprint = gst_sdp_message_get_attribute_val(message, "fingerprint");
    for (guint i = 0; i < gst_sdp_message_medias_len(message); ++i) {
        const GstSDPMedia *media = gst_sdp_message_get_media(message, i);
        const QString mid = midOf(media);
        const bool bundled = group.contains(mid);
        // A port of 0 rejects the section, unless it only rides on the bundle's tagged section.
        if (gst_sdp_media_get_port(media) == 0 && (!bundled || mid == group.first())) {
            if (isAnswer) {
                return QStringLiteral("the answer rejects media section %1").arg(i);
            }
            continue; // an offered section that is switched off
        }
        if (isAnswer && g_strcmp0(gst_sdp_media_get_media(media), "application") == 0) {
            // A missing sctp-port passes; one that is present must be a number from 1 to 65535.
            if (const char *port = gst_sdp_media_get_attribute_val(media, "sctp-port")) {
                bool isNumber = false;
                const int value = QByteArray(port).trimmed().toInt(&isNumber);
                if (!isNumber || value < 1 || value > 65535) {
                    return QStringLiteral("the answer's media section %1 has an invalid sctp-port").arg(i);
                }
            }
        }
        const char *value = gst_sdp_media_get_attribute_val(media, "fingerprint");
        const auto parsed = parseFingerprint(value ? value : sessionFingerprint);
        if (!parsed) {
            return QStringLiteral("the %1's media section %2 has no valid DTLS fingerprint").arg(what).arg(i);
        }
        // The first section checked fills an empty `fingerprint`; a value already there on entry
        // is kept and compared against. It may be set even when a later section fails, and stays
        // untouched when an offer has all its sections switched off.
        if (!fingerprint) {
            fingerprint = parsed;
        } else if (fingerprint->type != parsed->type || fingerprint->digest != parsed->digest) {
            // A bundled section may differ, since its own transport attributes don't count.
            if (!bundled) {
                return QStringLiteral("the %1's DTLS fingerprints disagree").arg(what);
            }
        }
    }
    return {};
}

// webrtcbin 1.22 leaves the offer's header extensions out of its answer, so the transport-wide
// sequence numbers the host sends would go unreported: the answer accepts that one extension, which
// the engine's RTP session answers with feedback.
void acceptTransportCc(GstSDPMessage *answer, const GstSDPMessage *offer)
{
    constexpr QLatin1String kUri("http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01");
    // Sections are paired by index, as an answer keeps the order of the offer's m-lines; the
    // smaller count keeps both lookups in range.
    const guint count = std::min(gst_sdp_message_medias_len(answer), gst_sdp_message_medias_len(offer));
    for (guint i = 0; i < count; ++i) {
        auto *media = const_cast<GstSDPMedia *>(gst_sdp_message_get_media(answer, i));
        const GstSDPMedia *offered = gst_sdp_message_get_media(offer, i);
        if (g_strcmp0(gst_sdp_media_get_media(media), "video") != 0 || gst_sdp_media_get_port(media) == 0 ||
            gst_sdp_media_get_attribute_val(media, "extmap") != nullptr) {
            continue;
        }
        for (guint j = 0; j < gst_sdp_media_attributes_len(offered); ++j) {
            const GstSDPAttribute *attribute = gst_sdp_media_get_attribute(offered, j);
            if (g_strcmp0(attribute->key, "extmap") != 0 || attribute->value == nullptr) {
                continue;
            }
            // "<id>[/<direction>] <uri> [<attributes>]"
            const QList<QByteArray> parts = QByteArray(attribute->value).simplified().split(' ');
            if (parts.size() >= 2 && QLatin1String(parts[1]) == kUri) {
                bool isNumber = false;
                const int id = parts[0].split('/').first().toInt(&isNumber);
                // One-byte RTP header extensions have ids 1 to 14. The answer must reuse the
                // offered id: "3/sendrecv <uri>" is accepted as "3 <uri>", without direction or
                // attributes.
                if (isNumber && id >= 1 && id <= 14) {
                    gst_sdp_media_add_attribute(media, "extmap", qPrintable(QStringLiteral("%1 %2").arg(id).arg(kUri)));
                }
                // The first entry with this URI decides, even when its id is out of range and
                // nothing was added.
                break;
            }
        }
    }
}

} // namespace lumo::rtc
