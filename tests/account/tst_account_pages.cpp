/*
 * Drives the login, registration, verification and profile pages through their controls, against
 * the dev backend or replies scripted for one of its routes. A test shows a page on a
 * StackNavigator, types and clicks by label, waits for the controller to go idle, then compares
 * the messages on the page, the requests the server received and the session in the store. The
 * backend is started once, while the fixture and the navigator are renewed before each test and
 * each data row. Scripts and signal spies have to be in place before the click that needs them.
 * Most waits are bounded polls, because replies arrive through the event loop.
 */
#include "ui/gradient_button.h"
#include "account/account_pages.h"
#include "account/account_store.h"
#include "account/login_page.h"
#include "account/login_page_controller.h"
#include "account/profile_page_controller.h"
#include "account/register_page_controller.h"
#include "account/verify_email_controller.h"
#include "account/page_navigator.h"
#include "account/profile_page.h"
#include "account/register_page.h"
#include "account/verify_email_page.h"
#include "account_fixture.h"
#include "core/access_token.h"
#include "core/async.h"
#include "support/accessible_lookup.h"
#include "support/await.h"
#include "support/json_compare.h"
#include "support/uncaught_errors.h"
#include "ui/dialog_action_button.h"
#include "ui/overlay_dialog.h"
#include "ui/overlay_host.h"
#include "ui/theme.h"

#include "platform/token_vault/fake/fake_token_vault.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryFile>
#include <QTest>

using namespace lumo;
using lumo::test::Press;

namespace {

// The shell's page stack as the account pages see it, in the window's content area (where the
// pages' dialogs open).
class StackNavigator final : public PageNavigator {
public:
    // The host gets a size here because many tests never show it, and a dialog's barrier is later
    // compared with the host's rectangle.
    StackNavigator()
    {
        host.setContent(&stack);
        host.resize(1000, 800);
    }
    // Members are destroyed in reverse order, so the host goes before the stack. This body runs
    // ahead of both and detaches the stack; otherwise the host would delete a child that was never
    // allocated on its own.
    ~StackNavigator() override
    {
        // A member, not the host's to delete.
        stack.setParent(nullptr);
    }
    // addWidget() makes the stack the page's parent, which is why the tests create pages with new
    // and never delete them. The page is also made current, because a stack that already has a
    // page would keep showing that one.
    void showPage(QWidget *page) override
    {
        stack.addWidget(page);
        stack.setCurrentWidget(page);
    }
    // removeWidget() takes the page off the stack at once but does not delete it. The deletion is
    // left to the event loop, since the page may still be running the signal or coroutine that
    // asked to be closed.
    void closePage(QWidget *page) override
    {
        stack.removeWidget(page);
        page->deleteLater();
    }
    // Null once the last page is closed.
    [[nodiscard]] QWidget *top() const { return stack.currentWidget(); }

    QStackedWidget stack;
    OverlayHost host;
};

// Controls are found as a user (or a screen reader) finds them: by their label.
QLineEdit *field(const QWidget *page, const QString &label)
{
    // The match is exact and the search covers nested children. Null means no field has that
    // label; type() turns that into a test failure, while a direct call on the result would crash.
    for (QLineEdit *candidate : page->findChildren<QLineEdit *>()) {
        if (candidate->accessibleName() == label) {
            return candidate;
        }
    }
    return nullptr;
}

// Accepts the accessible name as well as the text, so a button without visible text can be found
// too. The first match wins, so a label should be unique within the page.
QAbstractButton *button(const QWidget *page, const QString &label)
{
    for (QAbstractButton *candidate : page->findChildren<QAbstractButton *>()) {
        if (candidate->text() == label || candidate->accessibleName() == label) {
            return candidate;
        }
    }
    return nullptr;
}

// For labels with a changing part: "Tekrar gonder (" finds the resend button whether it says 60
// seconds or 12.
QAbstractButton *buttonStartingWith(const QWidget *page, const QString &prefix)
{
    for (QAbstractButton *candidate : page->findChildren<QAbstractButton *>()) {
        if (candidate->text().startsWith(prefix)) {
            return candidate;
        }
    }
    return nullptr;
}

// The text of the visible message box with that object name; empty when it is hidden.
QString message(const QWidget *page, const QString &name)
{
    const auto *box = page->findChild<QLabel *>(name);
    // Asks isHidden() and not isVisible(): in a window that was never shown isVisible() is false
    // for every child, while isHidden() still tells whether the box itself was hidden.
    return box != nullptr && !box->isHidden() ? box->text() : QString();
}

// Replaces the text without key events, so it works in a window that is neither shown nor active.
// The clear() step is a text change of its own. A failed QVERIFY leaves only this helper, and the
// calling test runs on with the failure recorded.
void type(QLineEdit *target, const QString &text)
{
    QVERIFY(target != nullptr);
    target->clear();
    target->insert(text);
}

// The encoding of a JWT's parts: the URL alphabet with no padding. "{}" is "e30=" in plain Base64
// and becomes "e30" here.
QString base64Url(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace

class TestAccountPages final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Started once for all the tests. What a test leaves behind is dealt with by the reset in
    // init().
    void initTestCase() { QVERIFY2(m_fixture.start(), qPrintable(m_fixture.backend.server.errorString())); }
    void init()
    {
        // The order is free here, but both must be renewed before a test calls services(), which
        // passes on the current store and navigator.
        m_fixture.reset();
        m_navigator = std::make_unique<StackNavigator>();
    }
    // Destroys the remaining pages now, while the store and the theme they were given still exist,
    // and before the next init() replaces the store.
    void cleanup() { m_navigator.reset(); }

    void loginRepliesOnThePage_data();
    void loginRepliesOnThePage();
    void loginSubmitIsIgnoredWhileBusy();
    void failedTokenStoreClearsTheBusyState();
    void unverifiedLoginTakesTheVerificationDetour();
    void leavingTheLoginPageWhileItWaitsChangesNothing();
    void forgotPasswordFillsTheTokenAndResets();
    void forgotPasswordDialogIsModal_data();
    void forgotPasswordDialogIsModal();
    void registrationFlowEndsSignedIn();
    void registrationRepliesOnThePage_data();
    void registrationRepliesOnThePage();
    void externalSignInFailureStaysOnItsPage_data();
    void externalSignInFailureStaysOnItsPage();
    void verificationBoxesMoveTheFocusAndSendTheCode();
    void sixthDigitIsSentWhileAVerificationRuns();
    void wrongCodeIsOverwrittenFromTheFirstBox_data();
    void wrongCodeIsOverwrittenFromTheFirstBox();
    void backArrowAnswersReturnEnterAndSpace_data();
    void backArrowAnswersReturnEnterAndSpace();
    void resendCountdown_data();
    void resendCountdown();
    void profileShowsTheClaimsAndKeepsOnlyThePhotoPath();

private:
    // Built anew on each call, because init() replaces the store and the navigator, and a test may
    // call m_fixture.reset() itself. A copy kept across such a reset would hold the earlier store.
    AccountPageServices services() { return AccountPageServices{m_fixture.store, &m_theme, m_navigator.get()}; }
    // Opens a page through its open function and keeps the task; the page is on top afterwards.
    template <typename Page>
    Page *topPage() const
    {
        // Null when the stack is empty or a page of another type is on top. Tests poll this to see
        // when the next page has opened.
        return qobject_cast<Page *>(m_navigator->top());
    }

    test::AccountFixture m_fixture;
    ThemeController m_theme;
    // Declared after the fixture and the theme, so it is destroyed before them even if cleanup()
    // did not run.
    std::unique_ptr<StackNavigator> m_navigator;
};

// Rows with sent set to false must be refused on the page itself; their status and reply are
// scripted but must never be asked for. The other rows cover how a reply of the server turns into
// a message or a session.
void TestAccountPages::loginRepliesOnThePage_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("status");
    QTest::addColumn<Json>("reply");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("loggedIn");

