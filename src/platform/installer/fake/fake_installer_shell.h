#pragma once

#include "platform/installer/installer_shell.h"

#include <string>
#include <vector>

namespace lumo::platform {

// A scriptable InstallerShell for tests and demos: it answers what it was told and records what it
// was asked, with the bytes of each verified file (the launcher may remove a refused file).
class FakeInstallerShell final : public InstallerShell {
public:
    struct Started {
        std::string program;
        std::vector<std::string> arguments;
        bool isWindowHidden = false;
    };
    struct Verified {
        std::string path;
        std::string bytes; // empty when the file could not be read
        bool existed = false;
    };

    [[nodiscard]] bool canStartInstallers() const override { return m_canStart; }
    [[nodiscard]] SignatureVerdict verifySignature(const std::string &path) const override;
    bool startProcess(const std::string &program, const std::vector<std::string> &arguments,
                      bool isWindowHidden) override;
    bool openWithDefaultApplication(const std::string &path) override;
    [[nodiscard]] std::string powerShellPath() const override { return "C:\\Windows\\powershell.exe"; }

    void setCanStart(bool canStart) { m_canStart = canStart; }
    void setVerdict(SignatureVerdict verdict) { m_verdict = verdict; }
    void setStartSucceeds(bool succeeds) { m_startSucceeds = succeeds; }
    void setCanOpen(bool canOpen) { m_canOpen = canOpen; }

    [[nodiscard]] const std::vector<Verified> &verified() const { return m_verified; }
    [[nodiscard]] const std::vector<Started> &started() const { return m_started; }
    [[nodiscard]] const std::vector<std::string> &opened() const { return m_opened; }

private:
    bool m_canStart = true;
    SignatureVerdict m_verdict = SignatureVerdict::trusted;
    bool m_startSucceeds = true;
    bool m_canOpen = true;
    // verifySignature is const (it may run on a worker thread); the fake is used from one thread at a time.
    mutable std::vector<Verified> m_verified;
    std::vector<Started> m_started;
    std::vector<std::string> m_opened;
};

} // namespace lumo::platform
