/*
 * Registers the account endpoints of the in-memory backend and issues the signed tokens they hand
 * out. Registration stores an unverified account and prints a code; verify-email trades that code
 * for the verified flag, which login demands before it returns an access token. A forgotten
 * password takes a printed one-time token instead, redeemed by reset-password. Accounts and reset
 * tokens live in state.accounts, while access tokens are stored nowhere: verifyAccessToken
 * recomputes the signature and reads the expiry from the token itself.
 */
#include "api_routes.h"
#include "core/json_depth.h"
#include "router.h"
#include "server_state.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QUuid>

#include <cstdio>
#include <string>

namespace lumo::devserver {

namespace {

constexpr auto kCodeLifetime = std::chrono::hours(1);
constexpr auto kResetTokenLifetime = std::chrono::minutes(30);
// 720 hours, so a token's exp lies 2,592,000 seconds after its iat.
constexpr auto kAccessTokenLifetime = std::chrono::hours(24 * 30);
// Enough for any dev run or test; a runaway client gets 503 instead of eating the machine.
constexpr std::size_t kMaxAccounts = 10000;
constexpr std::size_t kMaxResetTokens = 10000;

// Throws HttpError 400 for a missing or non-string field, which DevServer::handleRequest turns
// into the reply. An empty string passes, so a caller that needs text must test for it.
std::string requireText(const Json &body, const char *key)
{
    if (!body.is_object()) {
        throw HttpError(400, "The body must be a JSON object");
    }
    const auto it = body.find(key);
    if (it == body.end() || !it->is_string()) {
        throw HttpError(400, std::string("\"") + key + "\" must be a string");
    }
    return it->get<std::string>();
}

// Makes the key for byEmail and lastResetToken. Inserts and lookups must both use it, or an
// address typed with capitals would miss its account.
std::string lowerCase(const std::string &text)
{
    return QString::fromStdString(text).toLower().toStdString();
}

QByteArray randomBytes(int count)
{
    QByteArray bytes(count, '\0');
    // Draws from the operating system's generator, because salts, the signing secret and reset
    // tokens must not be predictable.
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return bytes;
}

// SHA-256 over the salt followed by the password bytes. Storing and checking both come through
// here, so they agree on that order.
QByteArray hashPassword(const QByteArray &salt, const std::string &password)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(salt);
    hash.addData(QByteArray::fromStdString(password));
    return hash.result();
}

std::string newCode()
{
    // The upper bound is exclusive, giving 0 to 999999. Padding keeps the code at six characters,
    // so 42 becomes "000042"; verify-email compares text, not numbers.
    return QString::number(QRandomGenerator::system()->bounded(0, 1000000)).rightJustified(6, u'0').toStdString();
}

// The alphabet has no '.', which lets verifyAccessToken split a token on dots, and it needs no
// escaping in a URL. Without padding, 32 bytes become 43 characters.
QByteArray base64Url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray sign(const QByteArray &signingInput)
{
    // HMAC-SHA256 under the process secret, encoded like the other two token parts so that it can
    // be compared as text.
    return base64Url(QMessageAuthenticationCode::hash(signingInput, accessTokenSecret(), QCryptographicHash::Sha256));
}

// What a developer running the backend reads to finish a registration or a reset by hand.
void printToConsole(const std::string &line)
{
    std::printf("%s\n", line.c_str());
    // Output to a pipe or file is buffered in blocks, so without the flush the line could stay
    // unseen while the server waits for requests.
    std::fflush(stdout);
}

// Overwrites the previous code and restarts its hour, so only the newest code of an account works.
void giveNewCode(AuthAccount &account)
{
    account.verificationCode = newCode();
    account.codeExpiresUtc = QDateTime::currentDateTimeUtc().addSecs(
        std::chrono::duration_cast<std::chrono::seconds>(kCodeLifetime).count());
    printToConsole("[auth] verification code for " + account.email + ": " + account.verificationCode);
}

// Returns nullptr for an unknown address. The pointer leads into the map's own node: inserting
// other accounts leaves it valid, erasing this one or clearing the map does not.
AuthAccount *findAccount(ServerState &state, const std::string &email)
{
    const auto it = state.accounts.byEmail.find(lowerCase(email));
    return it == state.accounts.byEmail.end() ? nullptr : &it->second;
}

// Returns nullptr for an unknown address and for a wrong password alike, so callers give one
// answer for both.
AuthAccount *checkCredentials(ServerState &state, const std::string &email, const std::string &password)
{
    AuthAccount *account = findAccount(state, email);
    if (account == nullptr || hashPassword(account->passwordSalt, password) != account->passwordHash) {
        return nullptr;
    }
    return account;
}

void setPassword(AuthAccount &account, const std::string &password)
{
    // Each password gets a fresh salt, and it must be stored before the next line hashes with it.
    account.passwordSalt = randomBytes(16);
    account.passwordHash = hashPassword(account.passwordSalt, password);
}

} // namespace

