/*
 * Checks how the host's key is built, stored and found again. makeHostKey() is tested with fixed
 * numbers; loadOrCreateHostKey() is tested by awaiting it and then comparing its result with what
 * a separate QSettings reads back. Two tests depend on that second view: one to plant a value
 * before the call, the other to prove that a new key has already been stored when it is returned.
 * init() resets the shared configuration before each row, so that no key carries over.
 */
#include "core/preferences.h"
#include "remote/session/host_key.h"
#include "support/await.h"
#include "support/test_env.h"

#include <QRegularExpression>
#include <QSettings>
#include <QTest>

#include <chrono>

using namespace lumo;

namespace {

// Group 1 is the time. The random part is "0" or up to six digits without a leading zero, so
// "42-7" matches and "42-07" doesn't.
const QRegularExpression kKeyForm(QStringLiteral("^(\\d+)-(0|[1-9]\\d{0,5})$"));

qint64 nowMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// What another process would read from the file.
QVariant storedKeyOnDisk()
{
    // Scope, organisation and application name must match those the preferences use, or the lookup
    // goes to another file and finds nothing. The test that plants a value repeats them for the
    // same reason.
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Lumo"),
                       QStringLiteral("LumoDesktop"));
    return settings.value(QString::fromLatin1(prefs::kRemoteHostKey));
}

} // namespace

class TestHostKey final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { m_config.resetProcessState(); }

    void keyFormIsMicrosDashRandom_data()
    {
        QTest::addColumn<qint64>("micros");
        QTest::addColumn<quint32>("random");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero random") << qint64(1700000000123456) << quint32(0) << QStringLiteral("1700000000123456-0");
        QTest::newRow("largest random") << qint64(1) << quint32(999998) << QStringLiteral("1-999998");
        QTest::newRow("no leading zeros") << qint64(42) << quint32(7) << QStringLiteral("42-7");
        // The random part ends at 999998; 999999 comes out as 0. kKeyForm alone would accept six
        // nines, so only this row holds the limit.
        QTest::newRow("999999 is never written") << qint64(42) << quint32(999999) << QStringLiteral("42-0");
    }

    void keyFormIsMicrosDashRandom()
    {
        QFETCH(qint64, micros);
        QFETCH(quint32, random);
        QFETCH(QString, expected);
        const QString key = makeHostKey(micros, random);
        QCOMPARE(key, expected);
        QVERIFY(kKeyForm.match(key).hasMatch());
    }

    void newKeyIsStoredBeforeItIsGiven()
    {
        // The two readings enclose the call, so the key's time can be checked without a fixed
        // clock.
        const qint64 before = nowMicros();
        const QString key = test::await(loadOrCreateHostKey(m_config.preferences));
        const qint64 after = nowMicros();

        const auto match = kKeyForm.match(key);
        QVERIFY2(match.hasMatch(), qPrintable(key));
        // Microseconds, not milliseconds: the time part lies between the two readings.
        const qint64 micros = match.captured(1).toLongLong();
        QVERIFY(micros >= before && micros <= after);
        // Read straight after the await, with no sync in between: the key has to be stored by the
        // time the caller gets it.
        QCOMPARE(storedKeyOnDisk().toString(), key);
    }

    void storedValueDecidesReuseOrReplace_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("reused"); // empty: a new key replaces what was stored

        QTest::newRow("plain key") << QVariant(QStringLiteral("123-45")) << QStringLiteral("123-45");
        QTest::newRow("blanks around are trimmed")
            << QVariant(QStringLiteral("  123-45\t")) << QStringLiteral("123-45");
        QTest::newRow("a key of another form is still used")
            << QVariant(QStringLiteral("legacy key")) << QStringLiteral("legacy key");
        // Trimming leaves nothing here, so the value counts as absent. Using it would give the
        // host an empty key.
        QTest::newRow("only blanks") << QVariant(QStringLiteral("   ")) << QString();
        QTest::newRow("empty") << QVariant(QString()) << QString();
        QTest::newRow("a list, not a text")
            << QVariant(QStringList{QStringLiteral("a"), QStringLiteral("b")}) << QString();
        // An invalid QVariant makes the test skip the write, so the entry is missing altogether
        // rather than empty.
        QTest::newRow("absent") << QVariant() << QString();
    }

    void storedValueDecidesReuseOrReplace()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, reused);
        if (stored.isValid()) {
            QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Lumo"),
                               QStringLiteral("LumoDesktop"));
            settings.setValue(QString::fromLatin1(prefs::kRemoteHostKey), stored);
            // Brings the value to the file before loadOrCreateHostKey() looks for it through the
            // preferences.
            settings.sync();
        }

        const QString key = test::await(loadOrCreateHostKey(m_config.preferences));
        if (!reused.isEmpty()) {
            // For the row with blanks the two checks differ: the key is "123-45" while the file
            // still holds "  123-45\t".
            QCOMPARE(key, reused);
            // A reused key is not rewritten, not even trimmed.
            QCOMPARE(storedKeyOnDisk(), stored);
        } else {
            QVERIFY2(kKeyForm.match(key).hasMatch(), qPrintable(key));
            // The unusable value must be overwritten too; otherwise the next start would again
            // find it and make yet another key.
            QCOMPARE(storedKeyOnDisk().toString(), key);
        }
    }

    void keyHeldByTheCallerIsGivenBack()
    {
        const QString stored = test::await(loadOrCreateHostKey(m_config.preferences));
        // A key passed in wins over the stored one and isn't saved: the file keeps the key from
        // the first call.
        QCOMPARE(test::await(loadOrCreateHostKey(m_config.preferences, QStringLiteral("held-1"))),
                 QStringLiteral("held-1"));
        QCOMPARE(storedKeyOnDisk().toString(), stored);
    }

    void keyStaysTheSameAcrossPagesAndRestarts()
    {
        const QString first = test::await(loadOrCreateHostKey(m_config.preferences));
        // Same preferences object as before, so this call covers a second use within one process.
        QCOMPARE(test::await(loadOrCreateHostKey(m_config.preferences)), first);

        // A new process: the file is all that is left.
        QCOMPARE(test::await(loadOrCreateHostKey(m_config.openOwnPreferences())), first);
    }

private:
    test::IsolatedConfig m_config;
};

QTEST_GUILESS_MAIN(TestHostKey)
#include "tst_host_key.moc"
