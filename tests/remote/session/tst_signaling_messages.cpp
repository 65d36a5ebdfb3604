/*
 * Pins the JSON form of the signaling messages in both directions: the exact text the writers
 * produce, and how the readers treat absent, null, mistyped, over-long and out-of-range fields.
 * Apart from two plain tests, each test is table-driven: a slot ending in _data fills rows, and Qt
 * Test runs the slot of the same base name once per row, fetching the columns by name. Many reader
 * rows hold a single JSON value; the test body builds a message around it, runs fromJson and
 * compares the result. Names and types in QFETCH must therefore match the addColumn calls.
 */
#include "remote/session/signaling_messages.h"

#include "support/json_compare.h"

#include <QTest>

#include <functional>
#include <limits>

using lumo::Json;
using lumo::PendingIceCandidate;

// Table cells travel through QVariant, so every custom column type needs a metatype declaration at
// global scope. The local Reader aliases further down name the last type in this group and need no
// declaration of their own.
Q_DECLARE_METATYPE(lumo::Json)
Q_DECLARE_METATYPE(lumo::PendingIceCandidate)
Q_DECLARE_METATYPE(std::optional<int>)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::function<Json()>)
Q_DECLARE_METATYPE(std::function<QString(const lumo::Json &)>)

namespace {

// Marks a table cell as "the key is not in the message at all".
const Json kAbsent = Json(Json::value_t::discarded);

// Builds a message with its type and at most one more key, so a row can vary a single field. A
// discarded value leaves the key out, while Json(nullptr) writes the key with null; the tables
// rely on that difference.
Json message(const char *type, const char *key, const Json &value)
{
    Json json{{"type", type}};
    if (!value.is_discarded()) {
        json[key] = value;
    }
    return json;
}

// Malformed text makes Json::parse throw, so a typo in a row's literal stops the test instead of
// slipping through as a discarded value that looks like kAbsent.
Json parse(const char *text)
{
    return Json::parse(text);
}

// Takes std::nullopt for a part the candidate does not have, which is not the same as an empty mid
// or index 0.
PendingIceCandidate candidate(const QString &text, std::optional<QString> mid, std::optional<int> index)
{
    return PendingIceCandidate{text, std::move(mid), index};
}

} // namespace

namespace QTest {

template <>
inline char *toString(const PendingIceCandidate &value)
{
    // Qt Test frees the returned text with delete[], so it must be a heap copy. The buffer behind
    // qPrintable is gone once this statement ends.
    return qstrdup(qPrintable(lumo::iceCandidateKey(value)));
}

} // namespace QTest

// Qt Test finds the tests through the meta-object's private slots. Renaming a test means renaming
// its _data partner too, or its rows are no longer found and QFETCH fails. The class holds no
// fields, so no test depends on what another one left behind.
class TestSignalingMessages final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void writersKeepWireFormat_data();
    void writersKeepWireFormat();
    void readersTakeBackWhatWritersWrote_data();
    void readersTakeBackWhatWritersWrote();

    void silentReconnectAcceptsTrueOrText_data();
    void silentReconnectAcceptsTrueOrText();
    void decisionsApproveOnlyOnJsonTrue_data();
    void decisionsApproveOnlyOnJsonTrue();
    void textFieldsDefaultWhenAbsentAndRejectOtherTypes_data();
    void textFieldsDefaultWhenAbsentAndRejectOtherTypes();
    void recordStateDefaultsToTheOtherSide();

    void iceSenderDecidesWhichSideUsesIt_data();
    void iceSenderDecidesWhichSideUsesIt();
    void iceLineIndexIsClampedBeforeConversion_data();
    void iceLineIndexIsClampedBeforeConversion();
    void iceMidMustBeTextOrNull();

    void snapshotKeepsCandidatesUpToFirstBadEntry_data();
    void snapshotKeepsCandidatesUpToFirstBadEntry();
    void snapshotOfferIsIgnoredUnlessText_data();
    void snapshotOfferIsIgnoredUnlessText();

    void candidateKeyWritesAbsentPartsAsNull_data();
    void candidateKeyWritesAbsentPartsAsNull();
};

