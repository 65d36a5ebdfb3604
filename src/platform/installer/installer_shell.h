#pragma once

#include <memory>
#include <string>
#include <vector>

namespace lumo::platform {

// What the signature check found for a downloaded installer.
enum class SignatureVerdict {
    trusted, // a valid Authenticode signature from a pinned publisher
    invalid, // no signature, a broken one, an untrusted chain, or the file could not be read
    publisherNotPinned, // validly signed, but by a certificate that is not on the allow-list
};

// Hands a downloaded installer to the system: checks its signature and starts it. Paths are UTF-8;
// standard types only, so that the Windows implementation builds without Qt. verifySignature may
// run on any thread (it can take seconds on a large file); the rest is GUI thread only.
class InstallerShell {
public:
    virtual ~InstallerShell() = default;

    // False where this system never starts installers.
    [[nodiscard]] virtual bool canStartInstallers() const = 0;
    // Valid signature AND signer pinned; an empty allow-list refuses every file.
    [[nodiscard]] virtual SignatureVerdict verifySignature(const std::string &path) const = 0;
    // Starts `program` with each entry of `arguments` as one argument; returns once it has started
    // (false when it could not be). The new process outlives this one.
    virtual bool startProcess(const std::string &program, const std::vector<std::string> &arguments,
                              bool isWindowHidden) = 0;
    // Hands a file to the application the system associates with its type; false when there is none.
    virtual bool openWithDefaultApplication(const std::string &path) = 0;
    // The PowerShell executable, from the system folder rather than a PATH search.
    [[nodiscard]] virtual std::string powerShellPath() const = 0;
};

// The allow-list as the build gives it: thumbprints (SHA-1, 40 hex digits, or SHA-256, 64) separated
// by ';', ',' or white space, with ':' or spaces allowed inside. Upper-case hex without separators;
// anything that isn't a whole thumbprint is dropped, so a typo narrows the list instead of widening it.
[[nodiscard]] std::vector<std::string> parseThumbprintList(const std::string &text);

// One Windows command line for an argument vector, quoted so that CommandLineToArgvW and the C
// runtime hand back exactly these arguments (spaces, quotes and trailing backslashes included).
[[nodiscard]] std::string windowsCommandLine(const std::vector<std::string> &arguments);

// WinVerifyTrust with a publisher pin on Windows; a shell that refuses every installer elsewhere.
[[nodiscard]] std::unique_ptr<InstallerShell> createSystemInstallerShell(std::vector<std::string> pinnedThumbprints);

} // namespace lumo::platform