    const Json none = nullptr;
    // Shaped like a JWT: header, payload with the address, signature. The signature is a bare "s",
    // so the "signed in" row passes only as long as the client does not insist on a real one.
    const QString token = base64Url("{}") + u'.' + base64Url(R"({"email":"a@b.cc"})") + QStringLiteral(".s");
    QTest::newRow("empty password") << "a@b.cc"
                                    << "" << 200 << none << false << "E-posta ve sifre gereklidir." << false;
    QTest::newRow("address of spaces") << "   "
                                       << "secret1" << 200 << none << false << "E-posta ve sifre gereklidir." << false;
    QTest::newRow("wrong password") << "a@b.cc"
                                    << "secret1" << 401 << Json{{"message", "x"}} << true
                                    << "Giris basarisiz. E-posta veya sifre hatali." << false;
    // A 200 is not enough for a session: this row and the next have no usable token, one missing
    // and one empty, and both must end with the general failure text.
    QTest::newRow("reply without token") << "a@b.cc"
                                         << "secret1" << 200 << Json{{"fullName", "A"}} << true << "Giris basarisiz."
                                         << false;
    QTest::newRow("empty token") << "a@b.cc"
                                 << "secret1" << 200 << Json{{"accessToken", ""}} << true << "Giris basarisiz."
                                 << false;
    // A 403 without a user id leaves nothing to open the verification page with, so the server's
    // own message is shown on the login page.
    QTest::newRow("unverified without id")
        << "a@b.cc"
        << "secret1" << 403 << Json{{"message", "Dogrulayin"}} << true << "Dogrulayin" << false;
    QTest::newRow("signed in") << " a@b.cc "
                               << "secret1" << 200 << Json{{"accessToken", token.toStdString()}, {"fullName", "A"}}
                               << true << QString() << true;
}

void TestAccountPages::loginRepliesOnThePage()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(int, status);
    QFETCH(Json, reply);
    QFETCH(bool, sent);
    QFETCH(QString, error);
    QFETCH(bool, loggedIn);

    // Scripted before the click, so the request cannot reach the route's real handler.
    m_fixture.backend.server.script("POST", QStringLiteral("/api/auth/login"), status, reply);
    auto *page = new LoginPage(services());
    m_navigator->showPage(page);
    // Connected before the click, because a signal emitted earlier than the spy's creation is not
    // recorded.
    QSignalSpy finished(page, &LoginPage::finished);
    type(field(page, QStringLiteral("E-posta")), email);
    type(field(page, QStringLiteral("Sifre")), password);
    button(page, QStringLiteral("Giris Yap"))->click();

    // A refused input never makes the controller busy, so this passes at once for those rows. For
    // the others it ends with the reply, seen either as an idle controller or as the finished
    // signal.
    QVERIFY(QTest::qWaitFor([&] { return !page->controller().isBusy() || !finished.isEmpty(); }, 5000));
    const auto requests = m_fixture.backend.server.requests(QStringLiteral("/api/auth/login"));
    QCOMPARE(requests.size(), sent ? 1 : 0);
    if (sent) {
        // Trimmed address, password as typed.
        QCOMPARE(requests.first().json()["email"], Json(email.trimmed().toStdString()));
        QCOMPARE(requests.first().json()["password"], Json(password.toStdString()));
    }
    QCOMPARE(m_fixture.backend.config.token->isLoggedIn(), loggedIn);
    // A failed login must not emit finished, as that would close the page and take the message
    // with it. A successful one emits it exactly once.
    QCOMPARE(finished.size(), loggedIn ? 1 : 0);
    if (!loggedIn) {
        QCOMPARE(message(page, QStringLiteral("loginError")), error);
        QVERIFY(button(page, QStringLiteral("Giris Yap"))->isEnabled());
    } else {
        QCOMPARE(finished.first().first().toBool(), true);
    }
}

