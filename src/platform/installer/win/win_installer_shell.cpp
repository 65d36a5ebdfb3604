/*
 * Checks, starts and opens files through Win32, converting UTF-8 to UTF-16 first and refusing
 * paths that don't convert. Verification has two stages: WinVerifyTrust judges the signature, then
 * the signer's certificate hashes are compared with m_pins, and only a match gives trusted.
 * Starting and opening do not verify anything themselves, so the caller has to act on the verdict
 * beforehand.
 */
#include "platform/installer/win/win_installer_shell.h"

#include <windows.h>

#include <shellapi.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <algorithm>

namespace lumo::platform {

namespace {

// Empty input and invalid UTF-8 both give an empty string, which isUsablePath then refuses. The
// first call measures and the second fills; with an explicit length no terminator is counted.
[[nodiscard]] std::wstring widen(const std::string &utf8)
{
    if (utf8.empty()) {
        return {};
    }
    const int size =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (size <= 0) {
        return {};
    }
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
    return wide;
}

// Unlike widen, this passes no strict flag, so an unpaired surrogate is replaced instead of
// failing the conversion.
[[nodiscard]] std::string narrow(const std::wstring &wide)
{
    if (wide.empty()) {
        return {};
    }
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    if (size <= 0) {
        return {};
    }
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size, nullptr, nullptr);
    return utf8;
}

// A path with a NUL or invalid UTF-8 would name another file than the caller meant.
[[nodiscard]] bool isUsablePath(const std::string &utf8, const std::wstring &wide)
{
    return !wide.empty() && utf8.find('\0') == std::string::npos && wide.find(L'\0') == std::wstring::npos;
}

// Produces the same upper-case hex form as the pins, so plain string equality is enough: 20 bytes
// of SHA-1 give 40 digits, 32 bytes of SHA-256 give 64. An empty result means the hash could not
// be read.
[[nodiscard]] std::string certificateHash(PCCERT_CONTEXT certificate, DWORD propertyId)
{
    DWORD size = 0;
    // The first call only asks for the size; the limit of 64 keeps the second within the buffer.
    if (CertGetCertificateContextProperty(certificate, propertyId, nullptr, &size) == FALSE || size == 0 || size > 64) {
        return {};
    }
    BYTE hash[64] = {};
    if (CertGetCertificateContextProperty(certificate, propertyId, hash, &size) == FALSE) {
        return {};
    }
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    for (DWORD i = 0; i < size; ++i) {
        hex.push_back(kDigits[hash[i] >> 4]);
        hex.push_back(kDigits[hash[i] & 0x0f]);
    }
    return hex;
}

// The leaf certificate of the first signer of a verified file; the state data owns it.
[[nodiscard]] PCCERT_CONTEXT signerCertificate(HANDLE stateData)
{
    CRYPT_PROVIDER_DATA *provider = WTHelperProvDataFromStateData(stateData);
    if (provider == nullptr) {
        return nullptr;
    }
    CRYPT_PROVIDER_SGNR *signer = WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0);
    if (signer == nullptr || signer->csCertChain == 0 || signer->pasCertChain == nullptr) {
        return nullptr;
    }
    return signer->pasCertChain[0].pCert;
}

} // namespace

WinInstallerShell::WinInstallerShell(std::vector<std::string> pinnedThumbprints) : m_pins(std::move(pinnedThumbprints))
{
}

