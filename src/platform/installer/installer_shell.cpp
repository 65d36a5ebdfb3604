/*
 * Text handling for installer starts, free of system calls: one function turns the configured
 * allow-list into comparable thumbprints, the other joins arguments into a quoted command line.
 */
#include "platform/installer/installer_shell.h"

#include <cctype>

namespace lumo::platform {

namespace {

[[nodiscard]] bool isListSeparator(char c)
{
    return c == ';' || c == ',' || c == '\n' || c == '\r' || c == '\t';
}

// Returns an empty string for anything but a whole thumbprint: "ab:cd" shrinks to ABCD, 4 digits,
// and is refused.
[[nodiscard]] std::string normalizedThumbprint(const std::string &entry)
{
    std::string hex;
    for (const char c : entry) {
        if (c == ':' || c == ' ') {
            continue;
        }
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0) {
            return {};
        }
        hex.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    return hex.size() == 40 || hex.size() == 64 ? hex : std::string();
}

} // namespace

std::vector<std::string> parseThumbprintList(const std::string &text)
{
    std::vector<std::string> result;
    std::string entry;
    // Runs at each separator and once after the loop, because the last entry has no separator
    // behind it. Empty entries, as in ";;", fail the length check and vanish.
    const auto flush = [&] {
        if (std::string thumbprint = normalizedThumbprint(entry); !thumbprint.empty()) {
            result.push_back(std::move(thumbprint));
        }
        entry.clear();
    };
    for (const char c : text) {
        if (isListSeparator(c)) {
            flush();
        } else {
            entry.push_back(c);
        }
    }
    flush();
    return result;
}

std::string windowsCommandLine(const std::vector<std::string> &arguments)
{
    std::string line;
    for (const std::string &argument : arguments) {
        if (!line.empty()) {
            line.push_back(' ');
        }
        // An empty argument takes the quoted path and becomes "", otherwise it would disappear
        // from the line.
        if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
            line += argument;
            continue;
        }
        // Backslashes are literal except before a quote: double those, and the ones before the
        // closing quote, then escape the quote itself.
        line.push_back('"');
        std::size_t backslashes = 0;
        for (const char c : argument) {
            if (c == '\\') {
                ++backslashes;
                continue;
            }
            if (c == '"') {
                // One backslash before a quote gives 1 * 2 + 1 = 3 backslashes, read back as a
                // literal backslash and a literal quote.
                line.append(backslashes * 2 + 1, '\\');
            } else {
                line.append(backslashes, '\\');
            }
            backslashes = 0;
            line.push_back(c);
        }
        line.append(backslashes * 2, '\\');
        line.push_back('"');
    }
    return line;
}

} // namespace lumo::platform
