/*
 * Runs the SDP helpers against small hand-written session descriptions and compares their results.
 * Reading mids, parsing fingerprints and hashing certificates work on plain text, while the
 * judging and editing helpers take a message built by parse(). The editing tests change that
 * message in place and read it back with attributesOf(). QtTest pairs each `_data` function with
 * the test of the same name and runs that test once per row. Each row parses its own messages, so
 * no edit carries over to the next one.
 */
#include "remote/session/rtc/gst_handles.h"
#include "remote/session/rtc/sdp_edit.h"

#include <QCryptographicHash>
#include <QTest>

#include <memory>

using namespace lumo::rtc;

namespace {

// The digest is 32 bytes of 0xAB written as colon-separated pairs. toUpper() binds to the hex part
// alone, so the hash name stays in lower case.
const QByteArray kFp = "sha-256 " + QByteArray(32, '\xab').toHex(':').toUpper();
const QByteArray kOtherFp = "sha-256 " + QByteArray(32, '\xcd').toHex(':').toUpper();

// Lets unique_ptr release the message with GStreamer's own free function. unique_ptr skips the
// deleter for a null pointer.
struct MessageFree {
    void operator()(GstSDPMessage *message) const { gst_sdp_message_free(message); }
};
using Message = std::unique_ptr<GstSDPMessage, MessageFree>;

// Lines joined with CRLF under a minimal session header.
Message parse(const QByteArrayList &lines)
{
    // The header ends at t=, so an a= line given before the first m= line becomes a session-level
    // attribute. Rows use this for BUNDLE groups and for the shared fingerprint.
    QByteArray text = "v=0\r\no=- 1 0 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n";
    for (const auto &line : lines) {
        text += line + "\r\n";
    }
    GstSDPMessage *message = nullptr;
    gst_sdp_message_new_from_text(text.constData(), &message);
    return Message(message);
}

// Collects the values of one attribute from one media section, in order and with duplicates kept.
// Comparing with a one-element list therefore also proves that an edit replaced a value instead of
// adding a second. `media` counts m-lines from zero, and session-level attributes are not
// included.
QByteArrayList attributesOf(const GstSDPMessage *message, guint media, const char *key)
{
    QByteArrayList values;
    const GstSDPMedia *section = gst_sdp_message_get_media(message, media);
    for (guint i = 0; i < gst_sdp_media_attributes_len(section); ++i) {
        const GstSDPAttribute *attribute = gst_sdp_media_get_attribute(section, i);
        if (g_strcmp0(attribute->key, key) == 0) {
            // The attribute still belongs to the message. Appending copies its text into a
            // QByteArray, so the returned list can outlive the message.
            values.append(attribute->value);
        }
    }
    return values;
}

} // namespace

