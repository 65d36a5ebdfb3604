/*
 * Tests which local clipboard texts leave as frames and which peer frames are written to the
 * clipboard. One table maps mode names to directions for host and viewer. The other holds scripts
 * of steps that exchanges() replays on a fresh ClipboardExchange per row; the exchange remembers
 * the last text sent and received, so the order of steps inside a row matters. Two further tests
 * look at that memory directly, after a refused text and after a failed send.
 */
#include "core/json.h"
#include "remote/channels/clipboard_exchange.h"

#include <QTest>

#include <optional>

using namespace lumo;

namespace {

// One thing that happens to one side, and what must come of it.
struct Step {
    // The kind decides which call a step makes: copy goes to outgoing(), peerFrame to incoming().
    enum class Kind { copy, peerFrame };
    Kind kind = Kind::copy;
    // copy: what the local clipboard holds; peerFrame: the frame as it arrives.
    QByteArray input;
    // copy: the text of the frame that goes out; peerFrame: the text written into the clipboard.
    std::optional<QString> expected;
};
using Steps = QList<Step>;

// Leaving out the second argument states that nothing may be sent. The text is kept as UTF-8 so
// that both kinds share one input field, and exchanges() turns it back into a QString.
Step copy(const QString &text, std::optional<QString> sends = std::nullopt)
{
    return {Step::Kind::copy, text.toUtf8(), std::move(sends)};
}

// Takes raw bytes, so rows can pass frames that frameFor() would not build, such as broken UTF-8
// or a wrong type.
Step peerFrame(QByteArray frame, std::optional<QString> writes = std::nullopt)
{
    return {Step::Kind::peerFrame, std::move(frame), std::move(writes)};
}

// Builds the frame with the same code that sends it, so these rows alone would not notice a
// changed wire format; the rows with handwritten JSON do.
Step fromPeer(const QString &text, std::optional<QString> writes = std::nullopt)
{
    return peerFrame(ClipboardExchange::frameFor(text), std::move(writes));
}

const ClipboardDirections kBoth{.maySend = true, .mayWrite = true};
const ClipboardDirections kSendOnly{.maySend = true, .mayWrite = false};
const ClipboardDirections kWriteOnly{.maySend = false, .mayWrite = true};
// Empty braces must leave both directions off; the rows for disabled and unknown modes depend on
// it.
const ClipboardDirections kNeither{};

// The frame overhead around the text, so rows can build texts that end exactly at the limit.
qsizetype frameOverhead()
{
    return ClipboardExchange::frameFor(QString()).size();
}

// The argument is the size of the finished frame, not of the text, and must be at least the
// overhead. The letter a takes one byte in UTF-8 and needs no JSON escape, so with an overhead of
// n bytes asciiText(100) holds 100 - n letters and its frame is exactly 100 bytes.
QString asciiText(qsizetype frameBytes)
{
    return QString(frameBytes - frameOverhead(), QLatin1Char('a'));
}

} // namespace

// Both types are table columns, which Qt Test stores through the meta-type system. The macro has
// to stand outside any namespace.
Q_DECLARE_METATYPE(Steps)
Q_DECLARE_METATYPE(ClipboardDirections)

class TestClipboardExchange final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void modesGiveDirections_data();
    void modesGiveDirections();
    void exchanges_data();
    void exchanges();
    void refusedTextIsNotRememberedAsSent();
    void textTheChannelRefusedGoesAgain();
};

// The two roles mirror each other: hostToViewer lets the host send and the viewer write, and
// viewerToHost swaps them.
void TestClipboardExchange::modesGiveDirections_data()
{
    QTest::addColumn<bool>("isHost");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<ClipboardDirections>("expected");

    QTest::newRow("viewer, disabled") << false << "disabled" << kNeither;
    QTest::newRow("viewer, bidirectional") << false << "bidirectional" << kBoth;
    QTest::newRow("viewer, hostToViewer") << false << "hostToViewer" << kWriteOnly;
    QTest::newRow("viewer, viewerToHost") << false << "viewerToHost" << kSendOnly;
    QTest::newRow("host, disabled") << true << "disabled" << kNeither;
    QTest::newRow("host, bidirectional") << true << "bidirectional" << kBoth;
    QTest::newRow("host, hostToViewer") << true << "hostToViewer" << kSendOnly;
    QTest::newRow("host, viewerToHost") << true << "viewerToHost" << kWriteOnly;
    // Unknown words, including a known one in another case, turn the clipboard off for the host.
    // Such rows exist only for the host, since the viewer branch of the test requires the name to
    // parse.
    QTest::newRow("host, unknown word") << true << "both" << kNeither;
    QTest::newRow("host, other case") << true << "Bidirectional" << kNeither;
    QTest::newRow("host, empty") << true << "" << kNeither;
}

