/*
 * Drives AccountStore through logins, logouts, photo picks and a password reset against the
 * fixture's server, and checks the result in memory, in the preferences and, for some tests, after
 * a simulated restart. The fixture is reset before each test; a test that needs its own vault
 * resets it again with that vault before it uses the store. Most calls are finished at once with
 * test::await. Where the order of two calls matters, the task is kept, the other call is made, and
 * both are awaited afterwards.
 */
#include "account/account_store.h"
#include "account/external_sign_in.h"
#include "account_fixture.h"
#include "core/access_token.h"
#include "core/async.h"
#include "core/preferences.h"
#include "platform/token_vault/fake/fake_token_vault.h"
#include "support/await.h"
#include "support/json_compare.h"
#include "support/uncaught_errors.h"

#include <QDir>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

#include <qcoro/qcorosignal.h>

using namespace lumo;

namespace {

// A vault whose protect() waits until the test opens the gate, like a secret service that takes
// its time; everything else is the fake's.
class GatedVault final : public platform::TokenVault {
public:
    // The counter goes up before the wait, so a test can tell that a login has arrived here and is
    // held. The secret is taken by value because the coroutine still needs it after it has been
    // suspended.
    QCoro::Task<QString> protect(QString secret) override
    {
        ++protectCalls;
        co_await qCoro(&gate, &QTimer::timeout);
        co_return co_await inner.protect(secret);
    }
    QCoro::Task<std::optional<QString>> unprotect(QString stored) override { return inner.unprotect(stored); }
    QCoro::Task<> discard(QString stored) override { return inner.discard(stored); }

    // The timer is not single-shot: with an interval of 0 it fires on every turn of the event loop
    // from now on. A protect() that starts after open() therefore gets its timeout too, and the
    // gate stays open.
    void open() { gate.start(0); }

    platform::FakeTokenVault inner;
    QTimer gate{};
    int protectCalls = 0;
};

// Reads what is stored under the token's key without going through the vault, so the tests can
// check that nothing at all was left there.
std::optional<QString> storedToken(const Preferences &preferences)
{
    return preferences.string(QString::fromLatin1(prefs::kAccessToken));
}

// Builds a token with chosen claims for scripted login replies. Header and signature are fixed
// fillers, so two tokens differ only in their claims.
QString jwtFor(const QByteArray &claims)
{
    const auto part = [](const QByteArray &bytes) {
        return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    };
    return part("{}") + u'.' + part(claims) + QStringLiteral(".sig");
}

} // namespace

class TestAccountStore final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the first test. If the server doesn't start, Qt Test runs none of the
    // tests, and the server's own error text is reported.
    void initTestCase() { QVERIFY2(m_fixture.start(), qPrintable(m_fixture.backend.server.errorString())); }
    // Runs before every test and also before every row of a data table, so no row sees the account
    // or photo of the one before.
    void init() { m_fixture.reset(); }

    void sessionSurvivesARestart();
    void logoutWinsOverALateLogin_data();
    void logoutWinsOverALateLogin();
    void failedTokenStoreLeavesAGuest();
    void logoutClearsTheAccountWhenARemovalFails();
    void anotherAccountDropsThePhoto_data();
    void anotherAccountDropsThePhoto();
    void photoPickAndRemove();
    void externalSignInFailsQuietly();
    void secretsNeverReachTheLog();

private:
    // Goes through the fixture on each call, so that a test which resets it again doesn't go on
    // with a reference taken earlier.
    AccountStore &store() { return *m_fixture.store; }

    test::AccountFixture m_fixture;
};