void TestAccountPages::loginSubmitIsIgnoredWhileBusy()
{
    // The reply is held back for 300 ms, which leaves time to look at the busy page and to press
    // Return while the first request is still out.
    m_fixture.backend.server.script("POST", QStringLiteral("/api/auth/login"), 401, Json::object(), 300);
    auto *page = new LoginPage(services());
    m_navigator->showPage(page);
    type(field(page, QStringLiteral("E-posta")), QStringLiteral("a@b.cc"));
    type(field(page, QStringLiteral("Sifre")), QStringLiteral("secret1"));
    page->submitLogin();
    QVERIFY(page->controller().isBusy());
    // The submit button turns its progress circle while the request runs, and shows its label after.
    auto *submit = qobject_cast<GradientButton *>(button(page, QStringLiteral("Giris Yap")));
    // The null check comes first because the cast fails if the button is not a GradientButton, and
    // the later operands would then use a null pointer.
    QVERIFY(submit != nullptr && submit->isBusy() && !submit->isEnabled());
    // The other ways off the form are closed during the request as well, so a password reset or an
    // external sign-in cannot start beside the login.
    QVERIFY(!button(page, QStringLiteral("Sifremi Unuttum"))->isEnabled());
    QVERIFY(!button(page, QStringLiteral("Google ile Giris Yap"))->isEnabled());
    // The fields' return key still submits; a second request must not start.
    QTest::keyClick(field(page, QStringLiteral("Sifre")), Qt::Key_Return);
    // The count is taken after the first request has ended, so a submit that was put off until
    // then, and not ignored, has a chance to show up as well.
    QVERIFY(QTest::qWaitFor([&] { return !page->controller().isBusy(); }, 5000));
    QVERIFY(!submit->isBusy());
    QCOMPARE(m_fixture.backend.server.requests(QStringLiteral("/api/auth/login")).size(), 1);

    // The external sign-in fails with its message and leaves the page open and idle.
    button(page, QStringLiteral("Google ile Giris Yap"))->click();
    QVERIFY(QTest::qWaitFor([&] { return !page->controller().isBusy(); }, 5000));
    QCOMPARE(message(page, QStringLiteral("loginError")),
             QStringLiteral("Google girisi basarisiz: UnimplementedError"));
}

void TestAccountPages::failedTokenStoreClearsTheBusyState()
{
    // The vault refuses to protect the token, so the server accepts the login but the session
    // cannot be stored.
    auto vault = std::make_shared<platform::FakeTokenVault>();
    vault->setFailProtect(true);
    // A second reset after the one in init(), needed to build the store on the failing vault. It
    // has to come before createAccount(), which puts the account on the freshly reset backend, and
    // before services().
    m_fixture.reset(vault);
    const auto account =
        m_fixture.createAccount(QStringLiteral("v@lumo.test"), QStringLiteral("Vedat"), QStringLiteral("secret1"));
    // Must exist before the click to catch an exception that escapes the login. The list is held
    // by reference, so errors added later are seen through it.
    const test::UncaughtErrors uncaughtErrors;
    const QStringList &uncaught = uncaughtErrors.errors();

    auto *page = new LoginPage(services());
    m_navigator->showPage(page);
    type(field(page, QStringLiteral("E-posta")), account.email);
    type(field(page, QStringLiteral("Sifre")), account.password);
    // Expected before it is logged. Qt Test also fails the test if the warning never comes, so
    // this line checks that the failure is logged.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("could not store the session")));
    button(page, QStringLiteral("Giris Yap"))->click();
    // An uncaught error ends the wait too, so that case fails at the next line straight away and
    // not after five seconds.
    QVERIFY(QTest::qWaitFor([&] { return !page->controller().isBusy() || !uncaught.isEmpty(); }, 5000));
    QVERIFY(uncaught.isEmpty());
    QVERIFY(!page->controller().isBusy());
    // The user sees the general failure text although the server said yes, and the token stays
    // logged out: a session that could not be stored is not kept in memory either.
    QCOMPARE(message(page, QStringLiteral("loginError")), QStringLiteral("Giris basarisiz."));
    QVERIFY(!m_fixture.backend.config.token->isLoggedIn());
}

void TestAccountPages::unverifiedLoginTakesTheVerificationDetour()
{
    const auto account =
        m_fixture.createAccount(QStringLiteral("e@lumo.test"), QStringLiteral("Ece"), QStringLiteral("secret1"), false);
    // The login page is already on top when this returns. The task stays pending until the page is
    // finished with, and its result tells whether the user is signed in.
    QCoro::Task<bool> login = openLoginPage(services());
    auto *page = topPage<LoginPage>();
    QVERIFY(page != nullptr);
    type(field(page, QStringLiteral("E-posta")), account.email);
    type(field(page, QStringLiteral("Sifre")), account.password);
    button(page, QStringLiteral("Giris Yap"))->click();

    QVERIFY(QTest::qWaitFor([&] { return topPage<VerifyEmailPage>() != nullptr; }, 5000));
    VerifyEmailPage *verify = topPage<VerifyEmailPage>();
    // The login page waits underneath, still busy: its login is not over until the verification
    // page has an answer.
    QVERIFY(page->controller().isBusy());
    const QString code =
        QString::fromStdString(m_fixture.accountOnServer(account.email)["verificationCode"].get<std::string>());
    // Filling the last of the six boxes sends the code, so no button is pressed here.
    for (int index = 0; index < 6; ++index) {
        type(verify->findChild<QLineEdit *>(QStringLiteral("codeDigit%1").arg(index)), code.mid(index, 1));
    }
    // One wait covers the rest of the detour: the code is accepted, the user is signed in and the
    // login page finishes with true.
    QVERIFY(test::await(std::move(login)));
    QVERIFY(m_fixture.backend.config.token->isLoggedIn());
    QCOMPARE(m_fixture.store->fullName(), std::optional<QString>(QStringLiteral("Ece")));
    // Both pages must be off the stack, the verification page as well as the login page that
    // opened it.
    QCOMPARE(m_navigator->stack.count(), 0);
}

