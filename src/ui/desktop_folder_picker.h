#pragma once

#include "platform/folder_picker/folder_picker.h"

namespace lumo {

// The desktop's file dialogs through Qt (its portal or its own dialog), Downloads from the user
// directories. Works on every system Qt runs on; the app uses it where no shell dialog is wired.
class DesktopFolderPicker final : public platform::FolderPicker {
public:
    std::optional<std::string> pickFolder(const std::string &title) override;
    std::optional<std::string> pickFile(const std::string &title) override;
    [[nodiscard]] std::optional<std::string> downloadsFolder() const override;
};

} // namespace lumo
