/*
 * Drives a session recorder from both ends of its consent exchange and checks what it sends, what
 * it tells the user and what it writes to disk. A button press sends a request, the peer's
 * decision starts the recording or ends the wait, and a second press or the end of the session
 * finishes the file. The fixture stands in for the session: its hooks collect outgoing messages,
 * supply a reason not to record and hand out the video tee. Tests that need a picture run a real
 * GStreamer pipeline, so their recordings are genuine files.
 */
#include "remote/channels/session_recorder.h"

#include "remote/session/rtc/gst_handles.h"
#include "support/await.h"
#include "support/media_probe.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

#include <csignal>

using namespace lumo;
using lumo::test::await;
using lumo::test::probeMedia;
using Side = SessionRecorder::Side;

// Needed so that Side can be a column of the test tables, whose values are stored as QVariant.
Q_DECLARE_METATYPE(SessionRecorder::Side)

namespace {

// Answers each consent question with the next scripted answer (refusing when none is left).
class ScriptedConsent final : public RecordConsentPrompt {
public:
    // The coroutine never suspends, so the answer is there at once, as if the user had closed the
    // dialog immediately.
    QCoro::Task<bool> askRecordConsent() override
    {
        ++asked;
        co_return answers.isEmpty() ? false : answers.takeFirst();
    }
    QList<bool> answers;
    int asked = 0;
};

// One recorder with everything it says and sends written down, and (on request) a live tee.
struct Fixture {
    // The hooks capture the address of this object, so a fixture has to stay where it was built.
    // Without a picture the tee remains null, which is how the recorder learns that there is
    // nothing to record.
    explicit Fixture(Side side, bool withPicture = false)
    {
        SessionRecorderHooks hooks;
        hooks.sendSignal = [this](const Json &message) { sent.append(message); };
        // Read at the moment of asking, so a test can still set the refusal after the fixture has
        // been built.
        hooks.refusal = [this] { return refusal; };
        hooks.recordingTee = [this] { return tee.get(); };
        recorder = std::make_unique<SessionRecorder>(side, std::move(hooks));
        recorder->setPrompt(&consent);
        // This folder does not exist yet. The recorder has to create it before it can write a
        // file.
        recorder->setFolder(dir.filePath(QStringLiteral("Videos/Lumo")));
        QObject::connect(
            recorder.get(), &SessionRecorder::notice, recorder.get(),
            [this](NoticeKind kind, const QString &text) { notices.append(kindName(kind) + u':' + text); });
        if (withPicture) {
            // GStreamer must be initialised before any other of its calls, including the parsing
            // of the pipeline text.
            rtc::ensureGstInitialised();
            // gst_parse_launch returns a floating reference, and sinking it makes the pointer its
            // real owner. The live source delivers frames at the pace of the clock, and the
            // fakesink keeps them flowing while no recording branch is attached.
            pipeline.reset(GST_ELEMENT(gst_object_ref_sink(
                gst_parse_launch("videotestsrc is-live=true ! video/x-raw,width=320,height=240,framerate=30/1 "
                                 "! tee name=rec allow-not-linked=true ! fakesink sync=false",
                                 nullptr))));
            // This call returns a reference of its own, which the tee pointer then owns beside the
            // pipeline.
            tee.reset(gst_bin_get_by_name(GST_BIN(pipeline.get()), "rec"));
            gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
        }
    }
    ~Fixture()
    {
        // The recorder must go first, while the tee and the pipeline it may be attached to still
        // exist. The explicit reset also matters for the lists: they are declared after the
        // recorder, so by default they would be destroyed before it, although its hooks write to
        // them.
        recorder.reset();
        if (pipeline) {
            // GStreamer requires an element to be in the NULL state before its last reference is
            // dropped.
            gst_element_set_state(pipeline.get(), GST_STATE_NULL);
        }
    }