void TestAccountPages::leavingTheLoginPageWhileItWaitsChangesNothing()
{
    const QString token = base64Url("{}") + u'.' + base64Url(R"({"email":"a@b.cc"})") + QStringLiteral(".s");
    m_fixture.backend.server.script("POST", QStringLiteral("/api/auth/forgot-password"), 200, Json{{"token", "late"}},
                                    300);
    QCoro::Task<bool> login = openLoginPage(services());
    // A QPointer because the page is deleted during the test; it turns null then, which is checked
    // at the end.
    QPointer<LoginPage> page = topPage<LoginPage>();
    button(page, QStringLiteral("Sifremi Unuttum"))->click();
    ForgotPasswordDialog *dialog = page->forgotPasswordDialog();
    QVERIFY(dialog != nullptr);
    type(field(dialog, QStringLiteral("E-posta")), QStringLiteral("a@b.cc"));
    button(dialog, QStringLiteral("Token Istek"))->click();
    // Leaves while the token request is still pending. The login task must end with false and not
    // wait for the reply.
    button(page, QStringLiteral("Geri"))->click();
    QVERIFY(!test::await(std::move(login)));
    // The late reply lands on nothing.
    QVERIFY(m_fixture.backend.server.waitForRequests(QStringLiteral("/api/auth/forgot-password"), 1));
    // Longer than the 300 ms the reply is held back, so the reply arrives during this wait, with
    // the dialog's page already closed. The wait also runs the event loop, which carries out the
    // page's deferred deletion.
    QTest::qWait(400);
    QVERIFY(page.isNull());
    QVERIFY(!m_fixture.backend.config.token->isLoggedIn());
}

void TestAccountPages::forgotPasswordFillsTheTokenAndResets()
{
    const auto account =
        m_fixture.createAccount(QStringLiteral("f@lumo.test"), QStringLiteral("Fuat"), QStringLiteral("secret1"));
    auto *page = new LoginPage(services());
    m_navigator->showPage(page);
    // The spaces check that the dialog takes over the trimmed address and not the raw text of the
    // field.
    type(field(page, QStringLiteral("E-posta")), QStringLiteral("  ") + account.email + QStringLiteral(" "));
    page->openForgotPasswordDialog();
    ForgotPasswordDialog *dialog = page->forgotPasswordDialog();
    QCOMPARE(field(dialog, QStringLiteral("E-posta"))->text(), account.email);

    // The dev backend sends its token by "e-mail" (its console); the reply only says so.
    button(dialog, QStringLiteral("Token Istek"))->click();
    QVERIFY(QTest::qWaitFor([&] { return !dialog->controller().isBusy(); }, 5000));
    // The real reply carries no token, so the field must stay empty. The token is then read from
    // the server's test route, to be used in the scripted reply below.
    QCOMPARE(field(dialog, QStringLiteral("Reset Token"))->text(), QString());
    const QString resetToken =
        QString::fromStdString(m_fixture.accountOnServer(account.email)["resetToken"].get<std::string>());
    QVERIFY(m_fixture.backend.server.consoleOutput().contains(resetToken.toUtf8()));

    // A server that hands the token out in its reply fills the field.
    m_fixture.backend.server.script("POST", QStringLiteral("/api/auth/forgot-password"), 200,
                                    Json{{"token", resetToken.toStdString()}});
    button(dialog, QStringLiteral("Token Istek"))->click();
    QVERIFY(QTest::qWaitFor([&] { return !dialog->controller().isBusy(); }, 5000));
    QCOMPARE(field(dialog, QStringLiteral("Reset Token"))->text(), resetToken);
    QCOMPARE(dialog->controller().message(),
             std::optional<QString>(QStringLiteral("Reset token olusturuldu. Token alani dolduruldu.")));

    // Only the forgot-password route was scripted. The token is a real one, so this reset goes to
    // the backend and changes the account's password there.
    type(field(dialog, QStringLiteral("Yeni Sifre")), QStringLiteral("brandnew1"));
    button(dialog, QStringLiteral("Sifreyi Degistir"))->click();
    QVERIFY(QTest::qWaitFor([&] { return !dialog->controller().isBusy(); }, 5000));
    QCOMPARE(dialog->controller().message(),
             std::optional<QString>(QStringLiteral("Sifre guncellendi. Yeni sifrenizle giris yapabilirsiniz.")));
    // The token was used up; the login page's fields are untouched.
    button(dialog, QStringLiteral("Sifreyi Degistir"))->click();
    QVERIFY(QTest::qWaitFor([&] { return !dialog->controller().isBusy(); }, 5000));
    QCOMPARE(dialog->controller().message(), std::optional<QString>(QStringLiteral("Sifre yenileme basarisiz.")));
    QCOMPARE(field(page, QStringLiteral("Sifre"))->text(), QString());
    // Logging in through the store shows that the server really took the new password; the message
    // in the dialog alone would not prove it.
    QVERIFY(test::await(m_fixture.store->logIn(account.email, QStringLiteral("brandnew1"))).session);
}

void TestAccountPages::forgotPasswordDialogIsModal_data()
{
    QTest::addColumn<bool>("backwards");
    QTest::newRow("Tab") << false;
    QTest::newRow("Shift+Tab") << true;
}