const QByteArray &accessTokenSecret()
{
    // Created on the first call and kept until the process ends, so tokens from an earlier run
    // fail verification.
    static const QByteArray secret = randomBytes(32);
    return secret;
}

std::string issueAccessToken(const AuthAccount &account)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const Json header{{"alg", "HS256"}, {"typ", "JWT"}};
    const Json claims{
        {"sub", account.id},
        {"email", account.email},
        {"name", account.fullName},
        {"role", account.role},
        {"iat", now},
        {"exp", now + std::chrono::duration_cast<std::chrono::seconds>(kAccessTokenLifetime).count()},
    };
    // The signature covers the encoded text rather than the JSON, so verification can work on the
    // received bytes without serializing anything again.
    const QByteArray signingInput = base64Url(dumpJson(header)) + '.' + base64Url(dumpJson(claims));
    return (signingInput + '.' + sign(signingInput)).toStdString();
}

// Checks the signature before decoding the payload, so claims are parsed only from text signed
// with this secret. The header part is signed but not read: the algorithm is fixed here, whatever
// "alg" says.
std::optional<std::string> verifyAccessToken(const QByteArray &token)
{
    const QList<QByteArray> parts = token.split('.');
    if (parts.size() != 3) {
        return std::nullopt;
    }
    const QByteArray signingInput = parts[0] + '.' + parts[1];
    const QByteArray expected = sign(signingInput);
    // Constant-time comparison: the length is public, the bytes are not.
    if (expected.size() != parts[2].size()) {
        return std::nullopt;
    }
    // Collects the differing bits of all positions instead of stopping at the first mismatch; it
    // stays zero only when every byte agrees. The size check above keeps both indexes in range.
    char difference = 0;
    for (qsizetype i = 0; i < expected.size(); ++i) {
        difference = char(difference | (expected[i] ^ parts[2][i]));
    }
    if (difference != 0) {
        return std::nullopt;
    }
    const auto payload = QByteArray::fromBase64Encoding(parts[1], QByteArray::Base64UrlEncoding |
                                                                      QByteArray::AbortOnBase64DecodingErrors);
    if (!payload) {
        return std::nullopt;
    }
    const std::string text = (*payload).toStdString();
    const Json claims = lumo::parseBoundedJson<Json>(text.cbegin(), text.cend());
    // The order matters: indexing a const object with a missing key is undefined in
    // nlohmann::json, so contains must come first. A token is still accepted in the very second
    // named by exp and refused from the next one.
    if (!claims.is_object() || !claims.contains("exp") || !claims["exp"].is_number_integer() ||
        claims["exp"].get<qint64>() < QDateTime::currentSecsSinceEpoch()) {
        return std::nullopt;
    }
    return (*payload).toStdString();
}

