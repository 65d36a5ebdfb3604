/*
 * Reads the middle part of a dotted token into a JSON object and looks up display texts in it.
 * Decoding goes through strict stages (split, alphabet, padding, Base64, UTF-8, JSON), and a
 * failure at any of them gives the same empty object. A caller can therefore hand the result
 * straight to the claim lookup, which then finds nothing.
 */
#include "account/jwt_claims.h"

#include <QByteArray>
#include <QStringDecoder>

namespace lumo {

Json decodeJwtPayload(const std::optional<QString> &token)
{
    if (!token || token->isEmpty()) {
        return Json::object();
    }
    const QList<QStringView> parts = QStringView(*token).split(QLatin1Char('.'));
    // Two parts are enough, as the signature part is not read: "a.b" passes this step.
    if (parts.size() < 2) {
        return Json::object();
    }
    QByteArray payload;
    // Only the URL-safe alphabet and "=" pass, so "+" and "/" are refused. Every accepted
    // character is ASCII, which keeps the narrowing to char lossless.
    for (const QChar c : parts[1]) {
        const bool isBase64Url = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
                                 c == u'-' || c == u'_' || c == u'=';
        if (!isBase64Url) {
            return Json::object();
        }
        payload.append(char(c.unicode()));
    }
    // Tokens usually leave the padding out; a part of 6 characters gets two "=" to reach 8.
    while (payload.size() % 4 != 0) {
        payload.append('=');
    }
    const auto decoded = QByteArray::fromBase64Encoding(payload, QByteArray::Base64UrlEncoding |
                                                                     QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return Json::object();
    }
    // The decoded text serves only as a check; the parser below reads the bytes. Stateless makes a
    // sequence cut off at the end an error instead of holding it back for a next chunk.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(*decoded);
    if (utf8.hasError() || text.isEmpty()) {
        return Json::object();
    }
    Json claims = parseJson(*decoded);
    if (claims.is_discarded() || !claims.is_object()) {
        return Json::object();
    }
    return claims;
}

QString firstClaim(const Json &claims, const QStringList &names)
{
    if (!claims.is_object()) {
        return {};
    }
    // The order of `names` is the priority, and a null or empty claim does not stop the search:
    // for "name" then "email", {"name": "", "email": "x"} gives "x".
    for (const QString &name : names) {
        const auto it = claims.find(name.toStdString());
        if (it == claims.end() || it->is_null()) {
            continue;
        }
        const QString text =
            it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString::fromStdString(dumpJson(*it));
        if (!text.isEmpty()) {
            return text;
        }
    }
    return {};
}

} // namespace lumo