// Logs in, then builds a second set of objects over the same vault and preferences file to play
// the next start of the program.
void TestAccountStore::sessionSurvivesARestart()
{
    const auto account = m_fixture.createAccount(QStringLiteral("ayse@lumo.test"), QStringLiteral("Ayse Kaya"),
                                                 QStringLiteral("secret1"));
    // Connected before the login, since a spy counts only what is emitted after its creation. The
    // whole login may announce one change, not one per stored value.
    QSignalSpy changed(&store(), &AccountStore::accountChanged);
    const LoginResult result = test::await(store().logIn(account.email, account.password));
    QVERIFY(result.session);
    QVERIFY(m_fixture.backend.config.token->isLoggedIn());
    QCOMPARE(store().fullName(), std::optional<QString>(QStringLiteral("Ayse Kaya")));
    QCOMPARE(changed.count(), 1);
    const QString token = m_fixture.backend.config.token->current();
    // Neither the token nor the password is in the preferences file.
    const QByteArray file = m_fixture.backend.config.preferencesText();
    QVERIFY(!file.contains(token.toUtf8()));
    QVERIFY(!file.contains("secret1"));

    // A new process: the token comes back through the vault, name and photo through the store.
    const std::shared_ptr<Preferences> reopened = m_fixture.backend.config.openOwnPreferences();
    const auto restartedToken = std::make_shared<AccessToken>(m_fixture.backend.config.vault, reopened);
    // The new object has to load before current() is compared; the token can only come from the
    // vault and the file, as it shares no memory with the first one.
    test::await(restartedToken->loadAtStart());
    QCOMPARE(restartedToken->current(), token);
    // Only the token and the preferences are handed over: restoring the account has to manage with
    // these two.
    AccountStore restarted(nullptr, restartedToken, reopened, nullptr, nullptr);
    restarted.restoreAccount();
    QCOMPARE(restarted.fullName(), std::optional<QString>(QStringLiteral("Ayse Kaya")));

    // The backend takes the token on its bearer-protected route.
    const auto me = m_fixture.backend.server.send("GET", QStringLiteral("/api/auth/me"), {},
                                                  {{"Authorization", "Bearer " + token.toUtf8()}});
    QCOMPARE(me.status, 200);
    QCOMPARE(me.json()["email"], Json("ayse@lumo.test"));
}

void TestAccountStore::logoutWinsOverALateLogin_data()
{
    QTest::addColumn<bool>("whileWritingToken");
    QTest::newRow("logout while the login request runs") << false;
    QTest::newRow("logout while the login stores its token") << true;
}

// A logout that begins while a login is under way must decide the outcome, whether the login is
// still waiting for the server or already storing its token.
void TestAccountStore::logoutWinsOverALateLogin()
{
    QFETCH(bool, whileWritingToken);

    auto vault = std::make_shared<GatedVault>();
    GatedVault *gated = vault.get();
    m_fixture.reset(vault);
    const Json reply{{"accessToken", jwtFor(R"({"email":"a@b.cc"})").toStdString()}, {"fullName", "Ayse"}};
    // In the first row the reply is held back, so the request is still open when the logout comes.
    // In the second it is sent at once, and the gate does the holding.
    m_fixture.backend.server.script("POST", QStringLiteral("/api/auth/login"), 200, reply, whileWritingToken ? 0 : 300);

    // The task is kept and not awaited, so the login is still unfinished when the logout starts.
    QCoro::Task<LoginResult> login = store().logIn(QStringLiteral("a@b.cc"), QStringLiteral("secret1"));
    if (whileWritingToken) {
        // One protect() call means that the reply has been read and the login now waits at the
        // closed gate, which is the moment this row is about.
        QVERIFY(QTest::qWaitFor([&] { return gated->protectCalls == 1; }, 5000));
    } else {
        QVERIFY(m_fixture.backend.server.waitForRequests(QStringLiteral("/api/auth/login"), 1));
        // The login has not asked for the token to be protected yet; with the gate open it would
        // not be held up there later.
        gated->open();
    }
    // The logout has to start before the gate opens, or the login could finish first and the row
    // would test an ordinary logout.
    QCoro::Task<> logout = store().logOut();
    gated->open();
    test::await(std::move(logout));
    // The login is awaited as well, although the logout is done: the checks below mean something
    // only once it has had its chance to write.
    const LoginResult result = test::await(std::move(login));

    QVERIFY(!result.session);
    QVERIFY(!m_fixture.backend.config.token->isLoggedIn());
    QCOMPARE(storedToken(*m_fixture.backend.config.preferences), std::nullopt);
    QCOMPARE(store().fullName(), std::nullopt);
    // The next start is a guest too.
    AccessToken restarted(m_fixture.backend.config.vault, m_fixture.backend.config.openOwnPreferences());
    test::await(restarted.loadAtStart());
    QVERIFY(!restarted.isLoggedIn());
}

