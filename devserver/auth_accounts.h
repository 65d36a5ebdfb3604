#pragma once

#include <QByteArray>
#include <QDateTime>

#include <map>
#include <optional>
#include <string>

namespace lumo::devserver {

// One account of the in-memory backend. The password is kept only as a salted hash.
struct AuthAccount {
    std::string id;
    std::string email;
    std::string fullName;
    std::string role = "User";
    QByteArray passwordSalt;
    QByteArray passwordHash;
    bool verified = false;
    std::string verificationCode; // six digits; empty once used
    QDateTime codeExpiresUtc;
};

// A reset token hands out one new password for one account, for a limited time.
struct ResetToken {
    std::string email;
    QDateTime expiresUtc;
};

struct AuthAccounts {
    std::map<std::string, AuthAccount> byEmail; // lower-case address
    std::map<std::string, ResetToken> resetTokens;
    // The last reset token handed out per address, for the test control API.
    std::map<std::string, std::string> lastResetToken;
};

// The secret access tokens are signed with: random, one per process run.
[[nodiscard]] const QByteArray &accessTokenSecret();

// A JWT-shaped token (HS256) carrying the account's claims, signed with accessTokenSecret().
[[nodiscard]] std::string issueAccessToken(const AuthAccount &account);
// The token's claims as compact JSON text when its signature and expiry hold; none otherwise.
[[nodiscard]] std::optional<std::string> verifyAccessToken(const QByteArray &token);

} // namespace lumo::devserver
