/*
 * Checks the installer shell's signature verdicts, command-line quoting, process start and
 * PowerShell path. Quoting is tested twice with the same awkward arguments: once by parsing the
 * built line in this process, once by starting a real child. The child is this same executable:
 * main sees "--echo-to" and writes its arguments to a file instead of running the cases, and the
 * parent waits for that file and compares. Text is UTF-8 in the tests and converted by widen and
 * narrow at each Win32 call.
 */
#include "platform/installer/win/win_installer_shell.h"

#include "wine_check.h"

#include <shellapi.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using lumo::platform::SignatureVerdict;
using lumo::platform::WinInstallerShell;

namespace {

// Any well-formed pin: the files checked here are unsigned, so no pin may make them trusted.
const std::vector<std::string> kPins{"0123456789ABCDEF0123456789ABCDEF01234567"};

// The first call measures, the second fills. Passing the length keeps embedded nulls and adds no
// terminator; empty input gives size 0 and an empty result. Malformed bytes don't fail here,
// because no strict flag is set.
std::wstring widen(const std::string &utf8)
{
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
    return wide;
}

std::string narrow(const std::wstring &wide)
{
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size, nullptr, nullptr);
    return utf8;
}

std::string ownPath()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return narrow(path);
}

// GetTempPathW ends its result with a backslash, so callers append a file name directly.
std::string tempFolder()
{
    wchar_t path[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, path);
    return narrow(path);
}

// The arguments a C or Win32 program would see for this command line (program name included).
std::vector<std::string> parsedBack(const std::string &commandLine)
{
    int count = 0;
    // On failure this returns null and the result stays empty, which can't equal the expected
    // list, so the check fails. The array and its strings are one block, released by the single
    // LocalFree.
    LPWSTR *parts = CommandLineToArgvW(widen(commandLine).c_str(), &count);
    std::vector<std::string> result;
    for (int i = 0; parts != nullptr && i < count; ++i) {
        result.push_back(narrow(parts[i]));
    }
    LocalFree(parts);
    return result;
}

// Arguments an installer path or a script parameter could hold on a user's machine.
const std::vector<std::vector<std::string>> kHostileArguments{
    {"C:\\Users\\O'Brien Smith\\AppData\\Local\\Temp\\lumo-update-a1\\lumo-update.msi"},
    {"C:\\Program Files\\", "after a trailing backslash"},
    {"C:\\Users\\\xC5\x9E\xC3\xBCkr\xC3\xBC \xC3\x96zt\xC3\xBCrk\\lumo_msi_update.log"},
    {"", "empty before"},
    {"say \"hi\"", "a\\\\\"b c", "$(Remove-Item C:) `;[x] & y | z"},
};

} // namespace

WINE_CASE("an unsigned executable is not trusted, whatever the pins")
{
    const WinInstallerShell shell(kPins);
    CHECK(shell.verifySignature(ownPath()) == SignatureVerdict::invalid);
}

WINE_CASE("a missing or unusable path is not trusted")
{
    const WinInstallerShell shell(kPins);
    CHECK(shell.verifySignature(tempFolder() + "lumo-no-such-installer.msi") == SignatureVerdict::invalid);
    CHECK(shell.verifySignature("") == SignatureVerdict::invalid);
    // The explicit length 10 keeps the null inside the string; without it the path would end at
    // "C:\a".
    CHECK(shell.verifySignature(std::string("C:\\a\0b.msi", 10)) == SignatureVerdict::invalid);
    // The byte 0xFF never occurs in valid UTF-8.
    CHECK(shell.verifySignature("C:\\bad-\xFF-utf8.msi") == SignatureVerdict::invalid);
}

WINE_CASE("the command line gives every argument back whole")
{
    for (const auto &arguments : kHostileArguments) {
        // CommandLineToArgvW reads the first word by simpler rules, so a program name goes in
        // front and the arguments meet the ordinary ones. There, "C:\Program Files\" needs quotes
        // for its space and a doubled last backslash, or that backslash would escape the closing
        // quote.
        std::vector<std::string> all{"C:\\x\\program.exe"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        CHECK_THAT(parsedBack(lumo::platform::windowsCommandLine(all)) == all, arguments.front());
    }
}

WINE_CASE("a started program receives its arguments whole")
{
    WinInstallerShell shell(kPins);
    int round = 0;
    for (const auto &arguments : kHostileArguments) {
        // Process id and round number keep runs and rounds apart. Any leftover of that name is
        // deleted first, so the file appearing means this child wrote it.
        const std::string out = tempFolder() + "lumo-installer-echo-" + std::to_string(GetCurrentProcessId()) + "-" +
                                std::to_string(round++) + ".txt";
        DeleteFileW(widen(out).c_str());
        std::vector<std::string> all{"--echo-to", out};
        all.insert(all.end(), arguments.begin(), arguments.end());
        REQUIRE(shell.startProcess(ownPath(), all, true));
        // The deadline only stops a lost child from hanging the run.
        REQUIRE_THAT(
            winecheck::pumpUntil([&] { return GetFileAttributesW(widen(out).c_str()) != INVALID_FILE_ATTRIBUTES; }),
            out);
        std::ifstream file(widen(out).c_str(), std::ios::binary);
        std::vector<std::string> echoed;
        // One line per argument, so an empty argument comes back as an empty line; an argument
        // containing a newline would be split in two and can't be used here.
        for (std::string line; std::getline(file, line);) {
            echoed.push_back(line);
        }
        // Closed before deleting, since Windows refuses to delete a file held open without delete
        // sharing.
        file.close();
        DeleteFileW(widen(out).c_str());
        std::string seen;
        for (const std::string &line : echoed) {
            // Brackets make empty arguments visible in the failure text, as in "<><empty before>".
            seen += "<" + line + ">";
        }
        CHECK_THAT(echoed == arguments, seen);
    }
}

WINE_CASE("a program that does not exist is not started")
{
    WinInstallerShell shell(kPins);
    CHECK(!shell.startProcess(tempFolder() + "lumo-no-such-setup.exe", {}, false));
    CHECK(!shell.startProcess("", {}, false));
}

WINE_CASE("PowerShell comes from the system folder")
{
    const WinInstallerShell shell(kPins);
    wchar_t system[MAX_PATH] = {};
    // The returned length excludes the terminator, so it can be used directly as the string's
    // size.
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    const std::string expected = narrow(std::wstring(system, length)) + "\\WindowsPowerShell\\v1.0\\powershell.exe";
    CHECK_THAT(shell.powerShellPath() == expected, shell.powerShellPath());
}

// As a child of the case above: writes the arguments after "--echo-to <file>" one per line, through a
// temporary name so the parent never reads a half-written file.
int main()
{
    int count = 0;
    // Parses the wide command line because main's narrow arguments would pass through the ANSI
    // code page, which may lack some of the tested letters.
    LPWSTR *parts = CommandLineToArgvW(GetCommandLineW(), &count);
    if (parts != nullptr && count >= 3 && std::wstring(parts[1]) == L"--echo-to") {
        const std::wstring out = parts[2];
        const std::wstring partial = out + L".part";
        {
            // The enclosing block closes and flushes the file before the rename; the parent reads
            // as soon as the final name exists.
            std::ofstream file(partial.c_str(), std::ios::binary);
            for (int i = 3; i < count; ++i) {
                file << narrow(parts[i]) << '\n';
            }
        }
        MoveFileExW(partial.c_str(), out.c_str(), MOVEFILE_REPLACE_EXISTING);
        LocalFree(parts);
        return 0;
    }
    LocalFree(parts);
    return winecheck::runAll();
}
