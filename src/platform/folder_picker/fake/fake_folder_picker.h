#pragma once

#include "platform/folder_picker/folder_picker.h"

#include <deque>
#include <functional>
#include <string>

namespace lumo::platform {

// Answers from a script: each pick takes the next queued answer (none when the queue is empty, as
// if the user cancelled). An answer may throw to play a failing dialog.
class FakeFolderPicker final : public FolderPicker {
public:
    using Answer = std::function<std::optional<std::string>()>;

    std::optional<std::string> pickFolder(const std::string &title) override;
    std::optional<std::string> pickFile(const std::string &title) override;
    [[nodiscard]] std::optional<std::string> downloadsFolder() const override { return downloads; }

    std::deque<Answer> folderAnswers;
    std::deque<Answer> fileAnswers;
    std::optional<std::string> downloads;
    std::string lastTitle;
    int folderPicks = 0;
    int filePicks = 0;
};

} // namespace lumo::platform