// Checks that an open dialog keeps the page behind it out of reach: for the mouse by a barrier
// over the whole host, for the keyboard by keeping Tab inside the dialog. Closing it must give the
// focus back to the button that opened it.
void TestAccountPages::forgotPasswordDialogIsModal()
{
    QFETCH(bool, backwards);

    auto *page = new LoginPage(services());
    m_navigator->showPage(page);
    m_navigator->host.show();
    QApplication::setActiveWindow(&m_navigator->host);
    // Keyboard focus belongs to the active window, so without this wait focusWidget() could be
    // null in the checks below.
    QVERIFY(QTest::qWaitForWindowActive(&m_navigator->host));
    // Both login fields are filled on purpose. With empty ones a Return that slipped through would
    // be refused on the page, and the request count at the end would prove nothing.
    type(field(page, QStringLiteral("E-posta")), QStringLiteral("a@b.cc"));
    type(field(page, QStringLiteral("Sifre")), QStringLiteral("secret1"));
    QAbstractButton *forgot = button(page, QStringLiteral("Sifremi Unuttum"));
    // Focused explicitly, since not every platform focuses a button on a click, and the last check
    // expects the focus to return to it.
    forgot->setFocus(Qt::TabFocusReason);
    QTest::mouseClick(forgot, Qt::LeftButton);
    ForgotPasswordDialog *dialog = page->forgotPasswordDialog();
    QVERIFY(dialog != nullptr);
    // The dialog's parent is the barrier. The cast gives null if the dialog was opened straight on
    // the page.
    auto *barrier = qobject_cast<OverlayDialogRoute *>(dialog->parentWidget());
    QVERIFY(barrier != nullptr);
    QCOMPARE(barrier->geometry(), m_navigator->host.rect());
    // Retried because the focus may arrive after the dialog does. isAncestorOf() is false for a
    // null focus widget, so that case simply polls again.
    QTRY_VERIFY(dialog->isAncestorOf(QApplication::focusWidget()));

    // The window grows: the barrier still covers the whole page.
    m_navigator->host.resize(1400, 1000);
    QTRY_COMPARE(barrier->geometry(), m_navigator->host.rect());

    // The keyboard never reaches the login fields behind, so Enter can't start a login there.
    for (int press = 0; press < 10; ++press) {
        // Qt reports Shift+Tab as Key_Backtab with the Shift modifier, so both have to be sent for
        // the backwards row.
        QTest::keyClick(QApplication::focusWidget(), backwards ? Qt::Key_Backtab : Qt::Key_Tab,
                        backwards ? Qt::ShiftModifier : Qt::NoModifier);
        QVERIFY2(dialog->isAncestorOf(QApplication::focusWidget()), "focus left the forgot-password dialog");
        // Return is pressed in text fields only. On a button it could trigger that button's
        // action, such as closing the dialog, and end the round early.
        if (qobject_cast<QLineEdit *>(QApplication::focusWidget()) != nullptr) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        }
    }
    QVERIFY(!page->controller().isBusy());
    QVERIFY(m_fixture.backend.server.requests(QStringLiteral("/api/auth/login")).isEmpty());

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // Closing is finished by the event loop, so both the page's pointer and the host's list of
    // entries are polled.
    QTRY_VERIFY(page->forgotPasswordDialog() == nullptr);
    QTRY_VERIFY(m_navigator->host.entries().isEmpty());
    QCOMPARE(QApplication::focusWidget(), forgot);
}

void TestAccountPages::registrationFlowEndsSignedIn()
{
    QCoro::Task<bool> registration = openRegisterPage(services());
    auto *page = topPage<RegisterPage>();
    type(field(page, QStringLiteral("Ad Soyad")), QStringLiteral(" Gul Sen "));
    type(field(page, QStringLiteral("E-posta")), QStringLiteral("gul@lumo.test "));
    type(field(page, QStringLiteral("Sifre")), QStringLiteral("secret1"));
    type(field(page, QStringLiteral("Sifre Tekrar")), QStringLiteral("secret1"));
    QTest::keyClick(field(page, QStringLiteral("Sifre Tekrar")), Qt::Key_Return);

    QVERIFY(QTest::qWaitFor([&] { return topPage<VerifyEmailPage>() != nullptr; }, 5000));
    VerifyEmailPage *verify = topPage<VerifyEmailPage>();
    // A wrong code first: the digits stay, changing one sends again.
    const QString code = QString::fromStdString(
        m_fixture.accountOnServer(QStringLiteral("gul@lumo.test"))["verificationCode"].get<std::string>());
    // Differs from the real code in the last digit only, whatever that is: 123454 gives 123455,
    // and 123459 wraps round to 123450. One box is then enough to correct it.
    const QString wrong = code.left(5) + QString::number((code.at(5).digitValue() + 1) % 10);
    for (int index = 0; index < 6; ++index) {
        type(verify->findChild<QLineEdit *>(QStringLiteral("codeDigit%1").arg(index)), wrong.mid(index, 1));
    }
    QVERIFY(QTest::qWaitFor([&] { return verify->controller().error().has_value(); }, 5000));
    QCOMPARE(message(verify, QStringLiteral("verifyError")),
             QStringLiteral("Dogrulama kodu gecersiz veya suresi dolmus."));
    QCOMPARE(verify->joinVerificationCode(), wrong);
    // type() clears the box first, which leaves five digits, and the insert completes the code
    // again. That second completion is what sends it.
    type(verify->findChild<QLineEdit *>(QStringLiteral("codeDigit5")), code.mid(5, 1));

    QVERIFY(test::await(std::move(registration)));
    QVERIFY(m_fixture.backend.config.token->isLoggedIn());
    QCOMPARE(m_fixture.store->fullName(), std::optional<QString>(QStringLiteral("Gul Sen")));
}

// Registration succeeds only with a 201 that carries a user id; each row misses that in its own
// way and must stay on the page.
void TestAccountPages::registrationRepliesOnThePage_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<Json>("reply");
    QTest::addColumn<QString>("error");

    // The id is there, but the status is not 201, so the page must not go on to verification.
    QTest::newRow("200 instead of 201") << 200 << Json{{"userId", "u1"}} << "Kayit basarisiz.";
    QTest::newRow("201 without id") << 201 << Json{{"message", "Tamam ama"}} << "Tamam ama";
    QTest::newRow("address taken") << 409 << Json{{"message", "Zaten var"}} << "Zaten var";
    // The text of a 500 reply is not for the user: "x" must not appear, and a fixed message takes
    // its place. The 409 above does show the server's own words.
    QTest::newRow("server error") << 500 << Json{{"message", "x"}} << "Kayit sirasinda hata olustu.";
}

void TestAccountPages::registrationRepliesOnThePage()
{
    QFETCH(int, status);
    QFETCH(Json, reply);
    QFETCH(QString, error);

    m_fixture.backend.server.script("POST", QStringLiteral("/api/auth/register"), status, reply);
    auto *page = new RegisterPage(services());
    m_navigator->showPage(page);
    type(field(page, QStringLiteral("Ad Soyad")), QStringLiteral("Hale"));
    type(field(page, QStringLiteral("E-posta")), QStringLiteral("h@lumo.test"));
    type(field(page, QStringLiteral("Sifre")), QStringLiteral("secret1"));
    type(field(page, QStringLiteral("Sifre Tekrar")), QStringLiteral("secret1"));
    button(page, QStringLiteral("Kayit Ol"))->click();
    QVERIFY(QTest::qWaitFor([&] { return !page->controller().isBusy(); }, 5000));
    QCOMPARE(message(page, QStringLiteral("registerError")), error);
    // No verification page may have been opened on top of the form.
    QCOMPARE(m_navigator->top(), page);
}