// Starts from invalid and moves up one stage at a time, so a failure at any point leaves the
// stricter verdict.
SignatureVerdict WinInstallerShell::verifySignature(const std::string &path) const
{
    const std::wstring file = widen(path);
    if (!isUsablePath(path, file)) {
        return SignatureVerdict::invalid;
    }
    WINTRUST_FILE_INFO fileInfo{};
    fileInfo.cbStruct = sizeof(fileInfo);
    fileInfo.pcwszFilePath = file.c_str();

    WINTRUST_DATA trust{};
    trust.cbStruct = sizeof(trust);
    trust.dwUIChoice = WTD_UI_NONE;
    trust.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
    trust.dwUnionChoice = WTD_CHOICE_FILE;
    trust.pFile = &fileInfo;
    // This action keeps the provider's state open after the call, which is what lets
    // signerCertificate look up the signer.
    trust.dwStateAction = WTD_STATEACTION_VERIFY;
    trust.dwProvFlags = WTD_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT;

    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    // INVALID_HANDLE_VALUE: no window may be shown for this check.
    const LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &trust);

    SignatureVerdict verdict = SignatureVerdict::invalid;
    if (status == ERROR_SUCCESS) {
        // A valid signature alone earns no more than this, also when no signer certificate is
        // found or the pin list is empty.
        verdict = SignatureVerdict::publisherNotPinned;
        if (const PCCERT_CONTEXT certificate = signerCertificate(trust.hWVTStateData); certificate != nullptr) {
            const std::string sha1 = certificateHash(certificate, CERT_SHA1_HASH_PROP_ID);
            const std::string sha256 = certificateHash(certificate, CERT_SHA256_HASH_PROP_ID);
            const bool isPinned = std::any_of(m_pins.begin(), m_pins.end(), [&](const std::string &pin) {
                // The emptiness tests stop a hash that could not be read from matching an empty
                // pin.
                return (!sha1.empty() && pin == sha1) || (!sha256.empty() && pin == sha256);
            });
            if (isPinned) {
                verdict = SignatureVerdict::trusted;
            }
        }
    }
    // Releases the state after failed checks too. It must come after the hashes are read, because
    // the certificate belongs to that state.
    trust.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &trust);
    return verdict;
}

bool WinInstallerShell::startProcess(const std::string &program, const std::vector<std::string> &arguments,
                                     bool isWindowHidden)
{
    const std::wstring application = widen(program);
    if (!isUsablePath(program, application)) {
        return false;
    }
    // The program also goes first on the command line, since the new process expects its own name
    // as argument zero.
    std::vector<std::string> all{program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    // A NUL would end the command line early and silently drop the arguments behind it.
    if (std::any_of(all.begin(), all.end(), [](const std::string &a) { return a.find('\0') != std::string::npos; })) {
        return false;
    }
    const std::wstring line = widen(windowsCommandLine(all));
    // CreateProcessW may write to its command line, so it gets a mutable, terminated copy.
    std::vector<wchar_t> commandLine(line.begin(), line.end());
    commandLine.push_back(L'\0');

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    DWORD flags = CREATE_UNICODE_ENVIRONMENT;
    if (isWindowHidden) {
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_HIDE;
        flags |= CREATE_NO_WINDOW;
    }
    PROCESS_INFORMATION process{};
    // The application name is given, so nothing is searched for along the current folder or PATH.
    if (CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr,
                       &startup, &process) == FALSE) {
        return false;
    }
    // Closing the handles doesn't end the process; it only gives up this side's references, which
    // would otherwise leak.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

bool WinInstallerShell::openWithDefaultApplication(const std::string &path)
{
    const std::wstring file = widen(path);
    if (!isUsablePath(path, file)) {
        return false;
    }
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    // The call finishes its work before returning, so it doesn't depend on this thread's message
    // loop, and errors come back as a result instead of a dialog.
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = file.c_str();
    info.nShow = SW_SHOWNORMAL;
    return ShellExecuteExW(&info) != FALSE;
}

std::string WinInstallerShell::powerShellPath() const
{
    wchar_t folder[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    // On success the length excludes the terminator; a buffer that is too small yields the
    // required size, so MAX_PATH or more means the folder wasn't written.
    if (length == 0 || length >= MAX_PATH) {
        return {};
    }
    return narrow(std::wstring(folder, length) + L"\\WindowsPowerShell\\v1.0\\powershell.exe");
}

} // namespace lumo::platform
