/*
 * Answers come from the values the setters stored, and the calls are kept in lists for a test to
 * read back. A refused start or open returns before it is recorded, so those lists hold only the
 * calls that succeeded.
 */
#include "platform/installer/fake/fake_installer_shell.h"

#include <fstream>
#include <iterator>

namespace lumo::platform {

SignatureVerdict FakeInstallerShell::verifySignature(const std::string &path) const
{
    Verified entry{path, {}, false};
    if (std::ifstream file(path, std::ios::binary); file) {
        entry.existed = true;
        entry.bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    // Unreadable files are recorded too, and they yield invalid whatever verdict was scripted.
    m_verified.push_back(entry);
    return entry.existed ? m_verdict : SignatureVerdict::invalid;
}

bool FakeInstallerShell::startProcess(const std::string &program, const std::vector<std::string> &arguments,
                                      bool isWindowHidden)
{
    if (!m_startSucceeds) {
        return false;
    }
    m_started.push_back(Started{program, arguments, isWindowHidden});
    return true;
}

bool FakeInstallerShell::openWithDefaultApplication(const std::string &path)
{
    if (!m_canOpen) {
        return false;
    }
    m_opened.push_back(path);
    return true;
}

} // namespace lumo::platform
