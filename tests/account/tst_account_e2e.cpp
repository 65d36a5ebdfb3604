#include "account/account_store.h"
#include "account/register_page.h"
#include "account/verify_email_page.h"
#include "app/app_window.h"
#include "app/bootstrap.h"
#include "app/header_bar.h"
#include "app/main_shell.h"
#include "app/service_locator.h"
#include "app/side_navigation_rail.h"
#include "app/sign_in_prompt_card.h"
#include "core/access_token.h"
#include "core/api_client.h"
#include "core/async.h"
#include "core/error_hooks.h"
#include "core/remote_log.h"
#include "core/preferences.h"
#include "platform/token_vault/token_vault.h"
#include "support/backend_fixture.h"
#include "support/json_compare.h"
#include "ui/confirm_dialog.h"
#include "ui/dialog_action_button.h"

#include <QAbstractButton>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QLineEdit>
#include <QTest>

#include <memory>

using namespace lumo;

namespace {

// One run of the application as main() makes it: its own services and window, the real start-up
// (the token read through the desktop's secret service), the real shell.
struct AppRun {
    AppRun()
    {
        // The dev backend the parent test started.
        services.registerLazySingleton<ApiEndpoint>(
            [] { return std::make_shared<ApiEndpoint>(qEnvironmentVariable("LUMO_E2E_BACKEND")); });
        spawn(runBootstrap(window, {}, BootstrapSteps::standard(services, hooks)));
    }
    // As main() ends: the services go first, then the window.
    ~AppRun() { services.reset(); }

    [[nodiscard]] AccessToken &token() { return *services.get<AccessToken>(); }

    // Each run's own: gone with the run, so the next one installs afresh.
    ErrorHooks hooks{std::make_shared<RemoteLog>()};

    [[nodiscard]] MainShell *shell() const { return window.findChild<MainShell *>(); }
    [[nodiscard]] bool shellReady() const { return shell() != nullptr && shell()->isVisible(); }
    template <typename T>
    [[nodiscard]] T *shown() const
    {
        for (T *candidate : window.findChildren<T *>()) {
            if (candidate->isVisible()) {
                return candidate;
            }
        }
        return nullptr;
    }

    ServiceLocator services;
    AppWindow window;
};

QLineEdit *field(const QWidget *page, const QString &label)
{
    for (QLineEdit *candidate : page->findChildren<QLineEdit *>()) {
        if (candidate->accessibleName() == label) {
            return candidate;
        }
    }
    return nullptr;
}

void type(QLineEdit *target, const QString &text)
{
    QVERIFY(target != nullptr);
    target->setFocus();
    QTest::keyClicks(target, text);
}

// One GET to the dev backend (the parent's), as JSON; status 0 when nothing answered.
std::pair<int, Json> getJson(const QString &pathAndQuery, const QByteArray &bearer = {})
{
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(qEnvironmentVariable("LUMO_E2E_BACKEND") + pathAndQuery));
    if (!bearer.isEmpty()) {
        request.setRawHeader("Authorization", "Bearer " + bearer);
    }
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 10000)) {
        return {0, Json()};
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return {status, Json::parse(reply->readAll().toStdString(), nullptr, false)};
}

QString phase()
{
    return qEnvironmentVariable("LUMO_E2E_PHASE");
}

const QString kPassword = QStringLiteral("e2e-secret-1");

} // namespace

// A guest registers, verifies the code the backend printed, is signed in, starts the application
// again (token back from the desktop's secret service) and is still signed in; then logs out, and
// the next start is a guest's.
class TestAccountE2e final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            QSKIP("needs an X server (run under xvfb-run)");
        }
        if (phase().isEmpty()) {
            // Only the parent has a private config folder and the backend; its phases share both.
            m_backend = std::make_unique<test::BackendFixture>();
            QVERIFY2(m_backend->start(), qPrintable(m_backend->server.errorString()));
        }
    }
    void registerVerifyRestartAndLogOut();
    // The phases, each run in a process of its own by the test above.
    void firstRun();
    void restartSignedIn();
    void restartAsGuest();

private:
    std::unique_ptr<test::BackendFixture> m_backend;
};

void TestAccountE2e::registerVerifyRestartAndLogOut()
{
    if (!phase().isEmpty()) {
        QSKIP("runs the phases as processes of their own");
    }
    m_backend->reset();
    // Each phase is a process of its own: a real exit and a new start between them, with the
    // preferences folder, the secret service and the display of this run.
    const QString email = QStringLiteral("e2e-%1@lumo.test").arg(QCoreApplication::applicationPid());
    for (const char *step : {"firstRun", "restartSignedIn", "restartAsGuest"}) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LUMO_E2E_PHASE"), QString::fromLatin1(step));
        environment.insert(QStringLiteral("LUMO_E2E_BACKEND"), m_backend->server.baseUrl());
        environment.insert(QStringLiteral("LUMO_E2E_EMAIL"), email);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_backend->config.path());
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(step)});
        QVERIFY(child.waitForFinished(120000));
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, step);
    }
}