// Each row pairs a written message with its exact text. The designated initializers name only the
// fields a row is about; the rest keep their defaults, which shows which keys are left out at
// their defaults and which are still written.
void TestSignalingMessages::writersKeepWireFormat_data()
{
    QTest::addColumn<Json>("written");
    QTest::addColumn<QString>("expected");

    using namespace lumo;
    // With silentReconnect and resumeToken at their defaults neither key may appear, not even as
    // false or as empty text.
    QTest::newRow("connect-request") << ConnectRequestMessage{.code = "1234567"}.toJson()
                                     << R"({"type":"connect-request","code":"1234567"})";
    QTest::newRow("connect-request resumed")
        << ConnectRequestMessage{.code = "1234567", .silentReconnect = true}.toJson()
        << R"({"type":"connect-request","code":"1234567","silentReconnect":true})";
    QTest::newRow("connect-decision approved has no reason")
        << ConnectDecisionMessage{.approved = true, .reason = "ignored"}.toJson()
        << R"({"type":"connect-decision","approved":true})";
    QTest::newRow("connect-decision refused") << ConnectDecisionMessage{.approved = false, .reason = "Mesgul"}.toJson()
                                              << R"({"type":"connect-decision","approved":false,"reason":"Mesgul"})";
    // The token mirrors the reason: it is written for an approval and dropped for a refusal. The
    // next row sets the same 00ff on a refusal and expects it to be missing from the text.
    QTest::newRow("connect-decision approved with its resume token")
        << ConnectDecisionMessage{.approved = true, .resumeToken = "00ff"}.toJson()
        << R"({"type":"connect-decision","approved":true,"resumeToken":"00ff"})";
    QTest::newRow("connect-decision refused never carries a token")
        << ConnectDecisionMessage{.approved = false, .reason = "Mesgul", .resumeToken = "00ff"}.toJson()
        << R"({"type":"connect-decision","approved":false,"reason":"Mesgul"})";
    QTest::newRow("connect-request resumed with its token")
        << ConnectRequestMessage{.code = "1234567", .silentReconnect = true, .resumeToken = "00ff"}.toJson()
        << R"({"type":"connect-request","code":"1234567","silentReconnect":true,"resumeToken":"00ff"})";
    // The sdp holds a real carriage return and line feed, while the raw string on the right holds
    // the backslash escapes, so the row also checks that control characters are escaped in the
    // output.
    QTest::newRow("offer") << OfferMessage{.sdp = "v=0\r\n"}.toJson() << R"({"type":"offer","sdp":"v=0\r\n"})";
    QTest::newRow("answer") << AnswerMessage{.sdp = "v=0"}.toJson() << R"({"type":"answer","sdp":"v=0"})";
    QTest::newRow("ice from host")
        << IceMessage{.candidate = candidate("candidate:1", QStringLiteral("0"), 0), .sender = IceSender::host}.toJson()
        << R"({"type":"ice","candidate":"candidate:1","sdpMid":"0","sdpMLineIndex":0,"fromHost":true})";
    // A missing mid or index is written as null, not left out, so all the keys of an ice message
    // are present whatever the candidate lacks.
    QTest::newRow("ice from viewer without mid and index")
        << IceMessage{.candidate = candidate("candidate:2", std::nullopt, std::nullopt), .sender = IceSender::viewer}
               .toJson()
        << R"({"type":"ice","candidate":"candidate:2","sdpMid":null,"sdpMLineIndex":null,"fromHost":false})";
    QTest::newRow("share-state") << ShareStateMessage{.state = "rejected", .reason = "Secilmedi"}.toJson()
                                 << R"({"type":"share-state","state":"rejected","reason":"Secilmedi"})";
    QTest::newRow("record-request") << RecordRequestMessage{.requestId = "17", .by = "viewer", .message = "m"}.toJson()
                                    << R"({"type":"record-request","requestId":"17","by":"viewer","message":"m"})";
    // Unlike connect-decision, which leaves the reason out of an approval, this message keeps the
    // key and writes null. The two formats must not be merged.
    QTest::newRow("record-decision approved writes reason null")
        << RecordDecisionMessage{.requestId = "17", .approved = true, .by = "host"}.toJson()
        << R"({"type":"record-decision","requestId":"17","approved":true,"by":"host","reason":null})";
    QTest::newRow("record-decision refused")
        << RecordDecisionMessage{.requestId = "17", .approved = false, .by = "host", .reason = "Hayir"}.toJson()
        << R"({"type":"record-decision","requestId":"17","approved":false,"by":"host","reason":"Hayir"})";
    QTest::newRow("record-state") << RecordStateMessage{.state = "started", .by = "host"}.toJson()
                                  << R"({"type":"record-state","state":"started","by":"host"})";
    QTest::newRow("peer-disconnected") << PeerDisconnectedMessage{.role = "viewer"}.toJson()
                                       << R"({"type":"peer-disconnected","role":"viewer"})";
    // Entries of hostIce carry just the three candidate keys, without the type and fromHost of a
    // standalone ice message. The two raw strings join into one expected text.
    QTest::newRow("snapshot")
        << SnapshotMessage{.offer = "v=0",
                           .hostIce = {candidate("c1", QStringLiteral("0"), 0),
                                       candidate("c2", std::nullopt, std::nullopt)}}
               .toJson()
        << R"({"type":"snapshot","offer":"v=0","hostIce":[{"candidate":"c1","sdpMid":"0","sdpMLineIndex":0},)"
           R"({"candidate":"c2","sdpMid":null,"sdpMLineIndex":null}]})";
}

