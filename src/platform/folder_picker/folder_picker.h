#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace lumo::platform {

// A dialog that failed for another reason than the user cancelling it.
class FolderPickerError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The desktop's own dialogs for choosing where a received file goes and which file to send, and the
// user's Downloads folder. Paths are UTF-8; standard types only, so that the Windows implementation
// builds without Qt. GUI thread only; the pick calls return when the dialog closes.
class FolderPicker {
public:
    virtual ~FolderPicker() = default;

    // The chosen folder; none when the user cancelled. Throws FolderPickerError.
    virtual std::optional<std::string> pickFolder(const std::string &title) = 0;
    // The chosen existing file; none when the user cancelled. Throws FolderPickerError.
    virtual std::optional<std::string> pickFile(const std::string &title) = 0;
    // The user's Downloads folder; none when the system doesn't know one.
    [[nodiscard]] virtual std::optional<std::string> downloadsFolder() const = 0;
};

// The shell's dialog over COM on Windows; null where the system has none (Linux), and the ui layer's
// DesktopFolderPicker serves.
[[nodiscard]] std::unique_ptr<FolderPicker> createSystemFolderPicker();

} // namespace lumo::platform