    static QString kindName(NoticeKind kind)
    {
        switch (kind) {
        case NoticeKind::success:
            return QStringLiteral("success");
        case NoticeKind::error:
            return QStringLiteral("error");
        case NoticeKind::warning:
            return QStringLiteral("warning");
        case NoticeKind::info:
            return QStringLiteral("info");
        }
        return {};
    }
    // "type" plus the field that tells the messages apart.
    QStringList sentSummary() const
    {
        // A started recording reads "record-state started" and an approval "record-decision yes",
        // so a row can compare a whole exchange as plain text.
        QStringList lines;
        for (const Json &message : sent) {
            QString line = QString::fromStdString(message.value("type", std::string()));
            if (message.contains("state")) {
                line += u' ' + QString::fromStdString(message["state"].get<std::string>());
            }
            if (message.contains("approved")) {
                line += message["approved"].get<bool>() ? QStringLiteral(" yes") : QStringLiteral(" no");
            }
            lines.append(line);
        }
        return lines;
    }
    // Empty when no request is pending.
    QString pendingId() const { return recorder->pendingRequestId().value_or(QString()); }

    QTemporaryDir dir;
    std::optional<QString> refusal;
    rtc::GstPtr<GstElement> pipeline;
    rtc::GstPtr<GstElement> tee;
    ScriptedConsent consent;
    std::unique_ptr<SessionRecorder> recorder;
    QList<Json> sent;
    QStringList notices;
};

// Asking the JSON library for a string when the value is something else throws. The marker turns
// that into a readable mismatch in the comparison.
QString text(const Json &value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QStringLiteral("<not text>");
}

// The id of a request is made while the test runs, so the tables write {id} and it is filled in
// here. The text is taken by value because the replacement changes it.
Json parsed(QByteArray text, const QString &pendingId)
{
    text.replace("{id}", pendingId.toUtf8());
    return Json::parse(text.toStdString());
}

} // namespace

class TestSessionRecorder final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void askingSide_data();
    void askingSide();
    void requestAskedAgainOnce();
    void answeringSide_data();
    void answeringSide();
    void peerStateOnViewer_data();
    void peerStateOnViewer();
    void uniquePath_data();
    void uniquePath();
    void recordsAndStopsToAFinishedFile_data();
    void recordsAndStopsToAFinishedFile();
    void branchErrorStopsTheRecording();
};