// The Google button of the login and the registration page starts the external sign-in however it
// is pressed; the desktop has no provider, so the page says so and stays open and idle.
void TestAccountPages::externalSignInFailureStaysOnItsPage_data()
{
    QTest::addColumn<bool>("registration");
    QTest::addColumn<Press>("how");

    QTest::newRow("login, mouse") << false << Press::mouse;
    QTest::newRow("login, keyboard") << false << Press::keyboard;
    QTest::newRow("login, screen reader") << false << Press::screenReader;
    QTest::newRow("registration, mouse") << true << Press::mouse;
    QTest::newRow("registration, keyboard") << true << Press::keyboard;
    QTest::newRow("registration, screen reader") << true << Press::screenReader;
}

void TestAccountPages::externalSignInFailureStaysOnItsPage()
{
    QFETCH(bool, registration);
    QFETCH(Press, how);

    QWidget *page = nullptr;
    // Points to the base class that both pages' controllers share, so the checks at the end are
    // the same for the two pages.
    const AccountFormController *controller = nullptr;
    if (registration) {
        auto *registerPage = new RegisterPage(services());
        controller = &registerPage->controller();
        page = registerPage;
    } else {
        auto *loginPage = new LoginPage(services());
        controller = &loginPage->controller();
        page = loginPage;
    }
    m_navigator->showPage(page);
    m_navigator->host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_navigator->host));
    const QString label = registration ? QStringLiteral("Google ile Uye Ol") : QStringLiteral("Google ile Giris Yap");
    // Looked up through the accessibility tree of the whole host and not with button(), so the
    // button must have the right role and name there as well, as a screen reader would need.
    QWidget *google = test::findAccessible(&m_navigator->host, QAccessible::Button, label);
    QVERIFY2(google != nullptr, qPrintable(label));

    QVERIFY(test::press(google, how));

    const QString error = registration ? QStringLiteral("registerError") : QStringLiteral("loginError");
    // The desktop's sign-in has no provider behind it; its error is shown after a fixed prefix
    // that is the same on both pages.
    QTRY_COMPARE(message(page, error), QStringLiteral("Google girisi basarisiz: UnimplementedError"));
    QVERIFY(!controller->isBusy());
    QVERIFY(google->isEnabled());
    QVERIFY(!m_fixture.backend.config.token->isLoggedIn());
    QCOMPARE(m_navigator->top(), page);
}

void TestAccountPages::verificationBoxesMoveTheFocusAndSendTheCode()
{
    // "u1" is no account on the backend, so the reply is scripted. The 400 also keeps the page
    // open after the code is sent.
    m_fixture.backend.server.script("POST", QStringLiteral("/api/auth/verify-email"), 400, Json::object());
    auto *page =
        new VerifyEmailPage(services(), QStringLiteral("u1"), QStringLiteral("a@b.cc"), QStringLiteral("secret1"));
    m_navigator->showPage(page);
    m_navigator->host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_navigator->host));
    m_navigator->host.activateWindow();
    const auto box = [page](int index) {
        return page->findChild<QLineEdit *>(QStringLiteral("codeDigit%1").arg(index));
    };

    box(0)->setFocus();
    // Both keys are sent to box 0, even though the focus moves on after the "1". The "a" must be
    // dropped there and not replace the digit.
    QTest::keyClicks(box(0), QStringLiteral("1a"));
    QCOMPARE(box(0)->text(), QStringLiteral("1"));
    QVERIFY(box(1)->hasFocus());
    // Letters are dropped, and a box holds one digit.
    QTest::keyClicks(box(1), QStringLiteral("x"));
    QCOMPARE(box(1)->text(), QString());
    // Five digits and the button: refused on the page, nothing sent.
    QTest::keyClicks(box(1), QStringLiteral("2"));
    QTest::keyClicks(box(2), QStringLiteral("3"));
    QTest::keyClicks(box(3), QStringLiteral("4"));
    QTest::keyClicks(box(4), QStringLiteral("5"));
    QVERIFY(box(5)->hasFocus());
    button(page, QStringLiteral("Dogrula"))->click();
    QCOMPARE(message(page, QStringLiteral("verifyError")), QStringLiteral("Lutfen 6 haneli kodu tam girin."));
    // Emptying a box in the middle moves left; the sixth digit sends the code.
    box(2)->setFocus();
    // The boxes now read 1, 2, empty, 4, 5. Typing the last digit next must not send anything,
    // because the code still has a gap.
    QTest::keyClick(box(2), Qt::Key_Backspace);
    QVERIFY(box(1)->hasFocus());
    box(5)->setFocus();
    QTest::keyClicks(box(5), QStringLiteral("6"));
    // There is no box to the right, so the last one keeps the focus.
    QVERIFY(box(5)->hasFocus());
    QCOMPARE(m_fixture.backend.server.requests(QStringLiteral("/api/auth/verify-email")).size(), 0);
    box(2)->setFocus();
    // Fills the gap and completes 123456. The code is sent when all six boxes are full, whichever
    // box was filled last.
    QTest::keyClicks(box(2), QStringLiteral("3"));
    QVERIFY(m_fixture.backend.server.waitForRequests(QStringLiteral("/api/auth/verify-email"), 1));
    QCOMPARE(m_fixture.backend.server.requests(QStringLiteral("/api/auth/verify-email")).first().json()["code"],
             Json("123456"));
}

