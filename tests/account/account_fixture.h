/*
 * Gives account tests a live backend, a new AccountStore for each test and a shortcut for putting
 * accounts on the server. start() brings the backend up, then reset() builds the store from the
 * token and preferences in the backend's config, so the backend must be reset before the store is
 * made. Accounts are created over HTTP and not through the store, so creating one signs nobody in.
 */
#pragma once

#include "account/account_store.h"
#include "account/auth_api.h"
#include "account/external_sign_in.h"
#include "platform/image_picker/fake/fake_image_picker.h"
#include "support/backend_fixture.h"

#include <QString>

#include <memory>

namespace lumo::test {

// The dev backend, a fresh process state and a store on a client of its own, with a scripted
// picture dialog. reset() before every test.
struct AccountFixture {
    bool start() { return backend.start(); }
    void reset(std::shared_ptr<platform::TokenVault> vault = nullptr)
    {
        // The backend goes first: the store below takes its client, token and preferences from it.
        // A vault given here lets a test choose how storing the token behaves.
        backend.reset(std::move(vault));
        picker = std::make_shared<platform::FakeImagePicker>();
        store = std::make_shared<AccountStore>(std::make_shared<AuthApi>(backend.accountClient()), backend.config.token,
                                               backend.config.preferences, createDesktopExternalSignIn(), picker);
    }

    // An account on the backend, verified unless asked otherwise, through the real routes.
    struct Account {
        QString userId;
        QString email;
        QString password;
        QString code;
    };
    Account createAccount(const QString &email, const QString &fullName, const QString &password, bool verified = true);
    // What the backend's console shows for an address: {"userId", "verified", "verificationCode", "resetToken"}.
    [[nodiscard]] Json accountOnServer(const QString &email);

    BackendFixture backend;
    std::shared_ptr<platform::FakeImagePicker> picker;
    std::shared_ptr<AccountStore> store;
};

inline Json AccountFixture::accountOnServer(const QString &email)
{
    // The address is joined to the query unescaped, so test addresses must do without characters
    // such as & or #.
    const auto response = backend.server.send("GET", QStringLiteral("/__test/auth/account?email=") + email);
    return response.status == 200 ? Json(response.json()) : Json(nullptr);
}

inline AccountFixture::Account AccountFixture::createAccount(const QString &email, const QString &fullName,
                                                             const QString &password, bool verified)
{
    const Json body{
        {"email", email.toStdString()}, {"fullName", fullName.toStdString()}, {"password", password.toStdString()}};
    const QMap<QByteArray, QByteArray> headers{{"Content-Type", "application/json"}};
    const auto registered = backend.server.send("POST", QStringLiteral("/api/auth/register"),
                                                QByteArray::fromStdString(body.dump()), headers);
    // Throws instead of using QVERIFY, which returns without a value and so does not fit a
    // function that returns an Account.
    if (registered.status != 201) {
        throw std::runtime_error("registration failed");
    }
    const Json account = accountOnServer(email);
    Account result{QString::fromStdString(account["userId"].get<std::string>()), email, password,
                   QString::fromStdString(account["verificationCode"].get<std::string>())};
    // An unverified account keeps its code in the result, so a test can enter it later.
    if (verified) {
        const Json verify{{"userId", result.userId.toStdString()}, {"code", result.code.toStdString()}};
        const auto reply = backend.server.send("POST", QStringLiteral("/api/auth/verify-email"),
                                               QByteArray::fromStdString(verify.dump()), headers);
        if (reply.status != 200) {
            throw std::runtime_error("verification failed");
        }
    }
    return result;
}

} // namespace lumo::test
