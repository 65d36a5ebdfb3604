/*
 * Drives AccessToken over a fake vault and preferences on disk, checking what changes in memory at
 * once, what is stored when the save finishes, and what a later start reads back. init() gives
 * each test a fresh vault and token. restartProcess() then replaces the preferences and the token
 * but keeps the vault, so whatever loadAtStart() recovers must have come from storage. The blob
 * vault tests leave that setup aside and run ProtectedBlobTokenVault over XorProtector.
 */
#include "core/access_token.h"
#include "core/preferences.h"
#include "platform/token_vault/fake/fake_token_vault.h"
#include "platform/token_vault/protected_blob_token_vault.h"
#include "support/await.h"
#include "support/test_env.h"

#include <QTest>

#include <qcoro/qcorotask.h>

using namespace lumo;
using platform::ByteProtector;

namespace {

// Stands in for DPAPI: a keyed transform with a check byte, so tampering is detected the way a
// failed CryptUnprotectData would be.
class XorProtector final : public ByteProtector {
public:
    // The blob is the check byte followed by the XORed input, so it is one byte longer than the
    // input: "A" (0x41) becomes A5 1B.
    std::optional<Bytes> protect(const Bytes &plain) override
    {
        if (failProtect) {
            return std::nullopt;
        }
        Bytes out{kMagic};
        for (unsigned char c : plain) {
            out.push_back(c ^ 0x5A);
        }
        return out;
    }
    // Applying the same XOR again restores the input. Tampering is recognised by the first byte
    // alone, which is why the altered-blob case changes exactly that byte.
    std::optional<Bytes> unprotect(const Bytes &blob) override
    {
        if (blob.empty() || blob.front() != kMagic) {
            return std::nullopt;
        }
        Bytes out;
        for (std::size_t i = 1; i < blob.size(); ++i) {
            out.push_back(blob[i] ^ 0x5A);
        }
        return out;
    }
    // Has to be set before the protector is moved into a vault, because the test holds no pointer
    // to it afterwards.
    bool failProtect = false;

private:
    static constexpr unsigned char kMagic = 0xA5;
};

} // namespace

