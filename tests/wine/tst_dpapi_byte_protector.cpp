#include "platform/token_vault/win/dpapi_byte_protector.h"

#include "wine_check.h"

#include <dpapi.h>

#include <string>

using lumo::platform::ByteProtector;
using lumo::platform::DpapiByteProtector;

namespace {

ByteProtector::Bytes bytesOf(const std::string &text)
{
    return ByteProtector::Bytes(text.begin(), text.end());
}

} // namespace

WINE_CASE("round trip keeps every value, the empty one included")
{
    struct Row {
        const char *name;
        ByteProtector::Bytes plain;
    };
    const Row rows[] = {
        {"empty", {}},
        {"one byte", {0x41}},
        {"token", bytesOf("eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiI0MiJ9.c2lnbmF0dXJl")},
        {"zero bytes inside", {0x00, 0x01, 0x00, 0xff, 0x00}},
        {"utf-8", bytesOf("\xc5\x9f\xc4\x9f\xc3\xbc \xe2\x82\xac")},
        {"large", ByteProtector::Bytes(64 * 1024, 0x5a)},
    };
    DpapiByteProtector protector;
    for (const Row &row : rows) {
        const auto blob = protector.protect(row.plain);
        CHECK_THAT(blob.has_value(), row.name);
        if (!blob) {
            continue;
        }
        CHECK_THAT(!blob->empty(), row.name);
        const auto plain = protector.unprotect(*blob);
        CHECK_THAT(plain.has_value() && *plain == row.plain, row.name);
    }
}

WINE_CASE("the blob does not hold the secret in the clear")
{
    const std::string secret = "very-secret-access-token-0123456789";
    DpapiByteProtector protector;
    const auto blob = protector.protect(bytesOf(secret));
    REQUIRE(blob.has_value());
    const std::string text(blob->begin(), blob->end());
    CHECK(text.find(secret) == std::string::npos);
    CHECK(text.find("very-secret") == std::string::npos);
}

WINE_CASE("a broken or foreign blob is refused, never returned as plain text")
{
    DpapiByteProtector protector;
    const auto blob = protector.protect(bytesOf("access-token"));
    REQUIRE(blob.has_value());
    REQUIRE(blob->size() > 32);

    struct Row {
        const char *name;
        ByteProtector::Bytes blob;
    };
    ByteProtector::Bytes lastByteFlipped = *blob;
    lastByteFlipped.back() ^= 0x01;
    ByteProtector::Bytes truncated(blob->begin(), blob->end() - 1);
    const Row rows[] = {
        {"empty", {}},
        {"garbage", bytesOf("v1:not a protected blob at all")},
        {"last byte flipped", lastByteFlipped},
        {"truncated", truncated},
        {"first half only", ByteProtector::Bytes(blob->begin(), blob->begin() + std::ptrdiff_t(blob->size() / 2))},
    };
    for (const Row &row : rows) {
        const auto plain = protector.unprotect(row.blob);
        CHECK_THAT(!plain.has_value() || *plain != bytesOf("access-token"), row.name);
    }
}

WINE_CASE("another program of the same user can't undo the blob without the application's entropy")
{
    DpapiByteProtector protector;
    const auto blob = protector.protect(bytesOf("access-token"));
    REQUIRE(blob.has_value());
    DATA_BLOB in;
    in.cbData = static_cast<DWORD>(blob->size());
    in.pbData = const_cast<BYTE *>(blob->data());
    DATA_BLOB out{};
    const BOOL isUndone = CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out);
    if (isUndone) {
        LocalFree(out.pbData);
    }
    CHECK(!isUndone);
}

WINE_TEST_MAIN