// Compares dumped text rather than Json values, so key order, spacing and the difference between
// null and a missing key all count. Reordering the keys in a writer fails here.
void TestSignalingMessages::writersKeepWireFormat()
{
    QFETCH(Json, written);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromStdString(lumo::dumpJson(written)), expected);
}

// Each row keeps a written message and a closure that reads it and writes it again. The values
// mostly differ from the defaults, so a field the reader drops shows up in the second writing.
void TestSignalingMessages::readersTakeBackWhatWritersWrote_data()
{
    QTest::addColumn<Json>("written");
    QTest::addColumn<std::function<Json()>>("readBack");

    using namespace lumo;
    // The closure takes no arguments, so readers of different message types fit in one column. It
    // must capture by value: written refers to a temporary and reader is a parameter, and both are
    // gone when the test body runs later.
    const auto add = [](const char *name, const Json &written, std::function<Json(const Json &)> reader) {
        QTest::newRow(name) << written << std::function<Json()>([written, reader] { return reader(written); });
    };
    add("connect-request", ConnectRequestMessage{.code = "7654321", .silentReconnect = true}.toJson(),
        [](const Json &m) { return ConnectRequestMessage::fromJson(m).toJson(); });
    add("connect-decision refused", ConnectDecisionMessage{.approved = false, .reason = "x"}.toJson(),
        [](const Json &m) { return ConnectDecisionMessage::fromJson(m).toJson(); });
    add("connect-decision approved", ConnectDecisionMessage{.approved = true, .resumeToken = "ab12"}.toJson(),
        [](const Json &m) { return ConnectDecisionMessage::fromJson(m).toJson(); });
    add("connect-request with token",
        ConnectRequestMessage{.code = "1", .silentReconnect = true, .resumeToken = "ab12"}.toJson(),
        [](const Json &m) { return ConnectRequestMessage::fromJson(m).toJson(); });
    add("ice", IceMessage{.candidate = candidate("c", QStringLiteral("v"), 3), .sender = IceSender::viewer}.toJson(),
        [](const Json &m) { return IceMessage::fromJson(m).toJson(); });
    add("record-decision refused",
        RecordDecisionMessage{.requestId = "9", .approved = false, .by = "viewer", .reason = "r"}.toJson(),
        [](const Json &m) { return RecordDecisionMessage::fromJson(m).toJson(); });
    // The local role is viewer, so a missing "by" would be filled in as host. Expecting viewer
    // back proves that the value in the message was used and not the default.
    add("record-state", RecordStateMessage{.state = "stopped", .by = "viewer"}.toJson(),
        [](const Json &m) { return RecordStateMessage::fromJson(m, SignalingRole::viewer).toJson(); });
    add("snapshot", SnapshotMessage{.offer = "o", .hostIce = {candidate("c", std::nullopt, 1)}}.toJson(),
        [](const Json &m) { return SnapshotMessage::fromJson(m).toJson(); });
}

// Checks reader and writer against each other only; if both changed in the same way this would
// still pass. The exact text is held in place by writersKeepWireFormat.
void TestSignalingMessages::readersTakeBackWhatWritersWrote()
{
    QFETCH(Json, written);
    QFETCH(std::function<Json()>, readBack);
    QCOMPARE(readBack(), written);
}

// JSON true and the text "true" are the two accepted forms. Every other value here, including the
// number 1 and the text "yes", reads as false and does not fail the request, unlike a mistyped
// text field such as an offer's sdp.
void TestSignalingMessages::silentReconnectAcceptsTrueOrText_data()
{
    QTest::addColumn<Json>("value");
    QTest::addColumn<bool>("isResume");

    QTest::newRow("true") << Json(true) << true;
    QTest::newRow("text true") << Json("true") << true;
    QTest::newRow("false") << Json(false) << false;
    QTest::newRow("text false") << Json("false") << false;
    QTest::newRow("text yes") << Json("yes") << false;
    QTest::newRow("number 1") << Json(1) << false;
    QTest::newRow("null") << Json(nullptr) << false;
    QTest::newRow("absent") << kAbsent << false;
}