class TestAccessToken final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // The vault comes first: the token must be built over the same instance that the tests
        // inspect through m_vault.
        m_vault = std::make_shared<platform::FakeTokenVault>();
        m_config.resetProcessState(m_vault);
        m_token = m_config.token;
    }

    void loginChangesTokenBeforeAnythingIsAwaited()
    {
        // A QCoro task starts running when it is called, so everything up to its first suspension
        // has happened when this line returns.
        auto save = m_token->saveAccountSession(QStringLiteral("tok-A"), QStringLiteral("Ada Lovelace"));
        // Not awaited yet: the in-memory token already changed.
        QCOMPARE(m_token->current(), QStringLiteral("tok-A"));
        QVERIFY(m_token->isLoggedIn());
        test::await(std::move(save));

        // The full name is stored readably, but the token's own text must not show up in the
        // preferences.
        QVERIFY(!m_config.preferencesText().contains("tok-A"));
        QCOMPARE(m_config.preferences->string(QString::fromLatin1(prefs::kFullName)), QStringLiteral("Ada Lovelace"));

        // Restarting is meaningful only after the await above, since the new token sees nothing
        // but finished writes.
        restartProcess();
        QVERIFY(!m_token->isLoggedIn());
        test::await(m_token->loadAtStart());
        QCOMPARE(m_token->current(), QStringLiteral("tok-A"));
    }

    void logoutRemovesTokenNameAndPhoto()
    {
        platform::FakeTokenVault *vault = m_vault.get();
        test::await(m_token->saveAccountSession(QStringLiteral("tok"), QStringLiteral("Ada")));
        test::await(
            m_config.preferences->setString(QString::fromLatin1(prefs::kProfilePhotoPath), QStringLiteral("/p.png")));
        QCOMPARE(vault->size(), 1);

        // Passing nullopt is the logout. As with login, memory changes before the stored data
        // does.
        auto logout = m_token->saveAccountSession(std::nullopt);
        QVERIFY(!m_token->isLoggedIn());
        test::await(std::move(logout));

        for (const char *key : {prefs::kAccessToken, prefs::kFullName, prefs::kProfilePhotoPath}) {
            QVERIFY2(!m_config.preferences->contains(QString::fromLatin1(key)), key);
        }
        QCOMPARE(vault->size(), 0); // the secret store forgot it too
        restartProcess();
        test::await(m_token->loadAtStart());
        QVERIFY(!m_token->isLoggedIn());
    }

    void secondLoginReplacesTheStoredSecret()
    {
        platform::FakeTokenVault *vault = m_vault.get();
        test::await(m_token->saveAccountSession(QStringLiteral("first")));
        test::await(m_token->saveAccountSession(QStringLiteral("second")));
        // Still one entry after two logins: the first secret was dropped, not left beside the
        // second.
        QCOMPARE(vault->size(), 1);
        restartProcess();
        test::await(m_token->loadAtStart());
        QCOMPARE(m_token->current(), QStringLiteral("second"));
    }

    void storedValueThatCannotBeUnprotectedMeansGuest()
    {
        platform::FakeTokenVault *vault = m_vault.get();
        test::await(m_token->saveAccountSession(QStringLiteral("tok")));
        // Empties the vault behind the token's back, so the value kept in the preferences no
        // longer leads to a secret.
        vault->forgetAll();
        restartProcess();
        test::await(m_token->loadAtStart());
        QVERIFY(!m_token->isLoggedIn());
        QVERIFY(m_token->current().isEmpty());
    }

    void failingProtectionStoresNothingButTokenIsSet()
    {
        platform::FakeTokenVault *vault = m_vault.get();
        vault->setFailProtect(true);
        QVERIFY_THROWS_EXCEPTION(platform::TokenVaultError, test::await(m_token->saveAccountSession(
                                                                QStringLiteral("tok"), QStringLiteral("Ada"))));
        // Memory was updated before protection failed, so this session stays logged in although
        // nothing was stored for the next start.
        QCOMPARE(m_token->current(), QStringLiteral("tok"));
        QVERIFY(!m_config.preferences->contains(QString::fromLatin1(prefs::kAccessToken)));
        QVERIFY(!m_config.preferencesText().contains("tok"));
    }

    void blobVaultRoundTripsAndRejectsTampering_data()
    {
        QTest::addColumn<QString>("mutation");
        QTest::addColumn<bool>("readable");
        QTest::newRow("untouched") << QString() << true;
        QTest::newRow("prefix missing") << QStringLiteral("strip-prefix") << false;
        QTest::newRow("not base64") << QStringLiteral("garbage") << false;
        QTest::newRow("blob altered") << QStringLiteral("flip-first-byte") << false;
        QTest::newRow("empty blob") << QStringLiteral("empty") << false;
    }

    void blobVaultRoundTripsAndRejectsTampering()
    {
        QFETCH(QString, mutation);
        QFETCH(bool, readable);
        platform::ProtectedBlobTokenVault vault(std::make_unique<XorProtector>());
        // Characters outside ASCII show that the text encoding survives the round trip as well.
        const QString secret = QStringLiteral("tøken-✓");
        QString stored = test::await(vault.protect(secret));
        QVERIFY(!stored.contains(secret));
        if (mutation == QLatin1String("strip-prefix")) {
            // Cuts off the three characters of "v1:".
            stored = stored.mid(3);
        } else if (mutation == QLatin1String("garbage")) {
            stored = QStringLiteral("v1:***");
        } else if (mutation == QLatin1String("flip-first-byte")) {
            // Decodes the part after the prefix, turns the check byte A5 into A4 and encodes it
            // again, so prefix and base64 stay valid and just the protector can object.
            QByteArray blob = QByteArray::fromBase64(stored.mid(3).toLatin1());
            blob[0] = static_cast<char>(blob[0] ^ 0x01);
            stored = QStringLiteral("v1:") + QString::fromLatin1(blob.toBase64());
        } else if (mutation == QLatin1String("empty")) {
            stored = QStringLiteral("v1:");
        }
        const auto back = test::await(vault.unprotect(stored));
        // A value that cannot be read comes back as an empty optional, not as an exception, so it
        // is dereferenced only in the readable row.
        QCOMPARE(back.has_value(), readable);
        if (readable) {
            QCOMPARE(*back, secret);
        }
    }

    void blobVaultRefusesWhenProtectionFails()
    {
        auto protector = std::make_unique<XorProtector>();
        protector->failProtect = true;
        platform::ProtectedBlobTokenVault vault(std::move(protector));
        QVERIFY_THROWS_EXCEPTION(platform::TokenVaultError, test::await(vault.protect(QStringLiteral("x"))));
    }

private:
    // A new process: the store opens again and a new token reads it, over the same secret store.
    void restartProcess()
    {
        // The preferences must be reopened first, because the new token is built on them.
        m_config.preferences = m_config.openOwnPreferences();
        m_token = std::make_shared<AccessToken>(m_vault, m_config.preferences);
    }

    test::IsolatedConfig m_config;
    std::shared_ptr<platform::FakeTokenVault> m_vault;
    // After restartProcess() this is no longer the token held by m_config.
    std::shared_ptr<AccessToken> m_token;
};

QTEST_GUILESS_MAIN(TestAccessToken)
#include "tst_access_token.moc"