// The account exists and the password is right, so the vault is the only thing that can fail here.
void TestAccountStore::failedTokenStoreLeavesAGuest()
{
    auto vault = std::make_shared<platform::FakeTokenVault>();
    vault->setFailProtect(true);
    m_fixture.reset(vault);
    m_fixture.createAccount(QStringLiteral("b@lumo.test"), QStringLiteral("Bora"), QStringLiteral("secret1"));

    // The error reaches the caller, and the checks after it make sure that no half login remains:
    // no token in memory, no name, nothing stored.
    QVERIFY_THROWS_EXCEPTION(platform::TokenVaultError,
                             test::await(store().logIn(QStringLiteral("b@lumo.test"), QStringLiteral("secret1"))));
    QVERIFY(!m_fixture.backend.config.token->isLoggedIn());
    QCOMPARE(store().fullName(), std::nullopt);
    QCOMPARE(storedToken(*m_fixture.backend.config.preferences), std::nullopt);
}

// Logging out must empty the account in memory even if the disk refuses. The name, the token and
// the photo are set first so that there is something to clear.
void TestAccountStore::logoutClearsTheAccountWhenARemovalFails()
{
    m_fixture.createAccount(QStringLiteral("c@lumo.test"), QStringLiteral("Cem"), QStringLiteral("secret1"));
    QVERIFY(test::await(store().logIn(QStringLiteral("c@lumo.test"), QStringLiteral("secret1"))).session);
    m_fixture.picker->answers.push_back([] { return std::optional<std::string>("/tmp/cem.png"); });
    QVERIFY(test::await(store().pickProfilePhoto()));

    // A folder where the preferences file should be: every removal fails, even for root.
    const QString file = m_fixture.backend.config.preferencesFile();
    QVERIFY(QFile::remove(file));
    // mkpath() creates a folder with the file's own name, which can't be removed or replaced as a
    // file.
    QVERIFY(QDir().mkpath(file));
    // A failed QVERIFY returns from the function at once. The guard still takes the folder away
    // then, so it can't disturb later tests.
    const auto cleanup = qScopeGuard([file] { QDir(file).removeRecursively(); });

    QSignalSpy changed(&store(), &AccountStore::accountChanged);
    // The caller still learns of the failed removal, but the account has been cleared by then, and
    // the change is announced once.
    QVERIFY_THROWS_EXCEPTION(PreferencesError, test::await(store().logOut()));
    QVERIFY(!m_fixture.backend.config.token->isLoggedIn());
    QCOMPARE(store().fullName(), std::nullopt);
    QCOMPARE(store().profilePhotoPath(), std::nullopt);
    QCOMPARE(changed.count(), 1);
}

// Both sub and email change from one row to the other, so the table doesn't say which of the two
// decides.
void TestAccountStore::anotherAccountDropsThePhoto_data()
{
    QTest::addColumn<QByteArray>("firstClaims");
    QTest::addColumn<QByteArray>("secondClaims");
    QTest::addColumn<bool>("photoKept");

    QTest::newRow("same account again") << QByteArray(R"({"sub":"1","email":"a@b.cc"})")
                                        << QByteArray(R"({"sub":"1","email":"a@b.cc"})") << true;
    QTest::newRow("another account") << QByteArray(R"({"sub":"1","email":"a@b.cc"})")
                                     << QByteArray(R"({"sub":"2","email":"z@b.cc"})") << false;
}