void TestSessionRecorder::askingSide_data()
{
    QTest::addColumn<Side>("side");
    QTest::addColumn<QString>("refusal"); // empty: the session can record
    QTest::addColumn<QByteArray>("decision"); // empty: none arrives; {id} is the pending id
    QTest::addColumn<bool>("withPicture");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QStringList>("notices");
    QTest::addColumn<bool>("recording");
    QTest::addColumn<bool>("awaiting");

    const QString waiting = QStringLiteral("info:Kayit izni bekleniyor...");
    // With a reason not to record, the press ends in a warning. The peer is not asked, so no
    // dialog opens there for a recording that could not start.
    QTest::newRow("viewer without picture: warning, nothing sent")
        << Side::viewer << QStringLiteral("Kayit icin aktif baglanti gerekli.") << QByteArray() << false
        << QStringList{} << QStringList{QStringLiteral("warning:Kayit icin aktif baglanti gerekli.")} << false << false;
    // No decision arrives in this row, so the recorder stays in the waiting state with one request
    // sent.
    QTest::newRow("request waits for its decision")
        << Side::host << QString() << QByteArray() << false << QStringList{QStringLiteral("record-request")}
        << QStringList{waiting} << false << true;
    // The id "1" is not that of the pending request, so even an approval changes nothing and the
    // wait goes on. Otherwise a late answer to an earlier request could start a new recording.
    QTest::newRow("decision for another request ignored")
        << Side::viewer << QString() << QByteArray(R"({"type":"record-decision","requestId":"1","approved":true})")
        << true << QStringList{QStringLiteral("record-request")} << QStringList{waiting} << false << true;
    QTest::newRow("decision without id ignored")
        << Side::viewer << QString() << QByteArray(R"({"type":"record-decision","approved":true})") << true
        << QStringList{QStringLiteral("record-request")} << QStringList{waiting} << false << true;
    QTest::newRow("refusal shows its reason")
        << Side::viewer << QString()
        << QByteArray(
               R"({"type":"record-decision","requestId":"{id}","approved":false,"reason":"Host kayit izni vermedi."})")
        << true << QStringList{QStringLiteral("record-request")}
        << QStringList{waiting, QStringLiteral("warning:Host kayit izni vermedi.")} << false << false;
    // Only the JSON value true approves. Since no reason came with it, the user sees the general
    // text instead.
    QTest::newRow("text true is a refusal without reason")
        << Side::host << QString() << QByteArray(R"({"type":"record-decision","requestId":"{id}","approved":"true"})")
        << true << QStringList{QStringLiteral("record-request")}
        << QStringList{waiting, QStringLiteral("warning:Karsi taraf kaydi reddetti.")} << false << false;
    // A broken field turns the whole decision into a refusal with the general text. The wait ends,
    // so the user is not left with a request that has in fact been answered.
    QTest::newRow("reason that is not text is a refusal")
        << Side::viewer << QString()
        << QByteArray(R"({"type":"record-decision","requestId":"{id}","approved":false,"reason":{"text":"x"}})") << true
        << QStringList{QStringLiteral("record-request")}
        << QStringList{waiting, QStringLiteral("warning:Karsi taraf kaydi reddetti.")} << false << false;
    // An id of the wrong type cannot be matched, so the message counts as an answer to the pending
    // request, and it refuses although "approved" is true. A missing id, as in the row further up,
    // is ignored instead.
    QTest::newRow("request id that is not text is a refusal")
        << Side::host << QString() << QByteArray(R"({"type":"record-decision","requestId":17,"approved":true})") << true
        << QStringList{QStringLiteral("record-request")}
        << QStringList{waiting, QStringLiteral("warning:Karsi taraf kaydi reddetti.")} << false << false;
    // The id is readable here and belongs to another request, so it decides before the broken
    // reason is looked at. The pending request keeps waiting.
    QTest::newRow("unreadable decision for another request ignored")
        << Side::viewer << QString()
        << QByteArray(R"({"type":"record-decision","requestId":"1","approved":false,"reason":7})") << true
        << QStringList{QStringLiteral("record-request")} << QStringList{waiting} << false << true;
    // Consent alone is not enough: the tee is asked for only now and is null. The wait ends with
    // an error, and no "started" message goes to the peer.
    QTest::newRow("viewer approved without a picture")
        << Side::viewer << QString() << QByteArray(R"({"type":"record-decision","requestId":"{id}","approved":true})")
        << false << QStringList{QStringLiteral("record-request")}
        << QStringList{waiting, QStringLiteral("error:Kayit baslatilamadi: Kaydedilecek uzak goruntu akisi yok.")}
        << false << false;
    QTest::newRow("host approved without a picture")
        << Side::host << QString() << QByteArray(R"({"type":"record-decision","requestId":"{id}","approved":true})")
        << false << QStringList{QStringLiteral("record-request")}
        << QStringList{waiting, QStringLiteral("error:Kayit baslatilamadi: Kaydedilecek goruntu akisi yok.")} << false
        << false;
    // The peer learns of the start through a message of its own, sent after the request and only
    // when the recording runs.
    QTest::newRow("approved: records and says so")
        << Side::host << QString() << QByteArray(R"({"type":"record-decision","requestId":"{id}","approved":true})")
        << true << QStringList{QStringLiteral("record-request"), QStringLiteral("record-state started")}
        << QStringList{waiting, QStringLiteral("success:Kayit basladi.")} << true << false;
}

