/*
 * Pins down how JSON text from outside is read and written. The strict readers throw JsonReadError
 * on a missing or mistyped value, while the lenient ones return a fallback or clamp to a range.
 * The parsing entry points have to agree on one nesting bound, so the same texts are run through
 * all of them. Most tests are tables in which a row holds the raw text and the expected outcome,
 * and the writer is checked last.
 */
#include "core/json.h"

#include "support/json_compare.h"
#include "support/nested_json.h"

#include <QTest>

using lumo::Json;
using lumo::JsonReadError;
namespace strict = lumo::strict;
namespace lenient = lumo::lenient;
using lumo::kMaxJsonDepth;
using lumo::test::deepConnectRequest;
using lumo::test::nestedJson;
using lumo::test::Nesting;

class TestJson final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void strictReadersRejectWhatIsMissingOrMistyped_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("reader");
        QTest::addColumn<bool>("throws");

        QTest::newRow("string present") << QByteArray(R"({"a":"x"})") << "string" << false;
        QTest::newRow("string missing") << QByteArray(R"({})") << "string" << true;
        QTest::newRow("string is a number") << QByteArray(R"({"a":1})") << "string" << true;
        QTest::newRow("string is null") << QByteArray(R"({"a":null})") << "string" << true;
        QTest::newRow("optional string null") << QByteArray(R"({"a":null})") << "optionalString" << false;
        QTest::newRow("optional string mistyped") << QByteArray(R"({"a":true})") << "optionalString" << true;
        QTest::newRow("bool as text") << QByteArray(R"({"a":"true"})") << "boolean" << true;
        // The three integer rows separate a whole number from a fraction and from
        // 18446744073709551615, which is 2^64 - 1 and so above the int64 maximum of
        // 9223372036854775807. The reader has to refuse it instead of wrapping round.
        QTest::newRow("integer ok") << QByteArray(R"({"a":7})") << "integer" << false;
        QTest::newRow("integer fractional") << QByteArray(R"({"a":7.5})") << "integer" << true;
        QTest::newRow("integer beyond int64") << QByteArray(R"({"a":18446744073709551615})") << "integer" << true;
        // The text is valid JSON, so strict::parse accepts it and the failure comes from looking
        // up a key in an array.
        QTest::newRow("reply not an object") << QByteArray(R"([1,2])") << "string" << true;
    }

    void strictReadersRejectWhatIsMissingOrMistyped()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, reader);
        QFETCH(bool, throws);
        const Json value = strict::parse(body);
        // Wrapped in a lambda so that one call can be made inside or outside the exception check.
        // A reader name that matches none of the first three falls through to integer, so a
        // misspelt name in a new row would test the wrong reader.
        auto read = [&] {
            if (reader == QLatin1String("string")) {
                (void)strict::string(value, "a");
            } else if (reader == QLatin1String("optionalString")) {
                (void)strict::optionalString(value, "a");
            } else if (reader == QLatin1String("boolean")) {
                (void)strict::boolean(value, "a");
            } else {
                (void)strict::integer(value, "a");
            }
        };
        if (throws) {
            QVERIFY_THROWS_EXCEPTION(JsonReadError, read());
        } else {
            // An unexpected exception here is not caught by the test function, so it still makes
            // the row fail.
            read();
        }
    }

    void strictParseRejectsInvalidJson() { QVERIFY_THROWS_EXCEPTION(JsonReadError, (void)strict::parse("{not json")); }

    void lenientReadersFallBackInsteadOfThrowing_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("flag");
        QTest::addColumn<bool>("strictTrue");
        QTest::addColumn<int>("integer");

        QTest::newRow("true") << QByteArray(R"({"f":true,"n":5})") << true << true << 5;
        // The text "true" counts for flag() but not for strictTrue(), and the text "5" is not read
        // as a number, so the fallback 0 comes back.
        QTest::newRow("string true") << QByteArray(R"({"f":"true","n":"5"})") << true << false << 0;
        // The fraction is cut off, not rounded: 5.9 gives 5.
        QTest::newRow("number one is not a flag") << QByteArray(R"({"f":1,"n":5.9})") << false << false << 5;
        QTest::newRow("absent") << QByteArray(R"({})") << false << false << 0;
        // The range passed below is -100 to 100. 1e300 fits no integer type, so the value has to
        // be limited before it is converted; it ends at 100, and its negative at -100.
        QTest::newRow("huge number clamps") << QByteArray(R"({"n":1e300})") << false << false << 100;
        QTest::newRow("huge negative clamps") << QByteArray(R"({"n":-1e300})") << false << false << -100;
        QTest::newRow("unsigned beyond int") << QByteArray(R"({"n":18446744073709551615})") << false << false << 100;
    }

    void lenientReadersFallBackInsteadOfThrowing()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, flag);
        QFETCH(bool, strictTrue);
        QFETCH(int, integer);
        const auto value = lenient::parseObject(body);
        QVERIFY(value.has_value());
        QCOMPARE(lenient::flag(*value, "f"), flag);
        QCOMPARE(lenient::strictTrue(*value, "f"), strictTrue);
        // The fallback 0 lies inside the range and differs from both limits, so a clamped value
        // cannot be mistaken for a missing one.
        QCOMPARE(lenient::integer(*value, "n", -100, 100, 0), integer);
    }

    void lenientParseRejectsNonObjects_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("array") << QByteArray("[1]");
        // Control bytes before an unclosed brace: the text has to be refused without an exception
        // reaching the caller.
        QTest::newRow("garbage") << QByteArray("\x01\x02{");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("string") << QByteArray(R"("x")");
    }

    void lenientParseRejectsNonObjects()
    {
        QFETCH(QByteArray, text);
        QVERIFY(!lenient::parseObject(text).has_value());
    }

    // Every reader of outside text refuses a value nested past the bound, however deep, without
    // building it; deep values used to overflow the stack while the enclosing object grew.
    void readersRefuseDeepNesting_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("isAccepted");

        // The frame adds one level around the nested value.
        const int within = kMaxJsonDepth - 1;
        // With the frame, a value of kMaxJsonDepth - 1 levels reaches exactly kMaxJsonDepth and is
        // the deepest text accepted; one more level is refused.
        QTest::newRow("objects at the bound") << deepConnectRequest(within) << true;
        QTest::newRow("objects one past the bound") << deepConnectRequest(within + 1) << false;
        QTest::newRow("arrays at the bound") << deepConnectRequest(within, Nesting::arrays) << true;
        QTest::newRow("arrays one past the bound") << deepConnectRequest(within + 1, Nesting::arrays) << false;
        // The object and the array around the value add two levels to within, which gives
        // kMaxJsonDepth + 1. Both kinds of bracket have to count towards the same depth.
        QTest::newRow("objects and arrays one past the bound")
            << QByteArray(R"({"v":[)") + nestedJson(within) + QByteArray("]}") << false;
        // Each sibling reaches the bound by itself. The depth has to drop again when the first one
        // closes, or the second would be refused.
        QTest::newRow("siblings at the bound do not add up")
            << QByteArray(R"({"a":)") + nestedJson(within) + QByteArray(R"(,"b":)") + nestedJson(within) + '}' << true;
        // The string holds 40,000 opening brackets, so a depth count that ignored quotation marks
        // would refuse this shallow object.
        QTest::newRow("brackets inside a string are not nesting")
            << QByteArray("{\"s\":\"") + QByteArray("{[").repeated(20000) + QByteArray("\",\"t\":1}") << true;
        QTest::newRow("20,000 object levels before another key") << deepConnectRequest(20000) << false;
        QTest::newRow("100,000 object levels before another key") << deepConnectRequest(100000) << false;
        QTest::newRow("100,000 array levels before another key")
            << deepConnectRequest(100000, Nesting::arrays) << false;
        // The text never closes a level, so a check that waits for the closing brackets would come
        // too late.
        QTest::newRow("100,000 levels left open") << QByteArray(R"({"a":)").repeated(100000) << false;
    }

    void readersRefuseDeepNesting()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, isAccepted);

        // parseJson reports a refusal through a discarded value, the lenient reader through an
        // empty optional and the strict one through an exception.
        const Json value = lumo::parseJson(text);
        QCOMPARE(!value.is_discarded(), isAccepted);
        QCOMPARE(!lumo::parseJson(std::string_view(text.constData(), text.size())).is_discarded(), isAccepted);
        QCOMPARE(lenient::parseObject(text).has_value(), isAccepted);
        if (isAccepted) {
            QCOMPARE(strict::parse(text), value);
            // An accepted text has to give the same value as the library's own parser, so the
            // depth check may not change what is read.
            QCOMPARE(value, Json::parse(text.toStdString()));
        } else {
            QVERIFY_THROWS_EXCEPTION(JsonReadError, (void)strict::parse(text));
        }
    }

    void lenientTextTurnsScalarsIntoText()
    {
        const Json value = Json::parse(R"({"n":12,"b":false,"s":"x","o":{},"z":null})");
        QCOMPARE(lenient::text(value, "n"), QStringLiteral("12"));
        QCOMPARE(lenient::text(value, "b"), QStringLiteral("false"));
        QCOMPARE(lenient::text(value, "s"), QStringLiteral("x"));
        // Objects and null have no text form here, so the caller's default comes back.
        QCOMPARE(lenient::text(value, "o", QStringLiteral("d")), QStringLiteral("d"));
        QCOMPARE(lenient::text(value, "z", QStringLiteral("d")), QStringLiteral("d"));
    }

    void writersKeepKeyOrderAndSurviveBadUtf8()
    {
        Json value = Json::object();
        value["zeta"] = 1;
        value["alpha"] = 1.0;
        // These two bytes are not valid UTF-8. The JSON library's dump() throws on such text by
        // default, so dumpJson has to handle it for this test to get past the call.
        value["bad"] = std::string("\xff\xfe");
        const std::string text = lumo::dumpJson(value);
        // The keys were added against alphabetical order, so a sorting container would put alpha
        // first and fail here.
        QVERIFY(text.find("\"zeta\"") < text.find("\"alpha\""));
        // The double has to stay recognisable as one: written as 1, it would be read back as an
        // integer.
        QVERIFY(text.find("1.0") != std::string::npos);
    }
};

QTEST_GUILESS_MAIN(TestJson)
#include "tst_json.moc"