// A verification is running when the sixth digit of a new code is typed: that code is sent too,
// not dropped.
void TestAccountPages::sixthDigitIsSentWhileAVerificationRuns()
{
    const QString path = QStringLiteral("/api/auth/verify-email");
    // The 800 ms delay keeps the first verification running while the last digit is changed.
    m_fixture.backend.server.script("POST", path, 400, Json::object(), 800);
    auto *page =
        new VerifyEmailPage(services(), QStringLiteral("u1"), QStringLiteral("a@b.cc"), QStringLiteral("secret1"));
    m_navigator->showPage(page);
    for (int index = 0; index < 6; ++index) {
        type(page->findChild<QLineEdit *>(QStringLiteral("codeDigit%1").arg(index)), QString::number(index + 1));
    }
    QVERIFY(m_fixture.backend.server.waitForRequests(path, 1));
    QVERIFY(page->controller().isBusy());

    // Replaces the 6 by a 9. Between the clear and the insert the code has five digits, so nothing
    // incomplete is sent, and the second request carries 123459.
    type(page->findChild<QLineEdit *>(QStringLiteral("codeDigit5")), QStringLiteral("9"));
    QVERIFY(m_fixture.backend.server.waitForRequests(path, 2));
    const auto sent = m_fixture.backend.server.requests(path);
    QCOMPARE(sent.at(0).json()["code"], Json("123456"));
    QCOMPARE(sent.at(1).json()["code"], Json("123459"));
    // Idle only when no verification is left; the message is that of a refused code.
    QVERIFY(QTest::qWaitFor([&] { return !page->controller().isBusy(); }, 5000));
    QCOMPARE(message(page, QStringLiteral("verifyError")),
             QStringLiteral("Dogrulama kodu gecersiz veya suresi dolmus."));
}

// After a wrong code the user types the new one from the first box: every box's digit is replaced
// as the focus reaches it, however the box got the focus, and the new code is sent.
void TestAccountPages::wrongCodeIsOverwrittenFromTheFirstBox_data()
{
    QTest::addColumn<bool>("clickFirstBox"); // else the focus is moved there by the program
    QTest::newRow("first box clicked") << true;
    QTest::newRow("first box focused") << false;
}

void TestAccountPages::wrongCodeIsOverwrittenFromTheFirstBox()
{
    QFETCH(bool, clickFirstBox);
    const QString path = QStringLiteral("/api/auth/verify-email");
    m_fixture.backend.server.script("POST", path, 400, Json::object());
    auto *page =
        new VerifyEmailPage(services(), QStringLiteral("u1"), QStringLiteral("a@b.cc"), QStringLiteral("secret1"));
    m_navigator->showPage(page);
    m_navigator->host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_navigator->host));
    m_navigator->host.activateWindow();
    // The digits below go to whichever widget has the focus, so the window must be active and not
    // merely exposed.
    QVERIFY(QTest::qWaitForWindowActive(&m_navigator->host));
    const auto box = [page](int index) {
        return page->findChild<QLineEdit *>(QStringLiteral("codeDigit%1").arg(index));
    };
    // Asks for the focus widget anew before each digit, because a digit moves the focus to the
    // next box. This follows the path of real typing, unlike type(), which fills a given box.
    const auto typeIntoFocus = [](const QString &digits) {
        for (const QChar digit : digits) {
            QTest::keyClicks(QApplication::focusWidget(), QString(digit));
        }
    };

    box(0)->setFocus();
    // The repeated 1 shares no digit with the later 234567, so a box that was not overwritten
    // shows up in the joined code.
    typeIntoFocus(QStringLiteral("111111"));
    QVERIFY(m_fixture.backend.server.waitForRequests(path, 1));
    QVERIFY(QTest::qWaitFor([&] { return page->controller().error().has_value(); }, 5000));
    QCOMPARE(page->joinVerificationCode(), QStringLiteral("111111"));

    if (clickFirstBox) {
        // A click and a focus change made by the program reach the box with different focus
        // reasons, and a click can also place the cursor. The old digit must be replaced in both
        // cases.
        QTest::mouseClick(box(0), Qt::LeftButton);
    } else {
        box(0)->setFocus(Qt::OtherFocusReason);
    }
    QVERIFY(box(0)->hasFocus());
    typeIntoFocus(QStringLiteral("234567"));
    QCOMPARE(page->joinVerificationCode(), QStringLiteral("234567"));
    QVERIFY(m_fixture.backend.server.waitForRequests(path, 2));
    QCOMPARE(m_fixture.backend.server.requests(path).last().json()["code"], Json("234567"));
}

// The back arrow of every account page works from the keyboard like any button: Return, keypad
// Enter and Space all leave the page.
void TestAccountPages::backArrowAnswersReturnEnterAndSpace_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");

    // Four pages by three keys make twelve rows, each named after its page and key.
    for (const QString &page :
         {QStringLiteral("login"), QStringLiteral("register"), QStringLiteral("verify"), QStringLiteral("profile")}) {
        QTest::addRow("%s, Return", qPrintable(page)) << page << int(Qt::Key_Return) << Qt::KeyboardModifiers();
        // The keypad's Enter is a key code of its own in Qt and comes with the keypad modifier, so
        // handling Return does not cover it.
        QTest::addRow("%s, keypad Enter", qPrintable(page))
            << page << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier);
        QTest::addRow("%s, Space", qPrintable(page)) << page << int(Qt::Key_Space) << Qt::KeyboardModifiers();
    }
}

void TestAccountPages::backArrowAnswersReturnEnterAndSpace()
{
    QFETCH(QString, page);
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);

    QWidget *shown = nullptr;
    // Each page class has its own finished signal, so the spy is made in the branch where the type
    // is known. The pointer lets it outlive that branch.
    std::unique_ptr<QSignalSpy> left;
    if (page == QLatin1String("login")) {
        auto *login = new LoginPage(services());
        left = std::make_unique<QSignalSpy>(login, &LoginPage::finished);
        shown = login;
    } else if (page == QLatin1String("register")) {
        auto *registration = new RegisterPage(services());
        left = std::make_unique<QSignalSpy>(registration, &RegisterPage::finished);
        shown = registration;
    } else if (page == QLatin1String("verify")) {
        auto *verify =
            new VerifyEmailPage(services(), QStringLiteral("u1"), QStringLiteral("a@b.cc"), QStringLiteral("secret1"));
        left = std::make_unique<QSignalSpy>(verify, &VerifyEmailPage::finished);
        shown = verify;
    } else {
        auto *profile = new ProfilePage(services());
        left = std::make_unique<QSignalSpy>(profile, &ProfilePage::finished);
        shown = profile;
    }
    m_navigator->showPage(shown);
    QAbstractButton *back = button(shown, QStringLiteral("Geri"));
    QVERIFY(back != nullptr);
    back->setFocus(Qt::TabFocusReason);
    QTest::keyClick(back, Qt::Key(key), modifiers);
    // Exactly one signal: a key handled both by the button and by a handler of the page would
    // leave twice.
    QTRY_COMPARE(left->count(), 1);
}

