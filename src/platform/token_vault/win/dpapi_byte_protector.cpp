#include "platform/token_vault/win/dpapi_byte_protector.h"

#include <windows.h>

#include <dpapi.h>

#include <cstring>

namespace lumo::platform {

namespace {

// Extra entropy ties the blob to this application, so another program of the same user can't
// undo it with a plain CryptUnprotectData call.
constexpr char kEntropy[] = "LumoDesktop.access-token";

DATA_BLOB entropyBlob()
{
    DATA_BLOB blob;
    blob.cbData = static_cast<DWORD>(sizeof kEntropy - 1);
    blob.pbData = reinterpret_cast<BYTE *>(const_cast<char *>(kEntropy));
    return blob;
}

// DPAPI refuses a null data pointer even for zero bytes, so an empty value points at a dummy byte.
DATA_BLOB inputBlob(const ByteProtector::Bytes &bytes)
{
    static BYTE empty = 0;
    DATA_BLOB blob;
    blob.cbData = static_cast<DWORD>(bytes.size());
    blob.pbData = bytes.empty() ? &empty : const_cast<BYTE *>(bytes.data());
    return blob;
}

std::optional<ByteProtector::Bytes> takeOutput(DATA_BLOB &out)
{
    ByteProtector::Bytes bytes(out.pbData, out.pbData + out.cbData);
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return bytes;
}

} // namespace

std::optional<ByteProtector::Bytes> DpapiByteProtector::protect(const Bytes &plain)
{
    DATA_BLOB in = inputBlob(plain);
    DATA_BLOB entropy = entropyBlob();
    DATA_BLOB out{};
    if (!CryptProtectData(&in, L"Lumo Desktop", &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        return std::nullopt;
    }
    return takeOutput(out);
}

std::optional<ByteProtector::Bytes> DpapiByteProtector::unprotect(const Bytes &blob)
{
    DATA_BLOB in = inputBlob(blob);
    DATA_BLOB entropy = entropyBlob();
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        return std::nullopt;
    }
    return takeOutput(out);
}

} // namespace lumo::platform