void TestSessionRecorder::askingSide()
{
    QFETCH(Side, side);
    QFETCH(QString, refusal);
    QFETCH(QByteArray, decision);
    QFETCH(bool, withPicture);
    Fixture f(side, withPicture);
    if (!refusal.isEmpty()) {
        f.refusal = refusal;
    }
    await(f.recorder->toggle());
    // A second press while the request waits changes nothing.
    if (f.recorder->awaitingConsent()) {
        // The comparison of the sent messages below would show a second request if this press had
        // sent one.
        await(f.recorder->toggle());
    }
    if (!decision.isEmpty()) {
        // True means that the message belongs to the recorder. It is returned for ignored and
        // malformed decisions too, so the result says nothing about consent.
        QVERIFY(f.recorder->handleSignal(parsed(decision, f.pendingId())));
        // Lets work that the decision left in the event loop run before the results are read.
        QCoreApplication::processEvents();
    }
    QFETCH(QStringList, sent);
    QFETCH(QStringList, notices);
    QFETCH(bool, recording);
    QFETCH(bool, awaiting);
    QCOMPARE(f.sentSummary(), sent);
    QCOMPARE(f.notices, notices);
    QCOMPARE(f.recorder->recording(), recording);
    QCOMPARE(f.recorder->awaitingConsent(), awaiting);
    // Where anything was sent, the first message is the request. It names the asking side and
    // carries the sentence that the peer can show.
    if (!f.sent.isEmpty()) {
        const Json &request = f.sent.first();
        QCOMPARE(text(request["by"]), QString::fromUtf8(side == Side::host ? "host" : "viewer"));
        QCOMPARE(text(request["message"]),
                 QString::fromUtf8(side == Side::host ? "Host tarafi kayit baslatmak istiyor."
                                                      : "Viewer tarafi kayit baslatmak istiyor."));
    }
    if (recording) {
        QCOMPARE(text(f.sent.last()["by"]), QString::fromUtf8(side == Side::host ? "host" : "viewer"));
        // Ends the recording in an orderly way before the fixture takes the pipeline down.
        await(f.recorder->teardown(false));
    }
}

void TestSessionRecorder::requestAskedAgainOnce()
{
    Fixture f(Side::viewer);
    // Has to be set before the press that starts the wait. 20 ms keeps the test short.
    f.recorder->setRepeatDelay(std::chrono::milliseconds(20));
    await(f.recorder->toggle());
    // Runs the event loop until the second message is there, so the timer of the repeat can fire.
    QTRY_COMPARE(f.sent.size(), 2);
    // Far beyond the repeat delay: there is no third request and no time-out.
    QTest::qWait(300);
    QCOMPARE(f.sent.size(), 2);
    // The repeat keeps the id of the first request. The answering side can then tell that it is
    // the same question, and a decision on either message matches the pending request.
    QCOMPARE(text(f.sent[1]["requestId"]), text(f.sent[0]["requestId"]));
    QCOMPARE(text(f.sent[1]["message"]), QString::fromUtf8("Kayit izni tekrar istendi."));
    QVERIFY(f.recorder->awaitingConsent());
    // The session ends: the repeat of a later request would otherwise reach the next viewer.
    await(f.recorder->teardown(true));
    QVERIFY(!f.recorder->awaitingConsent());
    // Dropping the request is silent: the peer gets no extra message when the session ends.
    QCOMPARE(f.sent.size(), 2);
}

