#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace lumo::platform {

// A dialog that failed for another reason than the user cancelling it.
class ImagePickerError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The desktop's own file-open dialog for one picture file (the account's profile photo). Paths are
// UTF-8; standard types only, so that the Windows implementation builds without Qt. GUI thread only;
// the pick returns when the dialog closes.
class ImagePicker {
public:
    virtual ~ImagePicker() = default;

    // The chosen picture file; none when the user cancelled. Throws ImagePickerError.
    virtual std::optional<std::string> pickImage(const std::string &title) = 0;
};

} // namespace lumo::platform
