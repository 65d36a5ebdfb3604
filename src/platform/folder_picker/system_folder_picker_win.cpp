/*
 * Supplies the Windows build's folder picker: a new ShellFolderPicker, owned by the caller.
 */
#include "platform/folder_picker/folder_picker.h"
#include "platform/folder_picker/win/shell_folder_picker.h"

namespace lumo::platform {

std::unique_ptr<FolderPicker> createSystemFolderPicker()
{
    return std::make_unique<ShellFolderPicker>();
}

} // namespace lumo::platform
