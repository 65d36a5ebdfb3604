/*
 * Checks that access tokens are kept in the keyring while callers hold only a reference to them.
 * The vault's operations are asynchronous, and test::await turns each into a plain result. Two
 * tests drive the vault directly; the third goes through AccessToken, which stores the reference
 * in the preferences, across a restart and a logout. Every vault is opened with the same name, so
 * a new instance can find what an earlier one stored.
 */
#include "core/access_token.h"
#include "core/preferences.h"
#include "platform/token_vault/linux/keychain_token_vault.h"
#include "support/await.h"
#include "support/test_env.h"

#include <QTest>
#include <QUuid>

using namespace lumo;
using platform::KeychainTokenVault;

// Runs against a real secret service (gnome-keyring in a private D-Bus session, see the wrapper).
class TestKeychainTokenVault final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { m_config.resetProcessState(); }

    void roundTripKeepsOnlyAReferenceOutside()
    {
        KeychainTokenVault vault(QStringLiteral("LumoDesktopTest"));
        const QString secret = QStringLiteral("eyJ-token-Ünïcode");
        const QString first = test::await(vault.protect(secret));
        const QString second = test::await(vault.protect(secret));
        QVERIFY(first.startsWith(QStringLiteral("keyring:")));
        QVERIFY(!first.contains(secret));
        // The same secret protected twice gets two references, so discarding the first below must
        // leave the second readable.
        QVERIFY(first != second);
        QCOMPARE(test::await(vault.unprotect(first)), std::optional<QString>(secret));

        test::await(vault.discard(first));
        QCOMPARE(test::await(vault.unprotect(first)), std::nullopt);
        QCOMPARE(test::await(vault.unprotect(second)), std::optional<QString>(secret));
        test::await(vault.discard(second));
    }

    void valuesThatCannotBeUndone_data()
    {
        QTest::addColumn<QString>("stored");
        // The form is right but the id is freshly made, so the keyring has no item for it.
        QTest::newRow("unknown item") << QStringLiteral("keyring:") +
                                             QUuid::createUuid().toString(QUuid::WithoutBraces);
        QTest::newRow("not a reference") << QStringLiteral("plain-token");
        QTest::newRow("reference without an id") << QStringLiteral("keyring:");
        QTest::newRow("blob from another platform") << QStringLiteral("v1:AAAA");
    }

    void valuesThatCannotBeUndone()
    {
        QFETCH(QString, stored);
        KeychainTokenVault vault(QStringLiteral("LumoDesktopTest"));
        QCOMPARE(test::await(vault.unprotect(stored)), std::nullopt);
        test::await(vault.discard(stored)); // never throws
    }

    void accountSessionSurvivesARestartAndLogoutClearsTheKeyring()
    {
        AccessToken session(std::make_unique<KeychainTokenVault>(QStringLiteral("LumoDesktopTest")),
                            m_config.preferences);
        test::await(session.saveAccountSession(QStringLiteral("tok-real"), QStringLiteral("Ada")));
        // Copied before the logout, so that the keyring can still be asked for this very item
        // afterwards.
        const QString stored = *m_config.preferences->string(QString::fromLatin1(prefs::kAccessToken));
        QVERIFY(!m_config.preferencesText().contains("tok-real"));

        // A second vault and separately opened preferences stand for the new process: the token
        // can't come from the first session's memory.
        AccessToken restarted(std::make_unique<KeychainTokenVault>(QStringLiteral("LumoDesktopTest")),
                              m_config.openOwnPreferences());
        test::await(restarted.loadAtStart());
        QCOMPARE(restarted.current(), QStringLiteral("tok-real"));

        // Passing no token is the logout. The check after it asks a vault directly, because an
        // empty session alone wouldn't prove that the keyring item is gone.
        test::await(restarted.saveAccountSession(std::nullopt));
        KeychainTokenVault vault(QStringLiteral("LumoDesktopTest"));
        QCOMPARE(test::await(vault.unprotect(stored)), std::nullopt);
    }

private:
    test::IsolatedConfig m_config;
};

QTEST_GUILESS_MAIN(TestKeychainTokenVault)
#include "tst_keychain_token_vault.moc"