void TestSessionRecorder::answeringSide_data()
{
    QTest::addColumn<Side>("side");
    QTest::addColumn<QList<QByteArray>>("requests");
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<int>("dialogs");
    QTest::addColumn<QStringList>("decisions"); // requestId:yes|no:reason
    QTest::addColumn<QStringList>("notices");

    // The first two messages share the id 100 and differ only in their other fields, while the
    // third is a new request.
    const QByteArray first = R"({"type":"record-request","requestId":"100","by":"viewer"})";
    const QByteArray again = R"({"type":"record-request","requestId":"100","message":"Kayit izni tekrar istendi."})";
    const QByteArray second = R"({"type":"record-request","requestId":"200"})";
    // An approval carries a JSON null as its reason, which the test writes out as "null".
    QTest::newRow("host approves") << Side::host << QList<QByteArray>{first} << QList<bool>{true} << 1
                                   << QStringList{QStringLiteral("100:yes:null")}
                                   << QStringList{QStringLiteral("success:Kayit talebi onaylandi.")};
    // The reason travels with the refusal and is the text that the asking side shows. The refusing
    // side gets no notice, since its user has just made the choice.
    QTest::newRow("host refuses with its reason")
        << Side::host << QList<QByteArray>{first} << QList<bool>{false} << 1
        << QStringList{QStringLiteral("100:no:Host kayit izni vermedi.")} << QStringList{};
    QTest::newRow("viewer refuses with its reason")
        << Side::viewer << QList<QByteArray>{first} << QList<bool>{false} << 1
        << QStringList{QStringLiteral("100:no:Viewer kayit izni vermedi.")} << QStringList{};
    // Two answers are prepared but only one may be used up. Going by the id instead of the whole
    // text matters here, because the repeat has a different message.
    QTest::newRow("repeat of the same request opens no second dialog")
        << Side::host << QList<QByteArray>{first, again} << QList<bool>{true, true} << 1
        << QStringList{QStringLiteral("100:yes:null")}
        << QStringList{QStringLiteral("success:Kayit talebi onaylandi.")};
    // Answers are taken in order, so request 100 is refused and request 200 approved. Each
    // decision has to carry the id it belongs to, or the asking side would ignore it or apply it
    // to the wrong request.
    QTest::newRow("two requests, two dialogs, each answered with its id")
        << Side::viewer << QList<QByteArray>{first, second} << QList<bool>{false, true} << 2
        << QStringList{QStringLiteral("100:no:Viewer kayit izni vermedi."), QStringLiteral("200:yes:null")}
        << QStringList{QStringLiteral("success:Kayit talebi onaylandi.")};
    // Without an id no decision could be matched by the peer, so the user is not even asked. The
    // prepared approval stays unused.
    QTest::newRow("request without id ignored") << Side::host << QList<QByteArray>{R"({"type":"record-request"})"}
                                                << QList<bool>{true} << 0 << QStringList{} << QStringList{};
    // A number as id drops the request without a reply, whereas the asking side takes a decision
    // with such an id as a refusal.
    QTest::newRow("request with a number for id dropped")
        << Side::host << QList<QByteArray>{R"({"type":"record-request","requestId":7})"} << QList<bool>{true} << 0
        << QStringList{} << QStringList{};
}

void TestSessionRecorder::answeringSide()
{
    QFETCH(Side, side);
    QFETCH(QList<QByteArray>, requests);
    QFETCH(QList<bool>, answers);
    QFETCH(int, dialogs);
    QFETCH(QStringList, decisions);
    QFETCH(QStringList, notices);
    Fixture f(side);
    f.consent.answers = answers;
    for (const QByteArray &request : requests) {
        // The requests are handed over back to back, with no turn of the event loop in between.
        // Dropped ones are still reported as handled.
        QVERIFY(f.recorder->handleSignal(Json::parse(request.toStdString())));
    }
    QCoreApplication::processEvents();
    QCOMPARE(f.consent.asked, dialogs);
    QStringList got;
    for (const Json &message : f.sent) {
        // The answering side may send nothing but decisions here, and each must name the side that
        // answered and not the one that asked.
        QCOMPARE(text(message["type"]), QString::fromUtf8("record-decision"));
        QCOMPARE(text(message["by"]), QString::fromUtf8(side == Side::host ? "host" : "viewer"));
        // Builds lines such as "100:yes:null", so the id, the answer and the reason are checked
        // together and in order.
        got.append(QStringLiteral("%1:%2:%3")
                       .arg(QString::fromStdString(message["requestId"].get<std::string>()),
                            message["approved"].get<bool>() ? QStringLiteral("yes") : QStringLiteral("no"),
                            message["reason"].is_null()
                                ? QStringLiteral("null")
                                : QString::fromStdString(message["reason"].get<std::string>())));
    }
    QCOMPARE(got, decisions);
    QCOMPARE(f.notices, notices);
    // The answering side records nothing itself.
    QVERIFY(!f.recorder->recording());
}

