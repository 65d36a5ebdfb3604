#include "platform/folder_picker/folder_picker.h"

namespace lumo::platform {

// The desktop has no shell dialog of its own to call here: the toolkit's dialogs serve.
std::unique_ptr<FolderPicker> createSystemFolderPicker()
{
    return nullptr;
}

} // namespace lumo::platform