void TestSignalingMessages::silentReconnectAcceptsTrueOrText()
{
    QFETCH(Json, value);
    QFETCH(bool, isResume);
    Json request = message("connect-request", "silentReconnect", value);
    request["code"] = 1234567; // never read, so its type can't fail the request
    QCOMPARE(lumo::ConnectRequestMessage::fromJson(request).silentReconnect, isResume);
}

// One table serves two message types, connect-decision and record-decision. The reason column is
// written for connect-decision; the test body translates it for the other.
void TestSignalingMessages::decisionsApproveOnlyOnJsonTrue_data()
{
    QTest::addColumn<Json>("decision");
    QTest::addColumn<bool>("approved");
    QTest::addColumn<QString>("reason");

    // The default is taken from the constant, so rewording it does not break these rows.
    const QString connectDefault = QString::fromLatin1(lumo::ConnectDecisionMessage::kDefaultReason);
    // None of these decisions has a "type" key, so both readers are expected to work without
    // looking for one.
    QTest::newRow("true") << parse(R"({"approved":true})") << true << QString();
    QTest::newRow("text true is a refusal") << parse(R"({"approved":"true"})") << false << connectDefault;
    QTest::newRow("number 1 is a refusal") << parse(R"({"approved":1})") << false << connectDefault;
    QTest::newRow("absent is a refusal") << parse(R"({})") << false << connectDefault;
    QTest::newRow("refusal with reason") << parse(R"({"approved":false,"reason":"Mesgul"})") << false << "Mesgul";
    QTest::newRow("null reason takes the default")
        << parse(R"({"approved":false,"reason":null})") << false << connectDefault;
    // A number as reason would be a type error if it were read. An approval must succeed anyway
    // and leave the reason empty, and the recording reader meets the same input in the test body.
    QTest::newRow("reason of an approval is not read") << parse(R"({"approved":true,"reason":5})") << true << QString();
    QTest::newRow("a token of another type reads as none")
        << parse(R"({"approved":true,"resumeToken":5})") << true << QString();
}

// Runs the same decision through both readers. Both must agree on approved, and an exception from
// either one fails the row.
void TestSignalingMessages::decisionsApproveOnlyOnJsonTrue()
{
    QFETCH(Json, decision);
    QFETCH(bool, approved);
    QFETCH(QString, reason);

    const QString connectDefault = QString::fromLatin1(lumo::ConnectDecisionMessage::kDefaultReason);
    const auto connect = lumo::ConnectDecisionMessage::fromJson(decision);
    QCOMPARE(connect.approved, approved);
    QCOMPARE(connect.reason, reason);
    QVERIFY(connect.resumeToken.isEmpty()); // none of these carries a text token

    // The recording decision reads "approved" the same way but has its own default refusal text.
    decision["requestId"] = "1";
    const auto record = lumo::RecordDecisionMessage::fromJson(decision);
    QCOMPARE(record.approved, approved);
    if (!approved) {
        // For {} the row's reason equals the connect default, so the recording side must answer
        // with its own kDefaultRefusal. For "Mesgul" the text came from the message, so both sides
        // must return it unchanged.
        QCOMPARE(record.refusalReason(),
                 reason == connectDefault ? QString::fromLatin1(lumo::RecordDecisionMessage::kDefaultRefusal) : reason);
    }
}

