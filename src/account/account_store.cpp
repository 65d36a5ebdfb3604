/*
 * Keeps the account's token, name and photo path in step between server, preferences and
 * listeners. AuthApi makes the requests, AccessToken writes the session, and setAccount()
 * publishes name and photo. Login and logout may overlap: m_newestLogout tells a login that a
 * logout came in between, while m_sessionWriteRunning and sessionWriteFinished() let the logout
 * wait for the login's write. Both hold the shared token object themselves and check a liveness
 * token before they touch members after a wait.
 */
#include "account/account_store.h"

#include "account/external_sign_in.h"
#include "account/jwt_claims.h"
#include "core/access_token.h"
#include "core/async.h"
#include "core/preferences.h"
#include "platform/image_picker/image_picker.h"

#include <QLoggingCategory>

#include <qcoro/qcorosignal.h>

namespace lumo {

Q_LOGGING_CATEGORY(lcAccount, "lumo.account.store")

namespace {

std::optional<QString> storedString(const Preferences &preferences, const char *key)
{
    return preferences.string(QString::fromLatin1(key));
}

// Who a token belongs to, for telling a switch of accounts from a new login of the same one.
QString accountOf(const QString &token)
{
    const Json claims = decodeJwtPayload(token);
    return firstClaim(claims, {QStringLiteral("sub"), QStringLiteral("email"), QStringLiteral("unique_name")});
}

} // namespace

std::optional<QString> readStoredFullName(const Preferences &preferences)
{
    return storedString(preferences, prefs::kFullName);
}

std::optional<QString> readStoredPhotoPath(const Preferences &preferences)
{
    return storedString(preferences, prefs::kProfilePhotoPath);
}

// An empty path counts as no photo, and the key is removed instead of being stored empty. The
// preferences are held by reference across the wait, so they must live until the task ends.
QCoro::Task<> storeProfilePhotoPath(Preferences &preferences, std::optional<QString> path)
{
    const QString key = QString::fromLatin1(prefs::kProfilePhotoPath);
    if (path && !path->isEmpty()) {
        co_await preferences.setString(key, *path);
    } else {
        co_await preferences.remove(key);
    }
}

// `externalSignIn` and `imagePicker` may be null: ensureGoogleSignInReady() then throws and
// pickProfilePhoto() yields false. The other three must be set.
AccountStore::AccountStore(std::shared_ptr<AuthApi> api, std::shared_ptr<AccessToken> token,
                           std::shared_ptr<Preferences> preferences,
                           std::shared_ptr<ExternalSignInClient> externalSignIn,
                           std::shared_ptr<platform::ImagePicker> imagePicker, QObject *parent)
    : QObject(parent), m_api(std::move(api)), m_token(std::move(token)), m_preferences(std::move(preferences)),
      m_externalSignIn(std::move(externalSignIn)), m_imagePicker(std::move(imagePicker))
{
}

const QString &AccountStore::accessToken() const
{
    return m_token->current();
}

AccountStore::~AccountStore() = default;

// Unchanged values emit nothing. Both fields are assigned before the signal, so a slot reads a
// matching pair.
void AccountStore::setAccount(std::optional<QString> fullName, std::optional<QString> photoPath)
{
    if (fullName == m_fullName && photoPath == m_profilePhotoPath) {
        return;
    }
    m_fullName = std::move(fullName);
    m_profilePhotoPath = std::move(photoPath);
    Q_EMIT accountChanged();
}

void AccountStore::restoreAccount()
{
    setAccount(readStoredFullName(*m_preferences), readStoredPhotoPath(*m_preferences));
    // The desktop has no external sign-in provider: the preparation fails by design, and that is
    // no error for the start-up guard.
    spawn([](AccountStore *store) -> QCoro::Task<> {
        // The store comes in as a parameter, not a capture: parameters are copied into the
        // coroutine frame, while captures would go with the temporary lambda at the first
        // suspension.
        try {
            co_await store->ensureGoogleSignInReady();
        } catch (const std::exception &error) {
            qCDebug(lcAccount) << "external sign-in not available:" << error.what();
        }
    }(this));
}

// A success is remembered and later calls return at once; a failed initialisation leaves
// m_googleReady false, so the next call tries again.
QCoro::Task<> AccountStore::ensureGoogleSignInReady()
{
    if (m_googleReady || !m_externalSignIn) {
        if (!m_externalSignIn) {
            throw UnimplementedError("no external sign-in client");
        }
        co_return;
    }
    const auto alive = m_liveness.token();
    std::shared_ptr<ExternalSignInClient> client = m_externalSignIn;
    co_await client->initialize();
    if (alive) {
        m_googleReady = true;
    }
}

QCoro::Task<LoginResult> AccountStore::logIn(QString email, QString password)
{
    const auto alive = m_liveness.token();
    // If this reads 3 here and the member reads 4 after a wait, a logout came in between and wins.
    const quint64 newestLogout = m_newestLogout;
    std::shared_ptr<AuthApi> api = m_api;
    // Kept for the whole login: the token is written back even when the store went meanwhile.
    const std::shared_ptr<AccessToken> accessToken = m_token;
    LoginResult result = co_await api->postLogin(email, password);
    if (!result.session) {
        co_return result;
    }
    // `alive` is tested first because the members may be read only while the store exists.
    if (!alive || newestLogout != m_newestLogout || m_sessionWriteRunning) {
        // A logout (or another login) came in while the request ran: this one stores nothing.
        qCInfo(lcAccount) << "login reply arrived after a logout; not stored";
        result.session.reset();
        co_return result;
    }
    // Both flags are worked out before the write, which replaces the token they look at. A guest's
    // login is not a switch.
    const bool wasGuest = accessToken->current().isEmpty();
    const bool switched = !wasGuest && accountOf(accessToken->current()) != accountOf(result.session->accessToken);

    // No wait lies between the check above and this line, so two logins cannot both get past it.
    m_sessionWriteRunning = true;
    // C++ forbids co_await inside a catch block, so the exception is kept here and the clean-up
    // runs after the handler.
    std::exception_ptr failure;
    try {
        const std::optional<QString> token = result.session->accessToken;
        const std::optional<QString> fullName = result.session->fullName;
        co_await accessToken->saveAccountSession(token, fullName);
    } catch (...) {
        failure = std::current_exception();
    }
    const bool loggedOutMeanwhile = !alive || newestLogout != m_newestLogout;
    // A guest's failed write is cleaned up and rethrown. A failed write over an account already
    // signed in is only rethrown. After a logout the session is removed in either case.
    if (failure || loggedOutMeanwhile) {
        // A guest whose token could not be kept must not stay signed in for this run only; a logout
        // that came in while the token was written wins, so what was written goes again.
        if (loggedOutMeanwhile || wasGuest) {
            try {
                const std::optional<QString> none;
                co_await accessToken->saveAccountSession(none, none);
            } catch (...) {
                qCWarning(lcAccount) << "could not remove the session of an abandoned login";
            }
        }
        // The flag must be released on this path too, or a waiting logOut() would not go on and
        // later logins would store nothing.
        if (alive) {
            m_sessionWriteRunning = false;
            Q_EMIT sessionWriteFinished(QPrivateSignal());
        }
        if (failure) {
            qCWarning(lcAccount) << "login could not store the session";
            std::rethrow_exception(failure);
        }
        result.session.reset();
        co_return result;
    }
    // Cleared before the signal, because the logout it wakes tests the flag again.
    m_sessionWriteRunning = false;
    Q_EMIT sessionWriteFinished(QPrivateSignal());
    qCInfo(lcAccount) << "logged in";
    // The previous account's photo must not appear under the new name, so its path is removed
    // before the new account is announced. A new login of the same account keeps the photo.
    if (switched) {
        const std::optional<QString> none;
        co_await storeProfilePhotoPath(*m_preferences, none);
        // The session is already stored, so it is returned even though nobody is left to notify.
        if (!alive) {
            co_return result;
        }
        setAccount(result.session->fullName, std::nullopt);
        Q_EMIT accountSwitched();
    } else {
        setAccount(result.session->fullName, m_profilePhotoPath);
    }
    co_return result;
}

QCoro::Task<RegisterResult> AccountStore::registerAccount(QString email, QString fullName, QString password)
{
    // The local pointer keeps the API object alive until the reply, even if the store goes; the
    // other plain requests do the same.
    std::shared_ptr<AuthApi> api = m_api;
    co_return co_await api->postRegister(email, fullName, password);
}

QCoro::Task<> AccountStore::logOut()
{
    const auto alive = m_liveness.token();
    const std::shared_ptr<AccessToken> accessToken = m_token;
    // A login still writing its token sees this and removes what it wrote.
    ++m_newestLogout;
    std::exception_ptr failure;
    try {
        // The token goes at once, before anything is awaited.
        const std::optional<QString> none;
        co_await accessToken->saveAccountSession(none, none);
    } catch (...) {
        failure = std::current_exception();
        qCWarning(lcAccount) << "logout could not remove every stored account value";
    }
    // A login may still be writing its token or removing it again. This is a loop because another
    // login can have started its write by the time the wait ends.
    while (alive && m_sessionWriteRunning) {
        co_await qCoro(this, &AccountStore::sessionWriteFinished);
    }
    if (alive) {
        setAccount(std::nullopt, std::nullopt);
        qCInfo(lcAccount) << "logged out";
    }
    // Rethrown last, so listeners see the account gone even when a stored value could not be
    // removed.
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// Failures come back as a message, not an exception, so the calling form can show the text and end
// its busy state.
QCoro::Task<LoginResult> AccountStore::signInWithGoogle()
{
    LoginResult result;
    std::exception_ptr failure;
    try {
        co_await ensureGoogleSignInReady();
        std::shared_ptr<ExternalSignInClient> client = m_externalSignIn;
        co_await client->authenticate();
        // No backend exchange exists for the provider's credential: nothing to log in with.
        throw UnimplementedError("no credential exchange for external sign-in");
    } catch (const std::exception &) {
        failure = std::current_exception();
    }
    result.message = QStringLiteral("Google girisi basarisiz: ") + failureTypeName(failure);
    co_return result;
}

QCoro::Task<PasswordResetRequestResult> AccountStore::requestPasswordReset(QString email)
{
    std::shared_ptr<AuthApi> api = m_api;
    co_return co_await api->postForgotPassword(email);
}

QCoro::Task<bool> AccountStore::resetPassword(QString token, QString newPassword)
{
    std::shared_ptr<AuthApi> api = m_api;
    co_return co_await api->postResetPassword(token, newPassword);
}

QCoro::Task<bool> AccountStore::resendVerification(QString email, QString password)
{
    std::shared_ptr<AuthApi> api = m_api;
    co_return co_await api->postResendVerification(email, password);
}

QCoro::Task<bool> AccountStore::verifyEmail(QString userId, QString code)
{
    std::shared_ptr<AuthApi> api = m_api;
    co_return co_await api->postVerifyEmail(userId, code);
}

QCoro::Task<bool> AccountStore::pickProfilePhoto()
{
    if (!m_imagePicker) {
        co_return false;
    }
    std::optional<std::string> chosen;
    try {
        chosen = m_imagePicker->pickImage("Profil fotografi sec");
    } catch (const platform::ImagePickerError &error) {
        // Like a cancel for the user; the reason is for the log.
        qCWarning(lcAccount) << "picture dialog failed:" << error.what();
        co_return false;
    }
    // No choice and an empty one both count as a cancel and leave the current photo in place.
    if (!chosen || chosen->empty()) {
        co_return false;
    }
    const QString path = QString::fromStdString(*chosen);
    const auto alive = m_liveness.token();
    const std::optional<QString> stored = path;
    // Stored first and published second: if the write throws, listeners keep the old photo.
    co_await storeProfilePhotoPath(*m_preferences, stored);
    if (!alive) {
        co_return false;
    }
    setAccount(m_fullName, path);
    co_return true;
}

QCoro::Task<> AccountStore::removeProfilePhoto()
{
    const auto alive = m_liveness.token();
    const std::optional<QString> none;
    co_await storeProfilePhotoPath(*m_preferences, none);
    if (alive) {
        setAccount(m_fullName, std::nullopt);
    }
}

// Turns a failed login into false, so the form that awaits it can return to idle. A login
// overtaken by a logout also gives false, since logIn() has reset its session.
QCoro::Task<bool> logInAfterVerification(AccountStore &store, QString email, QString password)
{
    try {
        const LoginResult result = co_await store.logIn(email, password);
        co_return result.session.has_value();
    } catch (const std::exception &) {
        co_return false;
    }
}

} // namespace lumo