void TestAccountE2e::firstRun()
{
    if (phase() != u"firstRun") {
        QSKIP("a phase of registerVerifyRestartAndLogOut");
    }
    const QString email = qEnvironmentVariable("LUMO_E2E_EMAIL");
    AppRun run;
    QVERIFY(QTest::qWaitFor([&] { return run.shellReady(); }, 15000));
    QVERIFY(!run.token().isLoggedIn());
    SignInPromptCard *card = nullptr;
    QVERIFY(QTest::qWaitFor([&] { return (card = run.shown<SignInPromptCard>()) != nullptr; }, 10000));
    QTest::mouseClick(card->registerButton(), Qt::LeftButton);

    RegisterPage *registration = nullptr;
    QVERIFY(QTest::qWaitFor([&] { return (registration = run.shown<RegisterPage>()) != nullptr; }, 5000));
    type(field(registration, QStringLiteral("Ad Soyad")), QStringLiteral("Deniz Yilmaz"));
    type(field(registration, QStringLiteral("E-posta")), email);
    type(field(registration, QStringLiteral("Sifre")), kPassword);
    type(field(registration, QStringLiteral("Sifre Tekrar")), kPassword);
    QTest::keyClick(field(registration, QStringLiteral("Sifre Tekrar")), Qt::Key_Return);

    VerifyEmailPage *verify = nullptr;
    QVERIFY(QTest::qWaitFor([&] { return (verify = run.shown<VerifyEmailPage>()) != nullptr; }, 10000));
    // The code as a developer reads it from the backend.
    const auto [status, account] = getJson(QStringLiteral("/__test/auth/account?email=") + email);
    QCOMPARE(status, 200);
    const QString code = QString::fromStdString(account["verificationCode"].get<std::string>());
    verify->findChild<QLineEdit *>(QStringLiteral("codeDigit0"))->setFocus();
    for (const QChar digit : code) {
        QTest::keyClicks(QApplication::focusWidget(), QString(digit));
    }

    QVERIFY(QTest::qWaitFor([&] { return run.token().isLoggedIn() && run.shown<RegisterPage>() == nullptr; }, 10000));
    QVERIFY(QTest::qWaitFor([&] { return run.shell()->header()->userButton()->nameLine() == u"Deniz Yilmaz"; }, 5000));
    // The preferences hold the vault's reference, never the token or the password.
    QFile preferences(run.services.get<Preferences>()->fileName());
    QVERIFY(preferences.open(QIODevice::ReadOnly));
    const QByteArray stored = preferences.readAll();
    QVERIFY(!stored.contains(run.token().current().toUtf8()));
    QVERIFY(!stored.contains(kPassword.toUtf8()));
}

void TestAccountE2e::restartSignedIn()
{
    if (phase() != u"restartSignedIn") {
        QSKIP("a phase of registerVerifyRestartAndLogOut");
    }
    AppRun run;
    QVERIFY(QTest::qWaitFor([&] { return run.shellReady(); }, 15000));
    QVERIFY(run.token().isLoggedIn());
    QVERIFY(QTest::qWaitFor([&] { return run.shell()->header()->userButton()->nameLine() == u"Deniz Yilmaz"; }, 5000));
    // The token read back from the secret service is the backend's: its protected route takes it.
    const auto [status, claims] = getJson(QStringLiteral("/api/auth/me"), run.token().current().toUtf8());
    QCOMPARE(status, 200);
    QCOMPARE(claims["email"], Json(qEnvironmentVariable("LUMO_E2E_EMAIL").toStdString()));

    run.window.resize(1280, 720);
    QVERIFY(QTest::qWaitFor([&] { return run.shell()->rail() != nullptr && run.shell()->rail()->isVisible(); }, 5000));
    QTest::mouseClick(run.shell()->rail()->logoutButton(), Qt::LeftButton);
    ConfirmDialogView *dialog = nullptr;
    QVERIFY(QTest::qWaitFor([&] { return (dialog = run.shown<ConfirmDialogView>()) != nullptr; }, 5000));
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return !run.token().isLoggedIn(); }, 5000));
    // The store lets go of the name once the stored values (and the secret) are gone.
    const std::shared_ptr<AccountStore> store = run.services.get<AccountStore>();
    QVERIFY(QTest::qWaitFor([&] { return !store->fullName().has_value(); }, 5000));
    QVERIFY(QTest::qWaitFor([&] { return run.shown<SignInPromptCard>() != nullptr; }, 5000));
}

void TestAccountE2e::restartAsGuest()
{
    if (phase() != u"restartAsGuest") {
        QSKIP("a phase of registerVerifyRestartAndLogOut");
    }
    AppRun run;
    QVERIFY(QTest::qWaitFor([&] { return run.shellReady(); }, 15000));
    QVERIFY(!run.token().isLoggedIn());
    QCOMPARE(run.services.get<Preferences>()->string(QString::fromLatin1(prefs::kAccessToken)), std::nullopt);
    QVERIFY(run.shown<SignInPromptCard>() != nullptr);
}

QTEST_MAIN(TestAccountE2e)
#include "tst_account_e2e.moc"