// Each row says where to put a value (type and key), which field to read back, and whether reading
// must throw. When throws is true the expected column is never compared, so those rows leave it
// empty.
void TestSignalingMessages::textFieldsDefaultWhenAbsentAndRejectOtherTypes_data()
{
    using Reader = std::function<QString(const Json &)>;
    QTest::addColumn<Json>("value");
    QTest::addColumn<Reader>("read");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("throws");
    QTest::addColumn<QString>("expected");

    using namespace lumo;
    // Each reader hides the message type and picks out one text field, which lets a single test
    // body cover all of these messages.
    const Reader offerSdp = [](const Json &m) { return OfferMessage::fromJson(m).sdp; };
    const Reader answerSdp = [](const Json &m) { return AnswerMessage::fromJson(m).sdp; };
    const Reader shareState = [](const Json &m) { return ShareStateMessage::fromJson(m).state; };
    const Reader shareReason = [](const Json &m) { return ShareStateMessage::fromJson(m).reason; };
    const Reader requestId = [](const Json &m) { return RecordRequestMessage::fromJson(m).requestId; };
    const Reader peerRole = [](const Json &m) { return PeerDisconnectedMessage::fromJson(m).role; };
    const Reader recordState = [](const Json &m) { return RecordStateMessage::fromJson(m, SignalingRole::host).state; };
    const Reader iceCandidate = [](const Json &m) { return IceMessage::fromJson(m).candidate.candidate; };

    const QString shareDefault = QString::fromLatin1(ShareStateMessage::kDefaultReason);
    QTest::newRow("offer sdp absent") << kAbsent << offerSdp << "offer"
                                      << "sdp" << false << "";
    // For a text field null counts the same as absent and gives the default. A number, list,
    // object or bool is an error instead.
    QTest::newRow("offer sdp null") << Json(nullptr) << offerSdp << "offer"
                                    << "sdp" << false << "";
    QTest::newRow("offer sdp text") << Json("v=0") << offerSdp << "offer"
                                    << "sdp" << false << "v=0";
    QTest::newRow("offer sdp number") << Json(5) << offerSdp << "offer"
                                      << "sdp" << true << "";
    QTest::newRow("answer sdp absent") << kAbsent << answerSdp << "answer"
                                       << "sdp" << false << "";
    QTest::newRow("answer sdp list") << Json::array() << answerSdp << "answer"
                                     << "sdp" << true << "";
    QTest::newRow("share-state state absent") << kAbsent << shareState << "share-state"
                                              << "state" << false << "";
    // The reason falls back to a fixed text, while most other fields here fall back to an empty
    // one. The default covers a missing reason only: a number still throws, as a later row shows.
    QTest::newRow("share-state reason absent") << kAbsent << shareReason << "share-state"
                                               << "reason" << false << shareDefault;
    QTest::newRow("share-state reason given") << Json("Iptal") << shareReason << "share-state"
                                              << "reason" << false << "Iptal";
    QTest::newRow("share-state reason number") << Json(1) << shareReason << "share-state"
                                               << "reason" << true << "";
    QTest::newRow("record-request id absent") << kAbsent << requestId << "record-request"
                                              << "requestId" << false << "";
    QTest::newRow("record-request id number") << Json(17) << requestId << "record-request"
                                              << "requestId" << true << "";
    // Number 5 neither throws nor shows up in the result, whereas the requestId of the same
    // message throws on number 17. A reader that began to use "by" from the message would fail
    // this row.
    QTest::newRow("record-request by is never read")
        << Json(5) << Reader([](const Json &m) { return lumo::RecordRequestMessage::fromJson(m).by; })
        << "record-request"
        << "by" << false << "";
    QTest::newRow("peer-disconnected role absent") << kAbsent << peerRole << "peer-disconnected"
                                                   << "role" << false << "";
    QTest::newRow("peer-disconnected role") << Json("host") << peerRole << "peer-disconnected"
                                            << "role" << false << "host";
    QTest::newRow("peer-disconnected role object") << Json::object() << peerRole << "peer-disconnected"
                                                   << "role" << true << "";
    QTest::newRow("record-state state absent") << kAbsent << recordState << "record-state"
                                               << "state" << false << "";
    QTest::newRow("record-state state bool") << Json(true) << recordState << "record-state"
                                             << "state" << true << "";
    QTest::newRow("ice candidate absent") << kAbsent << iceCandidate << "ice"
                                          << "candidate" << false << "";
    QTest::newRow("ice candidate number") << Json(1) << iceCandidate << "ice"
                                          << "candidate" << true << "";
    // Parentheses make this kMaxTextBytes copies of 'c'. The limit is inclusive: a text of exactly
    // that length is read back whole, and one byte more throws.
    const std::string longest(lumo::IceMessage::kMaxTextBytes, 'c');
    QTest::newRow("ice candidate at the length limit") << Json(longest) << iceCandidate << "ice"
                                                       << "candidate" << false << QString::fromStdString(longest);
    QTest::newRow("ice candidate over the length limit") << Json(longest + "c") << iceCandidate << "ice"
                                                         << "candidate" << true << "";
    // The long text goes into sdpMid while the reader returns the candidate text, so an over-long
    // mid must reject the whole message. The absent candidate is not what throws, since an earlier
    // row reads it as empty.
    QTest::newRow("ice mid over the length limit")
        << Json(longest + "c")
        << Reader([](const Json &m) { return lumo::IceMessage::fromJson(m).candidate.candidate; }) << "ice"
        << "sdpMid" << true << "";
}