class TestSdpEdit final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls this slot once before the first test, so GStreamer is ready before a message is
    // parsed.
    void initTestCase() { ensureGstInitialised(); }

    void readsMids_data()
    {
        QTest::addColumn<QString>("sdp");
        QTest::addColumn<QStringList>("mids");
        // A mid ahead of the first m-line belongs to no media section, so it adds no entry.
        QTest::newRow("no media") << QStringLiteral("v=0\r\na=mid:x\r\n") << QStringList{};
        QTest::newRow("one per section, CRLF")
            << QStringLiteral("v=0\r\nm=video 9 X 96\r\na=mid:v\r\nm=application 9 X 5000\r\na=mid:d\r\n")
            << QStringList{u"v"_qs, u"d"_qs};
        // The first section yields an empty string, which keeps list index equal to m-line index.
        // This row also uses bare LF line ends and puts spaces around the mid line.
        QTest::newRow("section without mid keeps its place")
            << QStringLiteral("m=video 9 X 96\nm=video 9 X 96\n a=mid:2 \n") << QStringList{QString(), u"2"_qs};
    }
    void readsMids()
    {
        QFETCH(QString, sdp);
        QFETCH(QStringList, mids);
        QCOMPARE(midsOf(sdp), mids);
    }

    void parsesFingerprints_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("type");
        QTest::newRow("sha-256") << kFp << true << int(G_CHECKSUM_SHA256);
        // SHA-1 takes 20 bytes. The hash name matches in any case, and spaces around the value are
        // ignored.
        QTest::newRow("hash name in capitals, padded")
            << "  SHA-1 " + QByteArray(20, '\x01').toHex(':') + " " << true << int(G_CHECKSUM_SHA1);
        QTest::newRow("unknown hash") << "md5 " + QByteArray(16, '\x01').toHex(':') << false << 0;
        QTest::newRow("digest too short") << "sha-256 " + QByteArray(31, '\x01').toHex(':') << false << 0;
        // Nineteen good pairs plus ZZ make the 20 that SHA-1 needs, so the length is right and the
        // bad digits alone must cause the refusal.
        QTest::newRow("not hex") << "sha-1 " + QByteArray(19, '\x01').toHex(':') + ":ZZ" << false << 0;
        // The count is again 20 groups, but the first has one digit. A parser that checked only
        // the number of groups would accept it.
        QTest::newRow("single digit pair") << "sha-1 1:" + QByteArray(19, '\x01').toHex(':') << false << 0;
        QTest::newRow("no digest") << QByteArray("sha-256") << false << 0;
        QTest::newRow("empty") << QByteArray() << false << 0;
    }
    void parsesFingerprints()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, valid);
        QFETCH(int, type);
        // constData() on a null QByteArray points to an empty string, so the "empty" row needs
        // this branch to pass a real null pointer.
        const auto parsed = parseFingerprint(value.isNull() ? nullptr : value.constData());
        QCOMPARE(parsed.has_value(), valid);
        // An invalid row leaves `parsed` empty, so it must not be dereferenced; the 0 in its type
        // column is a filler that is not compared.
        if (valid) {
            QCOMPARE(int(parsed->type), type);
            // The digest must hold decoded bytes, 32 for SHA-256 and 20 for SHA-1, not the hex
            // text.
            QCOMPARE(parsed->digest.size(), g_checksum_type_get_length(parsed->type));
        }
    }

    void digestsCertificates_data()
    {
        QTest::addColumn<QByteArray>("pem");
        QTest::addColumn<QByteArray>("digest");
        // The digest covers the bytes decoded from base64 without looking at certificate
        // structure, so any text can stand in for DER.
        const QByteArray der = "certificate body";
        const QByteArray body = der.toBase64();
        const QByteArray hash = QCryptographicHash::hash(der, QCryptographicHash::Sha256);
        // The 16 bytes encode to 24 base64 characters, split here after the eighth. The line break
        // inside the body must not change the hash.
        QTest::newRow("wrapped body") << "-----BEGIN CERTIFICATE-----\n" + body.left(8) + "\n" + body.mid(8) +
                                             "\n-----END CERTIFICATE-----\n"
                                      << hash;
        QTest::newRow("no end marker") << "-----BEGIN CERTIFICATE-----\n" + body << QByteArray();
        // No body gives an empty result, not the 32-byte hash that SHA-256 has for empty input.
        QTest::newRow("empty body") << QByteArray("-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----")
                                    << QByteArray();
    }
    void digestsCertificates()
    {
        QFETCH(QByteArray, pem);
        QFETCH(QByteArray, digest);
        QCOMPARE(certificateDigest(pem, G_CHECKSUM_SHA256), digest);
    }

    void judgesRemoteDescriptions_data()
    {
        QTest::addColumn<QByteArrayList>("lines");
        QTest::addColumn<bool>("isAnswer");
        // An empty string means the description is usable.
        QTest::addColumn<QString>("problem");
        const QByteArray fp = "a=fingerprint:" + kFp;
        const QByteArray otherFp = "a=fingerprint:" + kOtherFp;
        QTest::newRow("usable offer") << QByteArrayList{"m=video 9 UDP/TLS/RTP/SAVPF 96", "a=mid:0", fp} << false
                                      << QString();
        // Listed before the m-line, the fingerprint is session-level and covers a section that has
        // none of its own.
        QTest::newRow("session-level fingerprint")
            << QByteArrayList{fp, "m=video 9 UDP/TLS/RTP/SAVPF 96", "a=mid:0"} << true << QString();
        // Port 0 in an offer is no problem, even though that section lacks a fingerprint. The
        // result comes from section 1.
        QTest::newRow("offer switches a section off") << QByteArrayList{"m=video 0 UDP/TLS/RTP/SAVPF 96", "a=mid:0",
                                                                        "m=video 9 UDP/TLS/RTP/SAVPF 96", "a=mid:1", fp}
                                                      << false << QString();
        // The same port 0 in an answer means refusal, and the message names the section by its
        // zero-based index.
        QTest::newRow("answer rejects a section") << QByteArrayList{"m=video 0 UDP/TLS/RTP/SAVPF 96", "a=mid:0", fp}
                                                  << true << u"the answer rejects media section 0"_qs;
        // Section 1 has port 0 in an answer too, but its mid is in the BUNDLE group, so it shares
        // section 0's transport and does not count as rejected.
        QTest::newRow("bundled section rides on port 0")
            << QByteArrayList{"a=group:BUNDLE 0 1",
                              "m=video 9 UDP/TLS/RTP/SAVPF 96",
                              "a=mid:0",
                              fp,
                              "m=application 0 UDP/DTLS/SCTP webrtc-datachannel",
                              "a=mid:1",
                              fp}
            << true << QString();
        // 70000 is above 65535, the highest port number.
        QTest::newRow("answer with a bad sctp-port")
            << QByteArrayList{"m=application 9 UDP/DTLS/SCTP webrtc-datachannel", "a=mid:0", fp, "a=sctp-port:70000"}
            << true << u"the answer's media section 0 has an invalid sctp-port"_qs;
        QTest::newRow("no fingerprint") << QByteArrayList{"m=video 9 UDP/TLS/RTP/SAVPF 96", "a=mid:0"} << false
                                        << u"the offer's media section 0 has no valid DTLS fingerprint"_qs;
        // Without a BUNDLE group each section has its own transport, and the single fingerprint
        // handed back could not match both.
        QTest::newRow("unbundled fingerprints disagree")
            << QByteArrayList{"m=video 9 UDP/TLS/RTP/SAVPF 96", "a=mid:0", fp,
                              "m=video 9 UDP/TLS/RTP/SAVPF 96", "a=mid:1", otherFp}
            << true << u"the answer's DTLS fingerprints disagree"_qs;
        // Bundled sections share one transport, so the second fingerprint is not held against the
        // offer. The test then expects the digest of section 0.
        QTest::newRow("bundled fingerprints may disagree") << QByteArrayList{"a=group:BUNDLE 0 1",
                                                                             "m=video 9 UDP/TLS/RTP/SAVPF 96",
                                                                             "a=mid:0",
                                                                             fp,
                                                                             "m=video 9 UDP/TLS/RTP/SAVPF 96",
                                                                             "a=mid:1",
                                                                             otherFp}
                                                           << false << QString();
    }
    void judgesRemoteDescriptions()
    {
        QFETCH(QByteArrayList, lines);
        QFETCH(bool, isAnswer);
        QFETCH(QString, problem);
        const Message message = parse(lines);
        QVERIFY(message);
        std::optional<DtlsFingerprint> fingerprint;
        QCOMPARE(remoteDescriptionProblem(message.get(), isAnswer, fingerprint), problem);
        if (problem.isEmpty()) {
            QVERIFY(fingerprint);
            // Each accepted row uses kFp for the section that counts, so one expected digest
            // serves them all.
            QCOMPARE(fingerprint->digest, QByteArray(32, '\xab'));
        }
    }

    void alignsBundledTransport()
    {
        const Message message = parse({"a=group:BUNDLE 1 0", "m=video 9 X 96", "a=mid:0", "a=ice-ufrag:zero",
                                       "m=video 9 X 96", "a=mid:1", "a=ice-ufrag:one", "a=ice-pwd:secret",
                                       "a=setup:actpass", "m=video 9 X 96", "a=mid:2", "a=ice-ufrag:two"});
        alignBundledTransport(message.get());
        // The first mid named is the tagged one, whatever the m-line order.
        QCOMPARE(attributesOf(message.get(), 0, "ice-ufrag"), QByteArrayList{"one"});
        // Section 0 had no ice-pwd or setup line, so these must be added, while its ufrag had to
        // be replaced.
        QCOMPARE(attributesOf(message.get(), 0, "ice-pwd"), QByteArrayList{"secret"});
        QCOMPARE(attributesOf(message.get(), 0, "setup"), QByteArrayList{"actpass"});
        QCOMPARE(attributesOf(message.get(), 2, "ice-ufrag"), QByteArrayList{"two"}); // not bundled
        QVERIFY(attributesOf(message.get(), 2, "ice-pwd").isEmpty());
    }

    void addsMediaMsid_data()
    {
        QTest::addColumn<QByteArrayList>("lines");
        QTest::addColumn<QByteArrayList>("msids");
        // The msid is whatever follows "msid:" on the ssrc line; the cname line for the same ssrc
        // is passed over.
        QTest::newRow("from the ssrc line")
            << QByteArrayList{"m=video 9 X 96", "a=ssrc:1 cname:c", "a=ssrc:1 msid:stream track"}
            << QByteArrayList{"stream track"};
        // A section that already has an msid keeps it, and the ssrc line adds no second one.
        QTest::newRow("kept when present")
            << QByteArrayList{"m=video 9 X 96", "a=msid:own t", "a=ssrc:1 msid:stream track"}
            << QByteArrayList{"own t"};
        QTest::newRow("none without one") << QByteArrayList{"m=video 9 X 96", "a=ssrc:1 cname:c"} << QByteArrayList{};
    }
    void addsMediaMsid()
    {
        QFETCH(QByteArrayList, lines);
        QFETCH(QByteArrayList, msids);
        const Message message = parse(lines);
        addMediaMsid(message.get());
        QCOMPARE(attributesOf(message.get(), 0, "msid"), msids);
    }

    void acceptsTransportCc_data()
    {
        const QByteArray uri = "http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01";
        QTest::addColumn<QByteArrayList>("offer");
        QTest::addColumn<QByteArrayList>("answer");
        QTest::addColumn<QByteArrayList>("extmaps");
        // The answer takes id 3 from the entry with the matching URI, not id 1 from the other
        // extension, and drops the "/sendrecv" direction.
        QTest::newRow("accepted with the offer's id")
            << QByteArrayList{"m=video 9 X 96", "a=extmap:1 urn:other", "a=extmap:3/sendrecv " + uri}
            << QByteArrayList{"m=video 9 X 96"} << QByteArrayList{"3 " + uri};
        // One-byte RTP header extensions use ids 1 to 14, so 15 is not taken over.
        QTest::newRow("id out of range") << QByteArrayList{"m=video 9 X 96", "a=extmap:15 " + uri}
                                         << QByteArrayList{"m=video 9 X 96"} << QByteArrayList{};
        // An answer that already lists an extmap is left alone, even if the entry is for another
        // extension.
        QTest::newRow("answer names its own")
            << QByteArrayList{"m=video 9 X 96", "a=extmap:3 " + uri}
            << QByteArrayList{"m=video 9 X 96", "a=extmap:5 urn:other"} << QByteArrayList{"5 urn:other"};
        // Port 0 marks the section as rejected in the answer, so nothing is added to it.
        QTest::newRow("rejected section") << QByteArrayList{"m=video 9 X 96", "a=extmap:3 " + uri}
                                          << QByteArrayList{"m=video 0 X 96"} << QByteArrayList{};
        QTest::newRow("not video") << QByteArrayList{"m=application 9 X 5000", "a=extmap:3 " + uri}
                                   << QByteArrayList{"m=application 9 X 5000"} << QByteArrayList{};
    }
    void acceptsTransportCc()
    {
        QFETCH(QByteArrayList, offer);
        QFETCH(QByteArrayList, answer);
        QFETCH(QByteArrayList, extmaps);
        const Message offered = parse(offer);
        const Message answered = parse(answer);
        // The first argument is the message being edited; the offer supplies the id.
        acceptTransportCc(answered.get(), offered.get());
        QCOMPARE(attributesOf(answered.get(), 0, "extmap"), extmaps);
    }
};

QTEST_GUILESS_MAIN(TestSdpEdit)
#include "tst_sdp_edit.moc"
