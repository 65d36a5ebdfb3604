#pragma once

#include "platform/image_picker/image_picker.h"

#include <deque>
#include <functional>
#include <string>

namespace lumo::platform {

// Answers from a script: each pick takes the next queued answer (none when the queue is empty, as
// if the user cancelled). An answer may throw to play a failing dialog.
class FakeImagePicker final : public ImagePicker {
public:
    using Answer = std::function<std::optional<std::string>()>;

    std::optional<std::string> pickImage(const std::string &title) override;

    std::deque<Answer> answers;
    std::string lastTitle;
    int picks = 0;
};

} // namespace lumo::platform