void TestSignalingMessages::textFieldsDefaultWhenAbsentAndRejectOtherTypes()
{
    using Reader = std::function<QString(const Json &)>;
    QFETCH(Json, value);
    QFETCH(Reader, read);
    QFETCH(QString, type);
    QFETCH(QString, key);
    QFETCH(bool, throws);
    QFETCH(QString, expected);

    // The qPrintable buffers live until the end of this statement, which is long enough because
    // message() copies both strings into the Json.
    const Json received = message(qPrintable(type), qPrintable(key), value);
    if (throws) {
        // Only SignalingMessageError, or a type derived from it, passes; an exception from the
        // JSON library itself would fail the row. The return keeps the comparison below from
        // reading the bad message again.
        QVERIFY_THROWS_EXCEPTION(lumo::SignalingMessageError, read(received));
        return;
    }
    QCOMPARE(read(received), expected);
}

// A record-state without "by" is put down to the peer: read by the host it says viewer, and read
// by the viewer it says host. The last check reads "host" on the host side, where the default
// would be viewer, so a given value must win over the default.
void TestSignalingMessages::recordStateDefaultsToTheOtherSide()
{
    using lumo::RecordStateMessage;
    using lumo::SignalingRole;
    const Json noBy = parse(R"({"type":"record-state","state":"started"})");
    QCOMPARE(RecordStateMessage::fromJson(noBy, SignalingRole::host).by, QStringLiteral("viewer"));
    QCOMPARE(RecordStateMessage::fromJson(noBy, SignalingRole::viewer).by, QStringLiteral("host"));

    const Json byHost = parse(R"({"type":"record-state","state":"started","by":"host"})");
    QCOMPARE(RecordStateMessage::fromJson(byHost, SignalingRole::host).by, QStringLiteral("host"));
}

// Two flags are needed because there are three outcomes: sent by the host, sent by the viewer, or
// unknown. A side skips its own candidates, and a candidate of unknown sender is used by both.
void TestSignalingMessages::iceSenderDecidesWhichSideUsesIt_data()
{
    QTest::addColumn<Json>("fromHost");
    QTest::addColumn<bool>("usedByHost");
    QTest::addColumn<bool>("usedByViewer");

    QTest::newRow("true: host's own, viewer's to use") << Json(true) << false << true;
    QTest::newRow("text true same as true") << Json("true") << false << true;
    QTest::newRow("false: viewer's") << Json(false) << true << false;
    QTest::newRow("text false") << Json("false") << true << false;
    // Text is always decisive: "true" means the host and other text means the viewer. Only a
    // missing key or a value that is neither bool nor text leaves the sender unknown, and that is
    // not an error.
    QTest::newRow("any other text is a viewer's") << Json("yes") << true << false;
    QTest::newRow("empty text is a viewer's") << Json("") << true << false;
    QTest::newRow("absent: both use it") << kAbsent << true << true;
    QTest::newRow("null: both use it") << Json(nullptr) << true << true;
    QTest::newRow("number: both use it") << Json(1) << true << true;
    QTest::newRow("object: both use it") << Json::object() << true << true;
}

void TestSignalingMessages::iceSenderDecidesWhichSideUsesIt()
{
    QFETCH(Json, fromHost);
    QFETCH(bool, usedByHost);
    QFETCH(bool, usedByViewer);

    Json ice = message("ice", "fromHost", fromHost);
    ice["candidate"] = "candidate:1 1 udp 1 127.0.0.1 5000 typ host";
    const auto read = lumo::IceMessage::fromJson(ice);
    QCOMPARE(read.isUsedByHost(), usedByHost);
    QCOMPARE(read.isUsedByViewer(), usedByViewer);

    // Without candidate text neither side has anything to add.
    ice["candidate"] = "";
    // The row's fromHost value is still in the message, so the empty text must override even the
    // rows where both sides would use the candidate.
    const auto empty = lumo::IceMessage::fromJson(ice);
    QVERIFY(!empty.isUsedByHost());
    QVERIFY(!empty.isUsedByViewer());
}

// Numbers are brought into the range 0 to kMaxSdpMLineIndex instead of being rejected. Null and
// absent give no index at all, which must stay distinct from index 0.
void TestSignalingMessages::iceLineIndexIsClampedBeforeConversion_data()
{
    QTest::addColumn<Json>("value");
    QTest::addColumn<std::optional<int>>("expected");

    const int max = lumo::IceMessage::kMaxSdpMLineIndex;
    QTest::newRow("zero") << Json(0) << std::optional<int>(0);
    QTest::newRow("small") << Json(3) << std::optional<int>(3);
    QTest::newRow("null") << Json(nullptr) << std::optional<int>();
    QTest::newRow("absent") << kAbsent << std::optional<int>();
    // Converting a double that does not fit into an int is undefined behaviour in C++, so the
    // limit has to be applied while the value is still a double. 1e300 must give the maximum and
    // -1e300 must give 0.
    QTest::newRow("1e300") << Json(1e300) << std::optional<int>(max);
    QTest::newRow("-1e300") << Json(-1e300) << std::optional<int>(0);
    // Taken as a signed 64-bit number this value would be -1 and end up as 0. Expecting the
    // maximum makes the reader treat unsigned numbers as unsigned.
    QTest::newRow("largest unsigned 64-bit")
        << Json(std::numeric_limits<std::uint64_t>::max()) << std::optional<int>(max);
    QTest::newRow("smallest signed 64-bit") << Json(std::numeric_limits<std::int64_t>::min()) << std::optional<int>(0);
    // This is one more than the largest 32-bit int, the first whole number that a plain conversion
    // could not hold.
    QTest::newRow("just past int") << Json(2147483648.0) << std::optional<int>(max);
    QTest::newRow("negative") << Json(-1) << std::optional<int>(0);
    QTest::newRow("fraction truncates") << Json(2.7) << std::optional<int>(2);
}