void TestClipboardExchange::modesGiveDirections()
{
    QFETCH(bool, isHost);
    QFETCH(QString, mode);
    QFETCH(ClipboardDirections, expected);

    // The host function takes the mode as text and deals with unknown words itself; the viewer
    // function takes an enum, so the name is converted first.
    if (isHost) {
        QCOMPARE(hostClipboardDirections(mode), expected);
    } else {
        const std::optional<ClipboardSyncMode> parsed = clipboardSyncModeFromName(mode);
        QVERIFY(parsed.has_value());
        QCOMPARE(viewerClipboardDirections(*parsed), expected);
    }
}

void TestClipboardExchange::exchanges_data()
{
    QTest::addColumn<ClipboardDirections>("directions");
    QTest::addColumn<Steps>("steps");

    const QString abc = QStringLiteral("abc");
    // The comparison uses the trimmed text, so the tab and newline in the third step do not make
    // it new.
    QTest::newRow("sent trimmed, the same text again sends nothing")
        << kBoth << Steps{copy(QStringLiteral("  abc  "), abc), copy(abc), copy(QStringLiteral("\tabc\n"))};
    // Only the last text sent is remembered: after def, abc counts as new again.
    QTest::newRow("a new text after the first goes out")
        << kBoth << Steps{copy(abc, abc), copy(QStringLiteral("def"), QStringLiteral("def")), copy(abc, abc)};
    QTest::newRow("empty and blank clipboards send nothing")
        << kBoth << Steps{copy(QString()), copy(QStringLiteral(" \t\r\n "))};
    // Writing the peer's text changes the local clipboard, which comes back as a copy. Sending
    // that would bounce the text between the two sides.
    QTest::newRow("text from the peer is written and not sent back")
        << kBoth << Steps{fromPeer(QStringLiteral("xyz"), QStringLiteral("xyz")), copy(QStringLiteral("xyz"))};
    QTest::newRow("untrimmed text from the peer is written as it came and not sent back trimmed")
        << kBoth
        << Steps{fromPeer(QStringLiteral("  pad \n"), QStringLiteral("  pad \n")), copy(QStringLiteral("  pad \n")),
                 copy(QStringLiteral("pad"))};
    QTest::newRow("the same text from the peer twice is written once")
        << kBoth << Steps{fromPeer(abc, abc), fromPeer(abc)};
    // Received text is checked for repeats against the last received text, not the last sent one.
    QTest::newRow("text sent earlier and then received is written")
        << kBoth << Steps{copy(abc, abc), fromPeer(abc, abc)};
    // The ignored frame must leave no trace: had abc been remembered as received, the last step
    // would send nothing.
    QTest::newRow("send-only side ignores the peer but sends")
        << kSendOnly << Steps{fromPeer(abc), copy(QStringLiteral("local"), QStringLiteral("local")), copy(abc, abc)};
    QTest::newRow("write-only side never sends")
        << kWriteOnly << Steps{copy(abc), fromPeer(QStringLiteral("x"), QStringLiteral("x"))};
    QTest::newRow("neither way") << kNeither << Steps{copy(abc), fromPeer(abc)};
    QTest::newRow("binary frame with UTF-8 JSON is read like text")
        << kBoth
        << Steps{
               peerFrame(QByteArray(R"({"type":"clipboard-sync","text":"ğüş 漢字"})"), QString::fromUtf8("ğüş 漢字"))};
    // Each bad frame fails a different check, and the valid one at the end shows that none of them
    // disturbed the exchange.
    QTest::newRow("not JSON, not an object, other type, no text, text not a string, empty text")
        << kBoth
        << Steps{peerFrame("clipboard"),
                 peerFrame(R"(["clipboard-sync","x"])"),
                 peerFrame(R"({"type":"file-offer","text":"x"})"),
                 peerFrame(R"({"type":"clipboard-sync"})"),
                 peerFrame(R"({"type":"clipboard-sync","text":42})"),
                 peerFrame(R"({"type":"clipboard-sync","text":""})"),
                 peerFrame(R"({"type":1,"text":"x"})"),
                 fromPeer(abc, abc)};
    QTest::newRow("malformed UTF-8 and lone surrogates are refused, not replaced")
        << kBoth
        << Steps{peerFrame(QByteArray("{\"type\":\"clipboard-sync\",\"text\":\"a\xC3\x28\"}")),
                 peerFrame(R"({"type":"clipboard-sync","text":"\ud800"})"), fromPeer(abc, abc)};
    QTest::newRow("frame of exactly the limit goes out")
        << kBoth
        << Steps{copy(asciiText(ClipboardExchange::kMaxFrameBytes), asciiText(ClipboardExchange::kMaxFrameBytes))};
    QTest::newRow("frame one byte over the limit is not sent")
        << kBoth << Steps{copy(asciiText(ClipboardExchange::kMaxFrameBytes + 1))};
    // Fewer characters than the limit, but more bytes in UTF-8 or once escaped in JSON.
    QTest::newRow("two-byte characters counted in bytes") << kBoth << Steps{copy(QString(40000, QChar(0x011F)))};
    QTest::newRow("control characters counted as escaped")
        << kBoth << Steps{copy(QStringLiteral("x") + QString(13000, QChar(0x0001)) + QStringLiteral("x"))};
    QTest::newRow("a refused text lets the next one through")
        << kBoth << Steps{copy(asciiText(ClipboardExchange::kMaxFrameBytes + 1)), copy(abc, abc)};
    QTest::newRow("peer frame of exactly the limit is written")
        << kBoth
        << Steps{peerFrame(ClipboardExchange::frameFor(asciiText(ClipboardExchange::kMaxFrameBytes)),
                           asciiText(ClipboardExchange::kMaxFrameBytes))};
    QTest::newRow("peer frame over the limit never reaches the clipboard")
        << kBoth
        << Steps{peerFrame(ClipboardExchange::frameFor(asciiText(ClipboardExchange::kMaxFrameBytes + 1))),
                 peerFrame(ClipboardExchange::frameFor(QString(1 << 20, QLatin1Char('z'))))};
}

