/*
 * Puts a table of viewer requests to HostAdmission and checks whether each is asked about, turned
 * away as busy or resumed silently. answers_data() describes a request by flags and a token
 * placeholder. answers() brings a new HostAdmission into the row's prior state, swaps in the real
 * token and compares the answer. Together the rows pin that a resume needs four things at once: no
 * pending decision, a share in progress, a silent request and the latest unrevoked token. The last
 * test checks the form and uniqueness of the tokens themselves.
 */
#include "remote/session/host_admission.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

using lumo::HostAdmission;

Q_DECLARE_METATYPE(HostAdmission::Answer)

namespace {

// How a row's viewer was let in before it asks.
enum class Before { nobody, admitted, admittedThenRevoked, admittedTwice };

} // namespace

Q_DECLARE_METATYPE(Before)

// Who gets through to the host without being asked about, without a network.
class TestHostAdmission final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void answers_data()
    {
        QTest::addColumn<Before>("before");
        QTest::addColumn<bool>("consentPending");
        QTest::addColumn<bool>("sharing");
        QTest::addColumn<bool>("silentReconnect");
        QTest::addColumn<QString>("token"); // "<good>": the token last handed out, "<first>": the one before
        QTest::addColumn<HostAdmission::Answer>("answer");

        using A = HostAdmission::Answer;
        const QString good = QStringLiteral("<good>");
        QTest::newRow("idle: asked") << Before::nobody << false << false << false << QString() << A::askConsent;
        QTest::newRow("idle, a resume without any admission: asked")
            << Before::nobody << false << false << true << QStringLiteral("abc") << A::askConsent;
        // A pending decision outranks everything else: this row meets every condition for a resume
        // and is still busy.
        QTest::newRow("deciding: busy, even with the token")
            << Before::admitted << true << true << true << good << A::busy;
        QTest::newRow("sharing, a plain request: busy")
            << Before::admitted << false << true << false << good << A::busy;
        QTest::newRow("sharing, silent with the token: resumed")
            << Before::admitted << false << true << true << good << A::resume;
        QTest::newRow("sharing, silent without a token: busy")
            << Before::admitted << false << true << true << QString() << A::busy;
        QTest::newRow("sharing, silent with a wrong token: busy")
            << Before::admitted << false << true << true << QStringLiteral("0123456789abcdef0123456789abcdef")
            << A::busy;
        QTest::newRow("sharing, silent with a token of another length: busy")
            << Before::admitted << false << true << true << QStringLiteral("00") << A::busy;
        QTest::newRow("sharing, silent with the token in capitals: busy")
            << Before::admitted << false << true << true << QStringLiteral("<GOOD>") << A::busy;
        QTest::newRow("sharing, silent with a replaced token: busy")
            << Before::admittedTwice << false << true << true << QStringLiteral("<first>") << A::busy;
        QTest::newRow("sharing, silent with the renewed token: resumed")
            << Before::admittedTwice << false << true << true << good << A::resume;
        QTest::newRow("revoked, silent with the old token: busy")
            << Before::admittedThenRevoked << false << true << true << good << A::busy;
        // Without a share there is nothing to resume, so even a valid token leads back to the
        // consent question.
        QTest::newRow("not sharing any more, silent with the token: asked")
            << Before::admitted << false << false << true << good << A::askConsent;
    }

    void answers()
    {
        QFETCH(Before, before);
        QFETCH(bool, consentPending);
        QFETCH(bool, sharing);
        QFETCH(bool, silentReconnect);
        QFETCH(QString, token);
        QFETCH(HostAdmission::Answer, answer);

        HostAdmission admission;
        QString first;
        QString last;
        // With Before::nobody both strings stay null, so a placeholder would turn into an empty
        // token.
        if (before != Before::nobody) {
            first = last = admission.admit();
        }
        if (before == Before::admittedTwice) {
            last = admission.admit();
        } else if (before == Before::admittedThenRevoked) {
            // revoke() leaves `last` as it was, so the "<good>" of the revoked row is a token that
            // was once valid.
            admission.revoke();
        }
        // The tokens exist only once admit() has run, so the rows carry placeholders that are
        // filled in here. Tokens without one, such as "abc", pass through unchanged.
        token.replace(QStringLiteral("<good>"), last);
        token.replace(QStringLiteral("<GOOD>"), last.toUpper());
        token.replace(QStringLiteral("<first>"), first);
        QCOMPARE(admission.answer(consentPending, sharing, silentReconnect, token), answer);
        // Checked after answer(), so it also shows that neither a refusal nor a resume ends the
        // admission.
        QCOMPARE(admission.isAdmitted(), before == Before::admitted || before == Before::admittedTwice);
    }

    void everyAdmissionHandsOutAFreshToken()
    {
        HostAdmission admission;
        // 32 lower-case hex digits make 128 bits. The capitals row in answers_data() relies on the
        // lower case to get a different token.
        const QRegularExpression hex128(QStringLiteral("^[0-9a-f]{32}$"));
        QSet<QString> seen;
        for (int i = 0; i < 50; ++i) {
            const QString token = admission.admit();
            QVERIFY2(hex128.match(token).hasMatch(), qPrintable(token));
            seen.insert(token);
        }
        // A set drops duplicates, so a single repeated token would leave fewer than 50 entries.
        QCOMPARE(seen.size(), 50);
    }
};

QTEST_GUILESS_MAIN(TestHostAdmission)
#include "tst_host_admission.moc"