// The handlers keep a reference to state, so it must outlive the router they are registered on.
void addAuthRoutes(Router &router, ServerState &state)
{
    router.post(QStringLiteral("/api/auth/register"), [&state](const HttpRequest &request) {
        const Json body = request.jsonBody();
        const std::string email = requireText(body, "email");
        const std::string fullName = requireText(body, "fullName");
        const std::string password = requireText(body, "password");
        if (email.empty() || password.empty()) {
            throw HttpError(400, "E-posta ve sifre gereklidir.");
        }
        // Matches without regard to case, and runs before the limit check, so a known address gets
        // 409 even when the store is full.
        if (findAccount(state, email) != nullptr) {
            return HttpReply::error(409, QStringLiteral("Bu e-posta adresi zaten kayitli."));
        }
        if (state.accounts.byEmail.size() >= kMaxAccounts) {
            throw HttpError(503, "Too many accounts");
        }
        AuthAccount account;
        account.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
        account.email = email;
        account.fullName = fullName;
        setPassword(account, password);
        giveNewCode(account);
        // Built before the account is moved into the map, since account.id may not be read
        // afterwards.
        const Json reply{{"userId", account.id}, {"message", "Dogrulama kodu e-posta adresinize gonderildi."}};
        state.accounts.byEmail.emplace(lowerCase(email), std::move(account));
        return HttpReply::json(201, reply);
    });

    router.post(QStringLiteral("/api/auth/login"), [&state](const HttpRequest &request) {
        const Json body = request.jsonBody();
        const AuthAccount *account = checkCredentials(state, requireText(body, "email"), requireText(body, "password"));
        if (account == nullptr) {
            return HttpReply::error(401, QStringLiteral("E-posta veya sifre hatali."));
        }
        // Reached only with the right password. The reply carries the userId that verify-email
        // needs.
        if (!account->verified) {
            return HttpReply::json(
                403,
                Json{{"userId", account->id}, {"email", account->email}, {"message", "E-posta adresi dogrulanmamis."}});
        }
        return HttpReply::json(200, Json{{"accessToken", issueAccessToken(*account)},
                                         {"fullName", account->fullName},
                                         {"userId", account->id},
                                         {"role", account->role}});
    });

    router.post(QStringLiteral("/api/auth/verify-email"), [&state](const HttpRequest &request) {
        const Json body = request.jsonBody();
        const std::string userId = requireText(body, "userId");
        const std::string code = requireText(body, "code");
        // The map is keyed by address but the client sends the id, so this walks the accounts, at
        // most kMaxAccounts of them.
        for (auto &[email, account] : state.accounts.byEmail) {
            if (account.id != userId) {
                continue;
            }
            // Repeating the request after success is answered with 200 again, whatever code it
            // carries.
            if (account.verified) {
                return HttpReply::json(200, Json{{"verified", true}});
            }
            const bool valid = !account.verificationCode.empty() && code == account.verificationCode &&
                               QDateTime::currentDateTimeUtc() < account.codeExpiresUtc;
            if (!valid) {
                // Leaves the loop for the shared 400 below, so a wrong code, an expired code and
                // an unknown id look the same to the client.
                break;
            }
            account.verified = true;
            account.verificationCode.clear();
            return HttpReply::json(200, Json{{"verified", true}});
        }
        return HttpReply::error(400, QStringLiteral("Dogrulama kodu gecersiz veya suresi dolmus."));
    });

    router.post(QStringLiteral("/api/auth/resend-verification"), [&state](const HttpRequest &request) {
        const Json body = request.jsonBody();
        // Asks for the password as well, so knowing an address is not enough to replace its code.
        AuthAccount *account = checkCredentials(state, requireText(body, "email"), requireText(body, "password"));
        if (account == nullptr) {
            return HttpReply::error(401, QStringLiteral("E-posta veya sifre hatali."));
        }
        if (account->verified) {
            return HttpReply::error(409, QStringLiteral("E-posta adresi zaten dogrulanmis."));
        }
        giveNewCode(*account);
        return HttpReply::json(200, Json{{"message", "Yeni dogrulama kodu gonderildi."}});
    });

    // The token goes to the console (standing in for the e-mail), never into the reply; an unknown
    // address gets the same answer, so the route tells nobody which addresses exist.
    router.post(QStringLiteral("/api/auth/forgot-password"), [&state](const HttpRequest &request) {
        const std::string email = requireText(request.jsonBody(), "email");
        if (const AuthAccount *account = findAccount(state, email)) {
            if (state.accounts.resetTokens.size() >= kMaxResetTokens) {
                throw HttpError(503, "Too many reset tokens");
            }
            // 24 random bytes encode to 32 characters without padding.
            const std::string token = base64Url(randomBytes(24)).toStdString();
            state.accounts.resetTokens[token] = ResetToken{
                account->email, QDateTime::currentDateTimeUtc().addSecs(
                                    std::chrono::duration_cast<std::chrono::seconds>(kResetTokenLifetime).count())};
            // Only this lookup entry is replaced; tokens handed out earlier for the same address
            // stay in resetTokens with their own expiry.
            state.accounts.lastResetToken[lowerCase(account->email)] = token;
            printToConsole("[auth] password reset token for " + account->email + ": " + token);
        }
        return HttpReply::json(200, Json{{"message", "Sifre sifirlama baglantisi e-posta adresinize gonderildi."}});
    });

    router.post(QStringLiteral("/api/auth/reset-password"), [&state](const HttpRequest &request) {
        const Json body = request.jsonBody();
        const std::string token = requireText(body, "token");
        const std::string newPassword = requireText(body, "newPassword");
        // Tested before the token is touched, so an empty password does not use it up.
        if (newPassword.empty()) {
            throw HttpError(400, "Yeni sifre gereklidir.");
        }
        const auto it = state.accounts.resetTokens.find(token);
        if (it == state.accounts.resetTokens.end() || QDateTime::currentDateTimeUtc() >= it->second.expiresUtc) {
            return HttpReply::error(400, QStringLiteral("Token gecersiz veya suresi dolmus."));
        }
        // The address must be read before the erase below invalidates the iterator. Erasing before
        // the password changes makes the token good for one use.
        AuthAccount *account = findAccount(state, it->second.email);
        state.accounts.resetTokens.erase(it);
        if (account == nullptr) {
            return HttpReply::error(400, QStringLiteral("Token gecersiz veya suresi dolmus."));
        }
        setPassword(*account, newPassword);
        return HttpReply::json(200, Json{{"message", "Sifre guncellendi."}});
    });

    // The bearer-protected account route: the claims of a valid token, 401 for anything else.
    router.get(QStringLiteral("/api/auth/me"), [](const HttpRequest &request) {
        const QByteArray header = request.header("authorization");
        const QByteArray prefix = "Bearer ";
        if (!header.startsWith(prefix)) {
            return HttpReply::error(401, QStringLiteral("Oturum gerekli."));
        }
        // The prefix is matched with its case and its space, so mid(7) starts exactly at the
        // token.
        const auto claims = verifyAccessToken(header.mid(prefix.size()));
        if (!claims) {
            return HttpReply::error(401, QStringLiteral("Oturum gecersiz."));
        }
        return HttpReply::json(200, lumo::parseBoundedJson<Json>(claims->cbegin(), claims->cend()));
    });
}

// DevServer adds these to its control router in test mode only, since the reply reveals codes and
// reset tokens.
void addAuthControlRoutes(Router &router, ServerState &state)
{
    router.get(QStringLiteral("/__test/auth/account"), [&state](const HttpRequest &request) {
        const std::string email = request.queryValue(QStringLiteral("email")).toStdString();
        const AuthAccount *account = findAccount(state, email);
        if (account == nullptr) {
            throw HttpError(404, "No such account");
        }
        // Null until forgot-password has run for the address. Redeeming a token does not clear
        // this entry, so it may name one already used.
        const auto token = state.accounts.lastResetToken.find(lowerCase(account->email));
        return HttpReply::json(
            200, Json{
                     {"userId", account->id},
                     {"verified", account->verified},
                     {"verificationCode", account->verificationCode},
                     {"resetToken", token == state.accounts.lastResetToken.end() ? Json(nullptr) : Json(token->second)},
                 });
    });
}

} // namespace lumo::devserver