void TestClipboardExchange::exchanges()
{
    QFETCH(ClipboardDirections, directions);
    QFETCH(Steps, steps);

    ClipboardExchange exchange;
    // The exchange outlives the loop body, so each step meets the memory left by the earlier ones.
    // The index goes into the failure message because the row name alone does not tell which step
    // failed.
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const Step &step = steps.at(i);
        const QByteArray where = QByteArray("step ") + QByteArray::number(i);
        if (step.kind == Step::Kind::copy) {
            const std::optional<QByteArray> frame = exchange.outgoing(QString::fromUtf8(step.input), directions);
            // QVERIFY2 leaves the slot on a mismatch, so step.expected can be dereferenced below
            // whenever a frame exists.
            QVERIFY2(frame.has_value() == step.expected.has_value(), where.constData());
            if (frame) {
                QVERIFY2(frame->size() <= ClipboardExchange::kMaxFrameBytes, where.constData());
                // The frame is parsed back and compared by field, which leaves key order and
                // spacing open.
                const std::optional<Json> message = lenient::parseObject(*frame);
                QVERIFY2(message.has_value(), where.constData());
                QCOMPARE(lenient::string(*message, "type"), QStringLiteral("clipboard-sync"));
                QCOMPARE(lenient::string(*message, "text"), *step.expected);
            }
        } else {
            const std::optional<QString> written = exchange.incoming(step.input, directions);
            QVERIFY2(written.has_value() == step.expected.has_value(), where.constData());
            if (written) {
                QCOMPARE(*written, *step.expected);
            }
        }
    }
}

void TestClipboardExchange::refusedTextIsNotRememberedAsSent()
{
    ClipboardExchange exchange;
    QVERIFY(exchange.outgoing(QStringLiteral("small"), kBoth).has_value());
    const QString huge = asciiText(ClipboardExchange::kMaxFrameBytes + 1);
    QVERIFY(!exchange.outgoing(huge, kBoth).has_value());
    // The refused text must not replace the remembered one, or the exchange would claim to have
    // sent something that did not go out.
    QCOMPARE(exchange.lastSentText(), QStringLiteral("small"));
    // The peer sending the same huge text in a frame it may not use must not mark it either.
    QVERIFY(!exchange.incoming(ClipboardExchange::frameFor(huge), kBoth).has_value());
    QCOMPARE(exchange.lastReceivedText(), QString());
    QCOMPARE(exchange.lastSentText(), QStringLiteral("small"));
}

// outgoing() records a text as sent before the channel has taken it. When the channel refuses,
// outgoingNotSent() restores the previous text; without that, copying second again would look like
// a repeat and send nothing.
void TestClipboardExchange::textTheChannelRefusedGoesAgain()
{
    ClipboardExchange exchange;
    QVERIFY(exchange.outgoing(QStringLiteral("first"), kBoth).has_value());
    QVERIFY(exchange.outgoing(QStringLiteral("second"), kBoth).has_value());
    exchange.outgoingNotSent();
    QCOMPARE(exchange.lastSentText(), QStringLiteral("first"));
    QCOMPARE(exchange.outgoing(QStringLiteral("second"), kBoth), ClipboardExchange::frameFor(QStringLiteral("second")));
}

QTEST_GUILESS_MAIN(TestClipboardExchange)
#include "tst_clipboard_exchange.moc"
