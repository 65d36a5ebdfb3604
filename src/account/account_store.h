#pragma once

#include "account/auth_api.h"
#include "core/async.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace lumo {

class AccessToken;
class ExternalSignInClient;
class Preferences;

namespace platform {
class ImagePicker;
}

// The signed-in account as the views see it: its name and the path of its local profile photo,
// announced together by accountChanged() (once per change, so both are always seen as a pair). It
// carries out login, registration and logout over AuthApi and forwards the other account calls.
// The token itself lives in the process's AccessToken, which it writes. One per window, GUI thread
// only.
class AccountStore final : public QObject {
    Q_OBJECT

public:
    AccountStore(std::shared_ptr<AuthApi> api, std::shared_ptr<AccessToken> token,
                 std::shared_ptr<Preferences> preferences, std::shared_ptr<ExternalSignInClient> externalSignIn,
                 std::shared_ptr<platform::ImagePicker> imagePicker, QObject *parent = nullptr);
    ~AccountStore() override;

    // Absent for a guest.
    [[nodiscard]] const std::optional<QString> &fullName() const { return m_fullName; }
    [[nodiscard]] const std::optional<QString> &profilePhotoPath() const { return m_profilePhotoPath; }
    [[nodiscard]] bool isGoogleReady() const { return m_googleReady; }
    // The signed-in account's bearer token; empty for a guest.
    [[nodiscard]] const QString &accessToken() const;

    // Puts the stored name and photo path back (synchronously) and prepares the external sign-in in
    // the background; its failure is expected on the desktop and stays here.
    void restoreAccount();
    QCoro::Task<> ensureGoogleSignInReady();

    // Stores the session when the reply held one. A logOut() that starts before this finishes wins:
    // the late login stores nothing (or removes what it wrote) and returns without a session. A token
    // that can't be stored throws, and a guest stays a guest.
    QCoro::Task<LoginResult> logIn(QString email, QString password);
    // Registering does not log in.
    QCoro::Task<RegisterResult> registerAccount(QString email, QString fullName, QString password);
    // Clears the token, the name and the photo path locally (also when removing a stored value
    // fails; the failure still reaches the caller). Nothing is sent to the server.
    QCoro::Task<> logOut();
    QCoro::Task<LoginResult> signInWithGoogle();

    QCoro::Task<PasswordResetRequestResult> requestPasswordReset(QString email);
    QCoro::Task<bool> resetPassword(QString token, QString newPassword);
    QCoro::Task<bool> resendVerification(QString email, QString password);
    QCoro::Task<bool> verifyEmail(QString userId, QString code);

    // The desktop's picture dialog; true when a photo was chosen and stored. Only the path is kept.
    // A dialog that fails counts as cancelled.
    QCoro::Task<bool> pickProfilePhoto();
    QCoro::Task<> removeProfilePhoto();

Q_SIGNALS:
    // fullName and/or profilePhotoPath changed.
    void accountChanged();
    // Another account than the one before signed in: account-bound state (caches, stores) goes.
    void accountSwitched();

private:
    void setAccount(std::optional<QString> fullName, std::optional<QString> photoPath);

    std::shared_ptr<AuthApi> m_api;
    std::shared_ptr<AccessToken> m_token;
    std::shared_ptr<Preferences> m_preferences;
    std::shared_ptr<ExternalSignInClient> m_externalSignIn;
    std::shared_ptr<platform::ImagePicker> m_imagePicker;
    std::optional<QString> m_fullName;
    std::optional<QString> m_profilePhotoPath;
    bool m_googleReady = false;
    // Counts logOut() calls: a login whose reply or token write straddles a newer logout stores nothing.
    quint64 m_newestLogout = 0;
    // A login is writing its token; logOut() returns only once that write is undone again.
    bool m_sessionWriteRunning = false;
    Liveness m_liveness;

Q_SIGNALS:
    void sessionWriteFinished(QPrivateSignal);
};

// "lumo_full_name" and "lumo_profile_photo_path"; none when the key is not stored.
[[nodiscard]] std::optional<QString> readStoredFullName(const Preferences &preferences);
[[nodiscard]] std::optional<QString> readStoredPhotoPath(const Preferences &preferences);
// Writes "lumo_profile_photo_path", or removes it for none or an empty path.
QCoro::Task<> storeProfilePhotoPath(Preferences &preferences, std::optional<QString> path);

// The login that follows a finished e-mail verification: true when it stored a session. Its
// failure has no message of its own, so errors count as no session.
QCoro::Task<bool> logInAfterVerification(AccountStore &store, QString email, QString password);

} // namespace lumo