// Puts each value through two paths, a standalone ice message and a snapshot entry, and expects
// the same index from both.
void TestSignalingMessages::iceLineIndexIsClampedBeforeConversion()
{
    QFETCH(Json, value);
    QFETCH(std::optional<int>, expected);

    Json ice = message("ice", "sdpMLineIndex", value);
    ice["candidate"] = "c";
    QCOMPARE(lumo::IceMessage::fromJson(ice).candidate.sdpMLineIndex, expected);

    // The same field inside a snapshot entry is read the same way.
    Json entry = Json{{"candidate", "c"}};
    if (!value.is_discarded()) {
        entry["sdpMLineIndex"] = value;
    }
    // The inner braces around entry make a list with one element, as hostIce requires a list; an
    // object in its place would read as no candidates.
    const auto snapshot = lumo::SnapshotMessage::fromJson(Json{{"type", "snapshot"}, {"hostIce", {entry}}});
    // QCOMPARE returns from the test on a mismatch, so front() below is not reached with an empty
    // list.
    QCOMPARE(snapshot.hostIce.size(), std::size_t(1));
    QCOMPARE(snapshot.hostIce.front().sdpMLineIndex, expected);
}

// An ice message is strict about types: mid 0 throws although 0 is a valid index, and the index
// "0" throws because it is text. Compare the index table above, where a number out of range is
// corrected rather than refused.
void TestSignalingMessages::iceMidMustBeTextOrNull()
{
    const auto withMid = [](const Json &mid) {
        Json ice = message("ice", "sdpMid", mid);
        ice["candidate"] = "c";
        return ice;
    };
    QCOMPARE(lumo::IceMessage::fromJson(withMid(Json("video0"))).candidate.sdpMid, std::optional<QString>("video0"));
    QCOMPARE(lumo::IceMessage::fromJson(withMid(Json(nullptr))).candidate.sdpMid, std::optional<QString>());
    QVERIFY_THROWS_EXCEPTION(lumo::SignalingMessageError, lumo::IceMessage::fromJson(withMid(Json(0))));
    QVERIFY_THROWS_EXCEPTION(lumo::SignalingMessageError,
                             lumo::IceMessage::fromJson(parse(R"({"type":"ice","sdpMLineIndex":"0"})")));
}

// The snapshot reader does not throw on bad entries. An element that is not an object is skipped,
// while an object with a bad field ends the list: what came before it is kept and what follows is
// dropped, even if it is good.
void TestSignalingMessages::snapshotKeepsCandidatesUpToFirstBadEntry_data()
{
    QTest::addColumn<Json>("hostIce");
    QTest::addColumn<QStringList>("candidates");

    QTest::newRow("absent") << kAbsent << QStringList{};
    QTest::newRow("object instead of list") << parse(R"({"candidate":"a"})") << QStringList{};
    QTest::newRow("text instead of list") << Json("a") << QStringList{};
    QTest::newRow("all good") << parse(R"([{"candidate":"a","sdpMid":"0","sdpMLineIndex":0},{"candidate":"b"}])")
                              << QStringList{"a", "b"};
    // Of the six elements the first four are not objects and are passed over, so reading goes on
    // and still finds a and b.
    QTest::newRow("non-objects are skipped")
        << parse(R"([1,"x",null,[],{"candidate":"a"},{"candidate":"b"}])") << QStringList{"a", "b"};
    QTest::newRow("candidate number ends the list")
        << parse(R"([{"candidate":"a"},{"candidate":5},{"candidate":"c"}])") << QStringList{"a"};
    // An entry must have its candidate text, unlike a standalone ice message, where a missing
    // candidate reads as empty.
    QTest::newRow("missing candidate ends the list")
        << parse(R"([{"candidate":"a"},{"sdpMid":"0"},{"candidate":"c"}])") << QStringList{"a"};
    QTest::newRow("null candidate ends the list")
        << parse(R"([{"candidate":null},{"candidate":"c"}])") << QStringList{};
    QTest::newRow("mistyped mid ends the list")
        << parse(R"([{"candidate":"a"},{"candidate":"b","sdpMid":1},{"candidate":"c"}])") << QStringList{"a"};
    QTest::newRow("mistyped index ends the list")
        << parse(R"([{"candidate":"a","sdpMLineIndex":"1"},{"candidate":"c"}])") << QStringList{};
    // The length is a plain 1025 and does not follow kMaxTextBytes as the ice rows do, so this row
    // needs changing if the limit is raised to 1025 or beyond.
    QTest::newRow("over-long candidate ends the list")
        << Json::array(
               {Json{{"candidate", "a"}}, Json{{"candidate", std::string(1025, 'b')}}, Json{{"candidate", "c"}}})
        << QStringList{"a"};
    // Empty text is valid text, so the entry stays and reading continues. Only a missing, null,
    // mistyped or over-long candidate ends the list.
    QTest::newRow("empty candidate text is kept")
        << parse(R"([{"candidate":""},{"candidate":"b"}])") << QStringList{"", "b"};
}

