#pragma once

#include "platform/image_picker/image_picker.h"

namespace lumo {

// The desktop's file-open dialog through Qt (its portal or its own dialog), filtered to pictures.
class DesktopImagePicker final : public platform::ImagePicker {
public:
    std::optional<std::string> pickImage(const std::string &title) override;
};

} // namespace lumo