void TestSessionRecorder::peerStateOnViewer_data()
{
    QTest::addColumn<QList<QByteArray>>("states");
    QTest::addColumn<QStringList>("notices");
    QTest::newRow("host starts and stops")
        << QList<QByteArray>{R"({"type":"record-state","state":"started","by":"host"})",
                             R"({"type":"record-state","state":"stopped","by":"host"})"}
        << QStringList{QStringLiteral("info:host tarafi kaydi baslatti."),
                       QStringLiteral("info:host tarafi kaydi durdurdu.")};
    // Without a "by" field the notice names the host.
    QTest::newRow("absent by names the host") << QList<QByteArray>{R"({"type":"record-state","state":"started"})"}
                                              << QStringList{QStringLiteral("info:host tarafi kaydi baslatti.")};
    // The notice belongs to the change of state and not to the message, so the same state sent
    // twice is shown once.
    QTest::newRow("a repeated state shows once") << QList<QByteArray>{R"({"type":"record-state","state":"started"})",
                                                                      R"({"type":"record-state","state":"started"})"}
                                                 << QStringList{QStringLiteral("info:host tarafi kaydi baslatti.")};
    // An unknown or missing state is accepted as a message but leads to no notice.
    QTest::newRow("other states show nothing")
        << QList<QByteArray>{R"({"type":"record-state","state":"paused"})", R"({"type":"record-state"})"}
        << QStringList{};
}

void TestSessionRecorder::peerStateOnViewer()
{
    QFETCH(QList<QByteArray>, states);
    QFETCH(QStringList, notices);
    Fixture f(Side::viewer);
    for (const QByteArray &state : states) {
        // Handled even when nothing is shown, so the result cannot tell a new state from a
        // repeated one.
        QVERIFY(f.recorder->handleSignal(Json::parse(state.toStdString())));
    }
    QCOMPARE(f.notices, notices);
    // Only the banner changes: nothing is recorded or sent.
    QVERIFY(!f.recorder->recording());
    QVERIFY(f.sent.isEmpty());
}

// The number goes between the base name and ".webm" and counts up from 1 until a name is free, so
// an earlier recording is not overwritten.
void TestSessionRecorder::uniquePath_data()
{
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("expected");
    QTest::newRow("free name") << QStringList{} << QStringLiteral("lumo-host-record-5.webm");
    QTest::newRow("taken once") << QStringList{QStringLiteral("lumo-host-record-5.webm")}
                                << QStringLiteral("lumo-host-record-5 (1).webm");
    QTest::newRow("taken twice") << QStringList{QStringLiteral("lumo-host-record-5.webm"),
                                                QStringLiteral("lumo-host-record-5 (1).webm")}
                                 << QStringLiteral("lumo-host-record-5 (2).webm");
}

void TestSessionRecorder::uniquePath()
{
    QFETCH(QStringList, existing);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    for (const QString &name : existing) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // The base name is passed without its extension, which the function adds. It is static, so no
    // recorder or picture is needed.
    QCOMPARE(SessionRecorder::uniquePath(dir.path(), QStringLiteral("lumo-host-record-5")), dir.filePath(expected));
}

void TestSessionRecorder::recordsAndStopsToAFinishedFile_data()
{
    QTest::addColumn<Side>("side");
    QTest::addColumn<bool>("byTeardown");
    // The button and the end of the session take different ways to stop, but both have to leave a
    // playable file.
    QTest::newRow("host stops with the button") << Side::host << false;
    QTest::newRow("viewer stops with the button") << Side::viewer << false;
    QTest::newRow("host session ends while recording") << Side::host << true;
}

