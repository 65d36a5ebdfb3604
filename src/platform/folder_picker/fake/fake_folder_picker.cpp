/*
 * Plays back queued answers in place of dialogs; title and count are noted first, so a pick that
 * throws is recorded too.
 */
#include "platform/folder_picker/fake/fake_folder_picker.h"

namespace lumo::platform {

namespace {

std::optional<std::string> next(std::deque<FakeFolderPicker::Answer> &answers)
{
    if (answers.empty()) {
        return std::nullopt;
    }
    // Taken off the queue before it runs, so an answer that throws is used up.
    const FakeFolderPicker::Answer answer = std::move(answers.front());
    answers.pop_front();
    return answer ? answer() : std::nullopt;
}

} // namespace

std::optional<std::string> FakeFolderPicker::pickFolder(const std::string &title)
{
    lastTitle = title;
    ++folderPicks;
    return next(folderAnswers);
}

std::optional<std::string> FakeFolderPicker::pickFile(const std::string &title)
{
    lastTitle = title;
    ++filePicks;
    return next(fileAnswers);
}

} // namespace lumo::platform
