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
#include "core/async.h"
#include "core/preferences.h"
#include "platform/token_vault/token_vault.h"
#include "support/backend_fixture.h"
#include "support/json_compare.h"
#include "ui/confirm_dialog.h"
#include "ui/dialog_action_button.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>

#include <memory>

using namespace lumo;

namespace {

// One run of the application as main() makes it: its own services and window, the real start-up
// (the token read through the desktop's secret service), the real shell.
struct AppRun {
    AppRun() { spawn(runBootstrap(window, {}, BootstrapSteps::standard(services))); }
    ~AppRun()
    {
        window.setContent(nullptr);
        services.reset();
    }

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

// A process exit and a new start: nothing in memory survives, the stored values do.
void endProcess()
{
    closePreferencesForTesting();
    resetAccessTokenForTesting();
    setTokenVault(platform::createSystemTokenVault());
}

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
        QVERIFY2(m_backend.start(), qPrintable(m_backend.server.errorString()));
    }
    void registerVerifyRestartAndLogOut();

private:
    test::BackendFixture m_backend;
};

void TestAccountE2e::registerVerifyRestartAndLogOut()
{
    m_backend.reset();
    endProcess();
    const QString email = QStringLiteral("e2e-%1@lumo.test").arg(QCoreApplication::applicationPid());
    const QString password = QStringLiteral("e2e-secret-1");
    {
        AppRun run;
        QVERIFY(QTest::qWaitFor([&] { return run.shellReady(); }, 15000));
        QVERIFY(!isLoggedIn());
        SignInPromptCard *card = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (card = run.shown<SignInPromptCard>()) != nullptr; }, 10000));
        QTest::mouseClick(card->registerButton(), Qt::LeftButton);

        RegisterPage *registration = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (registration = run.shown<RegisterPage>()) != nullptr; }, 5000));
        type(field(registration, QStringLiteral("Ad Soyad")), QStringLiteral("Deniz Yilmaz"));
        type(field(registration, QStringLiteral("E-posta")), email);
        type(field(registration, QStringLiteral("Sifre")), password);
        type(field(registration, QStringLiteral("Sifre Tekrar")), password);
        QTest::keyClick(field(registration, QStringLiteral("Sifre Tekrar")), Qt::Key_Return);

        VerifyEmailPage *verify = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (verify = run.shown<VerifyEmailPage>()) != nullptr; }, 10000));
        // The code as a developer reads it on the backend's console.
        const auto response = m_backend.server.send("GET", QStringLiteral("/__test/auth/account?email=") + email);
        const QString code = QString::fromStdString(response.json()["verificationCode"].get<std::string>());
        QVERIFY(m_backend.server.consoleOutput().contains(code.toUtf8()));
        QLineEdit *first = verify->findChild<QLineEdit *>(QStringLiteral("codeDigit0"));
        first->setFocus();
        for (const QChar digit : code) {
            QTest::keyClicks(QApplication::focusWidget(), QString(digit));
        }

        QVERIFY(QTest::qWaitFor([&] { return isLoggedIn() && run.shown<RegisterPage>() == nullptr; }, 10000));
        QVERIFY(
            QTest::qWaitFor([&] { return run.shell()->header()->userButton()->nameLine() == u"Deniz Yilmaz"; }, 5000));
        // The preferences hold the vault's reference, not the token.
        QVERIFY(!m_backend.config.preferencesText().contains(currentAccessToken().toUtf8()));
        QVERIFY(!m_backend.config.preferencesText().contains(password.toUtf8()));
    }

    endProcess();
    {
        AppRun run;
        QVERIFY(QTest::qWaitFor([&] { return run.shellReady(); }, 15000));
        QVERIFY(isLoggedIn());
        QVERIFY(
            QTest::qWaitFor([&] { return run.shell()->header()->userButton()->nameLine() == u"Deniz Yilmaz"; }, 5000));
        // The token read back is the backend's, and its protected route takes it.
        const auto me = m_backend.server.send("GET", QStringLiteral("/api/auth/me"), {},
                                              {{"Authorization", "Bearer " + currentAccessToken().toUtf8()}});
        QCOMPARE(me.status, 200);
        QCOMPARE(me.json()["email"], Json(email.toStdString()));

        run.shell()->resize(1280, 720);
        QVERIFY(
            QTest::qWaitFor([&] { return run.shell()->rail() != nullptr && run.shell()->rail()->isVisible(); }, 5000));
        QTest::mouseClick(run.shell()->rail()->logoutButton(), Qt::LeftButton);
        ConfirmDialogView *dialog = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (dialog = run.shown<ConfirmDialogView>()) != nullptr; }, 5000));
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !isLoggedIn(); }, 5000));
        // The store lets go of the name once the stored values (and the secret) are gone.
        const std::shared_ptr<AccountStore> store = run.services.get<AccountStore>();
        QVERIFY(QTest::qWaitFor([&] { return !store->fullName().has_value(); }, 5000));
        QVERIFY(QTest::qWaitFor([&] { return run.shown<SignInPromptCard>() != nullptr; }, 5000));
    }

    endProcess();
    {
        AppRun run;
        QVERIFY(QTest::qWaitFor([&] { return run.shellReady(); }, 15000));
        QVERIFY(!isLoggedIn());
        QVERIFY(openedPreferences() != nullptr);
        QCOMPARE(openedPreferences()->string(QString::fromLatin1(prefs::kAccessToken)), std::nullopt);
    }
}

QTEST_MAIN(TestAccountE2e)
#include "tst_account_e2e.moc"