void TestSessionRecorder::recordsAndStopsToAFinishedFile()
{
    QFETCH(Side, side);
    QFETCH(bool, byTeardown);
    // A real picture is needed, since the finished file is examined at the end.
    Fixture f(side, true);
    await(f.recorder->toggle());
    f.recorder->handleSignal(parsed(R"({"type":"record-decision","requestId":"{id}","approved":true})", f.pendingId()));
    // The start may take a few turns of the event loop after the approval, so the state is polled.
    QTRY_VERIFY(f.recorder->recording());
    // Kept now, while the recording runs, because the file is examined after the stop.
    const QString path = f.recorder->filePath();
    // Under the Videos folder, created when missing, never the working directory.
    QVERIFY2(path.startsWith(f.dir.filePath(QStringLiteral("Videos/Lumo/"))), qPrintable(path));
    QVERIFY(QFileInfo(path).fileName().startsWith(side == Side::host ? QStringLiteral("lumo-host-record-")
                                                                     : QStringLiteral("lumo-viewer-record-")));
    // At 30 frames per second this gives the file about 36 frames.
    QTest::qWait(1200);
    // The messages and notices of the start are cleared, so the checks below see only what the
    // stop produces.
    f.notices.clear();
    f.sent.clear();
    // When the session ends, the user gets no notice, but the peer is still told that the
    // recording stopped. A press of the button does both.
    if (byTeardown) {
        await(f.recorder->teardown(true));
        QCOMPARE(f.notices, QStringList{});
    } else {
        // While recording, a press stops at once and needs no consent, so no new request appears
        // among the sent messages.
        await(f.recorder->toggle());
        QCOMPARE(f.notices, QStringList{QStringLiteral("info:Kayit durduruldu.")});
    }
    QCOMPARE(f.sentSummary(), QStringList{QStringLiteral("record-state stopped")});
    QVERIFY(!f.recorder->recording());
    // The file is finished when the stop returns.
    const auto probe = probeMedia(path);
    // A WebM file can state its length only after the muxer has filled it in at the end. A
    // duration therefore shows that the file was closed properly and not just cut off.
    QVERIFY2(probe.hasVp8Video && probe.duration.has_value(), qPrintable(probe.output));
}

// By default the system kills a process that writes past its file size limit. With the signal
// ignored, the write fails with an error instead, which the recording branch can report like any
// other write failure.
void TestSessionRecorder::branchErrorStopsTheRecording()
{
    // Files may not grow past 32 KiB in this process: the branch fails as on a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    // The old limits are kept so that they can be put back, since they apply to the whole test
    // process.
    getrlimit(RLIMIT_FSIZE, &previous);
    Fixture f(Side::viewer, true);
    await(f.recorder->toggle());
    f.recorder->handleSignal(parsed(R"({"type":"record-decision","requestId":"{id}","approved":true})", f.pendingId()));
    QTRY_VERIFY(f.recorder->recording());
    rlimit small = previous;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again without special rights.
    small.rlim_cur = 32 * 1024;
    // Set once the recording runs, so the failure strikes in the middle of a recording and not at
    // its start.
    setrlimit(RLIMIT_FSIZE, &small);
    f.notices.clear();
    f.sent.clear();
    // The error comes only when the encoded video has grown past the limit, so this waits longer
    // than the default 5 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!f.recorder->recording(), 15000);
    // Restored before the comparisons, because a failing one leaves the function at once.
    setrlimit(RLIMIT_FSIZE, &previous);
    // Exactly one notice: the error replaces the usual message about a stopped recording and does
    // not come on top of it.
    QCOMPARE(f.notices.size(), 1);
    QVERIFY2(f.notices.first().startsWith(QStringLiteral("error:Kayit hatasi: ")), qPrintable(f.notices.first()));
    // The peer hears of the stop just as it does after a button press, so it does not go on
    // believing that it is being recorded.
    QCOMPARE(f.sentSummary(), QStringList{QStringLiteral("record-state stopped")});
    // The next press asks again instead of stopping a recording that is gone.
    await(f.recorder->toggle());
    QVERIFY(f.recorder->awaitingConsent());
}

// Runs with a QCoreApplication and no window system. The event loop it provides is what the timers
// and polling waits above depend on.
QTEST_GUILESS_MAIN(TestSessionRecorder)
#include "tst_session_recorder.moc"
