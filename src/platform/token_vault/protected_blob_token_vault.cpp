/*
 * Turns a secret into self-contained text and back: UTF-8 bytes, encrypted by the ByteProtector,
 * then Base64 behind a format prefix. unprotect undoes these steps in reverse order and returns
 * none as soon as one fails. The object keeps nothing between calls but the protector.
 */
#include "platform/token_vault/protected_blob_token_vault.h"

#include <QByteArray>

namespace lumo::platform {

namespace {

constexpr QLatin1StringView kPrefix("v1:");

} // namespace

// The protector must not be null: protect and unprotect use it without a check.
ProtectedBlobTokenVault::ProtectedBlobTokenVault(std::unique_ptr<ByteProtector> protector)
    : m_protector(std::move(protector))
{
}

QCoro::Task<QString> ProtectedBlobTokenVault::protect(QString secret)
{
    const QByteArray utf8 = secret.toUtf8();
    const ByteProtector::Bytes plain(utf8.begin(), utf8.end());
    const auto blob = m_protector->protect(plain);
    if (!blob) {
        throw TokenVaultError("the access token could not be protected for this user");
    }
    const QByteArray bytes(reinterpret_cast<const char *>(blob->data()), static_cast<qsizetype>(blob->size()));
    // Base64 is plain ASCII, so the Latin-1 conversion loses nothing. Blob bytes 1, 2, 3 would
    // give v1:AQID.
    co_return kPrefix + QString::fromLatin1(bytes.toBase64());
}

QCoro::Task<std::optional<QString>> ProtectedBlobTokenVault::unprotect(QString stored)
{
    if (!stored.startsWith(kPrefix)) {
        co_return std::nullopt;
    }
    // By default Qt skips characters that aren't Base64, which would turn a damaged value into
    // different bytes; this option makes decoding fail instead.
    const auto decoded =
        QByteArray::fromBase64Encoding(stored.mid(kPrefix.size()).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty()) {
        co_return std::nullopt;
    }
    const ByteProtector::Bytes blob(decoded.decoded.begin(), decoded.decoded.end());
    const auto plain = m_protector->unprotect(blob);
    if (!plain) {
        co_return std::nullopt;
    }
    co_return QString::fromUtf8(reinterpret_cast<const char *>(plain->data()), static_cast<qsizetype>(plain->size()));
}

QCoro::Task<> ProtectedBlobTokenVault::discard(QString)
{
    co_return; // the blob lives only in the preferences
}

} // namespace lumo::platform