void TestAccountPages::resendCountdown_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("buttonAfter");

    // An accepted resend starts the countdown again, so the button is locked. A refused one leaves
    // it ready for another try.
    QTest::newRow("resend accepted") << 200 << "Yeni dogrulama kodu gonderildi."
                                     << "Tekrar gonder (60 sn)";
    QTest::newRow("resend refused") << 401 << "Kod gonderilemedi. Tekrar deneyin."
                                    << "Kodu tekrar gonder";
}

void TestAccountPages::resendCountdown()
{
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(QString, buttonAfter);

    m_fixture.backend.server.script("POST", QStringLiteral("/api/auth/resend-verification"), status, Json::object());
    // A countdown second of 5 ms: the page's rules, not the clock, are under test.
    auto *page = new VerifyEmailPage(services(), QStringLiteral("u1"), QStringLiteral("a@b.cc"),
                                     QStringLiteral("secret1"), std::chrono::milliseconds(5));
    m_navigator->showPage(page);
    // The countdown runs from the start, as a code has just been sent when the page opens. The
    // pointer stays valid while the label changes, so the button is looked up once.
    QAbstractButton *resend = buttonStartingWith(page, QStringLiteral("Tekrar gonder ("));
    QVERIFY(resend != nullptr);
    QCOMPARE(resend->text(), QStringLiteral("Tekrar gonder (60 sn)"));
    QVERIFY(!resend->isEnabled());
    // Sixty steps of 5 ms take about 0.3 s, well within the limit of this wait.
    QVERIFY(QTest::qWaitFor([&] { return resend->text() == QStringLiteral("Kodu tekrar gonder"); }, 5000));
    QVERIFY(resend->isEnabled());

    resend->click();
    QVERIFY(QTest::qWaitFor([&] { return !page->controller().isResending(); }, 5000));
    const bool accepted = status == 200;
    // The local QString named message hides the helper, hence the leading colons. An accepted
    // resend reports in the information box, a refused one in the error box.
    QCOMPARE(::message(page, accepted ? QStringLiteral("verifyInfo") : QStringLiteral("verifyError")), message);
    // With steps of 5 ms the new countdown may already be below 60 when it is read, so for an
    // accepted resend any label with a count will do.
    QVERIFY(resend->text() == buttonAfter ||
            (accepted && resend->text().startsWith(QStringLiteral("Tekrar gonder ("))));
    QCOMPARE(resend->isEnabled(), !accepted);
    const auto sent = m_fixture.backend.server.requests(QStringLiteral("/api/auth/resend-verification"));
    QCOMPARE(sent.size(), 1);
    // The extra parentheses keep the commas of the braced list from being read as separate macro
    // arguments.
    QCOMPARE(sent.first().json(), (Json{{"email", "a@b.cc"}, {"password", "secret1"}}));
}

void TestAccountPages::profileShowsTheClaimsAndKeepsOnlyThePhotoPath()
{
    const auto account =
        m_fixture.createAccount(QStringLiteral("i@lumo.test"), QStringLiteral("Ilke"), QStringLiteral("secret1"));
    // Signs in through the store directly; the profile page only needs a session to show.
    QVERIFY(test::await(m_fixture.store->logIn(account.email, account.password)).session);
    // The X's are replaced by a unique name. Closing the file below does not delete it, so the
    // page can read the picture by its path.
    QTemporaryFile picture(QDir::tempPath() + QStringLiteral("/profile-XXXXXX.png"));
    QVERIFY(picture.open());
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    image.save(&picture, "PNG");
    picture.close();

    auto *page = new ProfilePage(services());
    m_navigator->showPage(page);
    // Finds a value by the accessible name of its label. An unknown row gives an empty string,
    // which then fails the comparison.
    const auto rowValue = [page](const QString &label) {
        for (QLabel *value : page->findChildren<QLabel *>()) {
            if (value->accessibleName() == label) {
                return value->text();
            }
        }
        return QString();
    };
    QCOMPARE(rowValue(QStringLiteral("E-posta")), account.email);
    QCOMPARE(rowValue(QStringLiteral("Ad soyad")), QStringLiteral("Ilke"));
    QCOMPARE(rowValue(QStringLiteral("Rol")), QStringLiteral("User"));
    QAbstractButton *remove = button(page, QStringLiteral("Fotografi kaldir"));
    // No picture has been chosen yet, so there is nothing to remove.
    QVERIFY(!remove->isEnabled());

    const QString path = picture.fileName();
    // The single scripted answer, used by the first press. The path is captured by value, so the
    // answer does not depend on the temporary file object.
    m_fixture.picker->answers.push_back([path] { return std::optional<std::string>(path.toStdString()); });
    button(page, QStringLiteral("Fotografi sec"))->click();
    QVERIFY(QTest::qWaitFor([&] { return !page->controller().isBusy(); }, 5000));
    QCOMPARE(m_fixture.store->profilePhotoPath(), std::optional<QString>(path));
    QVERIFY(remove->isEnabled());

    // The file goes away: the stale path stays, the avatar falls back and removal is off.
    QVERIFY(QFile::remove(path));
    // Deleting the file notifies nobody, so the page is told by hand to look again. It must then
    // check that the file exists, not merely that a path is stored.
    page->controller().changed();
    QVERIFY(!remove->isEnabled());
    QCOMPARE(m_fixture.store->profilePhotoPath(), std::optional<QString>(path));
    // A cancelled dialog changes nothing and gives the buttons back.
    button(page, QStringLiteral("Fotografi sec"))->click();
    QVERIFY(QTest::qWaitFor([&] { return !page->controller().isBusy(); }, 5000));
    QVERIFY(button(page, QStringLiteral("Fotografi sec"))->isEnabled());
    // Counts the cancelled dialog too, which shows that the second press really opened one.
    QCOMPARE(m_fixture.picker->picks, 2);
}

QTEST_MAIN(TestAccountPages)
#include "tst_account_pages.moc"
