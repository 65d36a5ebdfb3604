#pragma once

#include "platform/folder_picker/folder_picker.h"

namespace lumo::platform {

// IFileOpenDialog over COM: FOS_PICKFOLDERS for the folder, a plain open dialog for the file, and
// the Downloads known folder.
class ShellFolderPicker final : public FolderPicker {
public:
    std::optional<std::string> pickFolder(const std::string &title) override;
    std::optional<std::string> pickFile(const std::string &title) override;
    [[nodiscard]] std::optional<std::string> downloadsFolder() const override;
};

} // namespace lumo::platform
