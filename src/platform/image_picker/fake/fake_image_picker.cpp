/*
 * Plays back scripted picks, each counted even when no answer is queued.
 */
#include "platform/image_picker/fake/fake_image_picker.h"

namespace lumo::platform {

std::optional<std::string> FakeImagePicker::pickImage(const std::string &title)
{
    lastTitle = title;
    ++picks;
    if (answers.empty()) {
        return std::nullopt;
    }
    const Answer answer = std::move(answers.front());
    // Removed before it runs, so an answer that throws is used up too.
    answers.pop_front();
    return answer ? answer() : std::nullopt;
}

} // namespace lumo::platform
