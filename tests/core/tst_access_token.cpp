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
    bool failProtect = false;

private:
    static constexpr unsigned char kMagic = 0xA5;
};

platform::FakeTokenVault *installFakeVault()
{
    auto vault = std::make_unique<platform::FakeTokenVault>();
    auto *raw = vault.get();
    setTokenVault(std::move(vault));
    return raw;
}

void restartProcess()
{
    closePreferencesForTesting();
    resetAccessTokenForTesting();
}

} // namespace

class TestAccessToken final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { m_config.resetProcessState(); }

    void loginChangesTokenBeforeAnythingIsAwaited()
    {
        auto save = saveAccountSession(QStringLiteral("tok-A"), QStringLiteral("Ada Lovelace"));
        // Not awaited yet: the in-memory token already changed.
        QCOMPARE(currentAccessToken(), QStringLiteral("tok-A"));
        QVERIFY(isLoggedIn());
        test::await(std::move(save));

        QVERIFY(!m_config.preferencesText().contains("tok-A"));
        QCOMPARE(openedPreferences()->string(QString::fromLatin1(prefs::kFullName)), QStringLiteral("Ada Lovelace"));

        restartProcess();
        QVERIFY(!isLoggedIn());
        test::await(loadAccessTokenAtStart());
        QCOMPARE(currentAccessToken(), QStringLiteral("tok-A"));
    }

    void logoutRemovesTokenNameAndPhoto()
    {
        auto *vault = installFakeVault();
        test::await(saveAccountSession(QStringLiteral("tok"), QStringLiteral("Ada")));
        test::await(
            openedPreferences()->setString(QString::fromLatin1(prefs::kProfilePhotoPath), QStringLiteral("/p.png")));
        QCOMPARE(vault->size(), 1);

        auto logout = saveAccountSession(std::nullopt);
        QVERIFY(!isLoggedIn());
        test::await(std::move(logout));

        for (const char *key : {prefs::kAccessToken, prefs::kFullName, prefs::kProfilePhotoPath}) {
            QVERIFY2(!openedPreferences()->contains(QString::fromLatin1(key)), key);
        }
        QCOMPARE(vault->size(), 0); // the secret store forgot it too
        restartProcess();
        test::await(loadAccessTokenAtStart());
        QVERIFY(!isLoggedIn());
    }

    void secondLoginReplacesTheStoredSecret()
    {
        auto *vault = installFakeVault();
        test::await(saveAccountSession(QStringLiteral("first")));
        test::await(saveAccountSession(QStringLiteral("second")));
        QCOMPARE(vault->size(), 1);
        restartProcess();
        test::await(loadAccessTokenAtStart());
        QCOMPARE(currentAccessToken(), QStringLiteral("second"));
    }

    void storedValueThatCannotBeUnprotectedMeansGuest()
    {
        auto *vault = installFakeVault();
        test::await(saveAccountSession(QStringLiteral("tok")));
        vault->forgetAll();
        restartProcess();
        test::await(loadAccessTokenAtStart());
        QVERIFY(!isLoggedIn());
        QVERIFY(currentAccessToken().isEmpty());
    }

    void failingProtectionStoresNothingButTokenIsSet()
    {
        auto *vault = installFakeVault();
        vault->setFailProtect(true);
        QVERIFY_THROWS_EXCEPTION(platform::TokenVaultError,
                                 test::await(saveAccountSession(QStringLiteral("tok"), QStringLiteral("Ada"))));
        QCOMPARE(currentAccessToken(), QStringLiteral("tok"));
        QVERIFY(!openedPreferences()->contains(QString::fromLatin1(prefs::kAccessToken)));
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
        const QString secret = QStringLiteral("tøken-✓");
        QString stored = test::await(vault.protect(secret));
        QVERIFY(!stored.contains(secret));
        if (mutation == QLatin1String("strip-prefix")) {
            stored = stored.mid(3);
        } else if (mutation == QLatin1String("garbage")) {
            stored = QStringLiteral("v1:***");
        } else if (mutation == QLatin1String("flip-first-byte")) {
            QByteArray blob = QByteArray::fromBase64(stored.mid(3).toLatin1());
            blob[0] = static_cast<char>(blob[0] ^ 0x01);
            stored = QStringLiteral("v1:") + QString::fromLatin1(blob.toBase64());
        } else if (mutation == QLatin1String("empty")) {
            stored = QStringLiteral("v1:");
        }
        const auto back = test::await(vault.unprotect(stored));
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
    test::IsolatedConfig m_config;
};

QTEST_GUILESS_MAIN(TestAccessToken)
#include "tst_access_token.moc"