void TestAccountStore::anotherAccountDropsThePhoto()
{
    QFETCH(QByteArray, firstClaims);
    QFETCH(QByteArray, secondClaims);
    QFETCH(bool, photoKept);

    const QString path = QStringLiteral("/tmp/first.png");
    m_fixture.backend.server.script("POST", QStringLiteral("/api/auth/login"), 200,
                                    Json{{"accessToken", jwtFor(firstClaims).toStdString()}, {"fullName", "One"}});
    QVERIFY(test::await(store().logIn(QStringLiteral("a@b.cc"), QStringLiteral("secret1"))).session);
    // Each queued answer is a function, so a test can let the dialog return a path or throw.
    m_fixture.picker->answers.push_back([path] { return std::optional<std::string>(path.toStdString()); });
    QVERIFY(test::await(store().pickProfilePhoto()));

    // Created after the first login, so that only the second one can count as a switch.
    QSignalSpy switched(&store(), &AccountStore::accountSwitched);
    m_fixture.backend.server.script("POST", QStringLiteral("/api/auth/login"), 200,
                                    Json{{"accessToken", jwtFor(secondClaims).toStdString()}, {"fullName", "Two"}});
    QVERIFY(test::await(store().logIn(QStringLiteral("z@b.cc"), QStringLiteral("secret1"))).session);

    QCOMPARE(store().fullName(), std::optional<QString>(QStringLiteral("Two")));
    QCOMPARE(store().profilePhotoPath(), photoKept ? std::optional<QString>(path) : std::nullopt);
    // The preferences are checked besides the store, because a path left behind there would bring
    // the old photo back at the next start.
    QCOMPARE(readStoredPhotoPath(*m_fixture.backend.config.preferences),
             photoKept ? std::optional<QString>(path) : std::nullopt);
    QCOMPARE(switched.count(), photoKept ? 0 : 1);
}

void TestAccountStore::photoPickAndRemove()
{
    QTemporaryFile picture(QDir::tempPath() + QStringLiteral("/photo-XXXXXX.png"));
    // The name is only final once the file is open: the X's in the template are replaced then.
    QVERIFY(picture.open());
    const QString path = picture.fileName();

    // Cancelled: nothing changes.
    QVERIFY(!test::await(store().pickProfilePhoto()));
    QCOMPARE(store().profilePhotoPath(), std::nullopt);
    // Chosen: only the path is kept, as the dialog gave it.
    m_fixture.picker->answers.push_back([path] { return std::optional<std::string>(path.toStdString()); });
    QVERIFY(test::await(store().pickProfilePhoto()));
    QCOMPARE(store().profilePhotoPath(), std::optional<QString>(path));
    QCOMPARE(readStoredPhotoPath(*m_fixture.backend.config.preferences), std::optional<QString>(path));
    // A failing dialog is a cancel: nothing changes, nothing is thrown at the header's menu.
    m_fixture.picker->answers.push_back(
        []() -> std::optional<std::string> { throw platform::ImagePickerError("no portal"); });
    // Has to come before the call that logs. It also makes the warning compulsory: the test fails
    // if no such message appears.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("picture dialog failed")));
    QVERIFY(!test::await(store().pickProfilePhoto()));
    QCOMPARE(store().profilePhotoPath(), std::optional<QString>(path));
    // Removed: the key goes, the file stays.
    test::await(store().removeProfilePhoto());
    QCOMPARE(store().profilePhotoPath(), std::nullopt);
    QCOMPARE(readStoredPhotoPath(*m_fixture.backend.config.preferences), std::nullopt);
    QVERIFY(QFile::exists(path));
}

