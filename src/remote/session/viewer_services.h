#pragma once

#include <memory>

namespace lumo {

namespace platform {
class FolderPicker;
class TextClipboard;
} // namespace platform

class Preferences;
class RemoteLog;
class RemoteSessionApi;
class ViewerCommandBus;

// What the viewer side uses from outside, built once at start-up and handed down: the workspace
// gives it to every tab's view, the view to its session. Shared with the rest of the window.
struct ViewerServices {
    std::shared_ptr<RemoteSessionApi> sessionApi;
    // Commands from the tab chips and title bars to single sessions; may be null (nothing posts).
    std::shared_ptr<ViewerCommandBus> commands;
    // The system clipboard for text sync; null: none.
    std::shared_ptr<platform::TextClipboard> clipboard;
    // The file and folder dialogs for file transfer; without it no files are sent or taken.
    std::shared_ptr<platform::FolderPicker> folderPicker;
    // The server's address stored there; none: the build-time one.
    std::shared_ptr<const Preferences> preferences;
    // Where the session reports its failures; none: nowhere.
    std::shared_ptr<RemoteLog> remoteLog;
};

} // namespace lumo