void TestSignalingMessages::snapshotKeepsCandidatesUpToFirstBadEntry()
{
    QFETCH(Json, hostIce);
    QFETCH(QStringList, candidates);

    Json snapshot = message("snapshot", "hostIce", hostIce);
    snapshot["offer"] = "v=0";
    const auto read = lumo::SnapshotMessage::fromJson(snapshot);
    QStringList texts;
    // Collects the texts in list order, so the comparison checks order as well as content. Mid and
    // index are not compared here.
    for (const PendingIceCandidate &entry : read.hostIce) {
        texts.append(entry.candidate);
    }
    QCOMPARE(texts, candidates);
    // A bad candidate list never costs the offer.
    QCOMPARE(read.offer, QStringLiteral("v=0"));
}

// A mistyped offer in a snapshot just means there is no offer, whereas a number as sdp in an offer
// message throws. Empty text also counts as no offer.
void TestSignalingMessages::snapshotOfferIsIgnoredUnlessText_data()
{
    QTest::addColumn<Json>("offer");
    QTest::addColumn<bool>("hasOffer");

    QTest::newRow("text") << Json("v=0") << true;
    QTest::newRow("empty text") << Json("") << false;
    QTest::newRow("absent") << kAbsent << false;
    QTest::newRow("number") << Json(1) << false;
    QTest::newRow("object") << parse(R"({"sdp":"v=0"})") << false;
}

void TestSignalingMessages::snapshotOfferIsIgnoredUnlessText()
{
    QFETCH(Json, offer);
    QFETCH(bool, hasOffer);
    QCOMPARE(lumo::SnapshotMessage::fromJson(message("snapshot", "offer", offer)).hasOffer(), hasOffer);
}

// The key is candidate text, mid and index joined by '|', with the word null for a missing part.
// Candidate "candidate:1" with no mid and index 1 gives candidate:1|null|1.
void TestSignalingMessages::candidateKeyWritesAbsentPartsAsNull_data()
{
    QTest::addColumn<PendingIceCandidate>("ice");
    QTest::addColumn<QString>("key");

    QTest::newRow("all parts") << candidate("candidate:1", QStringLiteral("0"), 0) << "candidate:1|0|0";
    QTest::newRow("no mid") << candidate("candidate:1", std::nullopt, 1) << "candidate:1|null|1";
    QTest::newRow("no index") << candidate("candidate:1", QStringLiteral("video"), std::nullopt)
                              << "candidate:1|video|null";
    QTest::newRow("neither") << candidate("candidate:1", std::nullopt, std::nullopt) << "candidate:1|null|null";
    // The mid is present but empty here, so its place stays empty: c||0. Without a mid the key
    // would be c|null|0, and the two must not be equal.
    QTest::newRow("empty mid differs from no mid") << candidate("c", QString(""), 0) << "c||0";
    QTest::newRow("large index in decimal") << candidate("c", QStringLiteral("0"), 65535) << "c|0|65535";
}

void TestSignalingMessages::candidateKeyWritesAbsentPartsAsNull()
{
    QFETCH(PendingIceCandidate, ice);
    QFETCH(QString, key);
    QCOMPARE(lumo::iceCandidateKey(ice), key);
}

// Runs the tests under QCoreApplication, so no display is needed. The .moc include after it is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSignalingMessages)
#include "tst_signaling_messages.moc"