void TestAccountStore::externalSignInFailsQuietly()
{
    // Set up before the store is used, so that errors which nobody awaits are recorded from the
    // start.
    const test::UncaughtErrors uncaughtErrors;
    const QStringList &uncaught = uncaughtErrors.errors();

    store().restoreAccount();
    // Gives work that restoreAccount() may have left running time to fail, since such an error
    // would only surface from the event loop.
    QTest::qWait(50);
    QVERIFY(uncaught.isEmpty());
    QVERIFY(!store().isGoogleReady());

    // The two entry points differ: signing in turns the failure into a message in the result,
    // while ensureGoogleSignInReady() passes the exception on.
    const LoginResult result = test::await(store().signInWithGoogle());
    QVERIFY(!result.session);
    QVERIFY(!result.requiresVerification);
    QCOMPARE(result.message, std::optional<QString>(QStringLiteral("Google girisi basarisiz: UnimplementedError")));
    QVERIFY(!m_fixture.backend.config.token->isLoggedIn());
    // Each preparation tries again, since none succeeded.
    QVERIFY_THROWS_EXCEPTION(UnimplementedError, test::await(store().ensureGoogleSignInReady()));
    QVERIFY_THROWS_EXCEPTION(UnimplementedError, test::await(store().ensureGoogleSignInReady()));
    QVERIFY(uncaught.isEmpty());
}

namespace {
// A Qt message handler is a plain function and can't capture anything, so the list it writes to is
// reached through this pointer. It is null outside the test that collects the log.
QStringList *g_logLines = nullptr;
void captureLog(QtMsgType, const QMessageLogContext &, const QString &message)
{
    if (g_logLines != nullptr) {
        g_logLines->append(message);
    }
}
} // namespace

// Walks through verification, a password reset, a refused login and a logout with the log
// captured, then searches the log for the passwords and tokens used.
void TestAccountStore::secretsNeverReachTheLog()
{
    QStringList lines;
    g_logLines = &lines;
    // Debug output is switched on for all categories, since a secret is easily written at a level
    // that is normally hidden.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
    const QtMessageHandler previous = qInstallMessageHandler(captureLog);
    // The old handler is put back before the pointer is cleared. The guard is declared after the
    // list, so it is destroyed first and the handler never sees a list that is gone.
    const auto cleanup = qScopeGuard([previous] {
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(QString());
        g_logLines = nullptr;
    });

    const QString password = QStringLiteral("Pa55-word-xyz");
    const auto account =
        m_fixture.createAccount(QStringLiteral("d@lumo.test"), QStringLiteral("Deniz"), password, false);
    QVERIFY(test::await(store().logIn(account.email, password)).requiresVerification);
    QVERIFY(test::await(store().resendVerification(account.email, password)));
    // The code would normally be sent to the user; the test reads it from the account on the
    // server, as it does with the reset token below.
    const QString code =
        QString::fromStdString(m_fixture.accountOnServer(account.email)["verificationCode"].get<std::string>());
    QVERIFY(test::await(store().verifyEmail(account.userId, code)));
    QVERIFY(test::await(store().requestPasswordReset(account.email)).ok);
    const QString resetToken =
        QString::fromStdString(m_fixture.accountOnServer(account.email)["resetToken"].get<std::string>());
    const QString newPassword = QStringLiteral("N3w-secret-abc");
    QVERIFY(test::await(store().resetPassword(resetToken, newPassword)));
    // The old password must be refused after the reset. This also sends it through the failing
    // path, whose messages are searched as well.
    QVERIFY(!test::await(store().logIn(account.email, password)).session);
    QVERIFY(test::await(store().logIn(account.email, newPassword)).session);
    // Read before the logout, which clears it; an empty string would be found in any log.
    const QString accessToken = m_fixture.backend.config.token->current();
    test::await(store().logOut());

    // With no captured lines the search below would succeed without proving anything.
    QVERIFY(!lines.isEmpty());
    const QString all = lines.join(u'\n');
    for (const QString &secret : {password, newPassword, resetToken, accessToken}) {
        // The failure message doesn't name the secret, so the test report doesn't give it away in
        // turn.
        QVERIFY2(!all.contains(secret), qPrintable(QStringLiteral("a secret reached the log")));
    }
}

QTEST_GUILESS_MAIN(TestAccountStore)
#include "tst_account_store.moc"
