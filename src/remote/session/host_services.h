#pragma once

#include <memory>

namespace lumo {

namespace platform {
class FolderPicker;
class TextClipboard;
} // namespace platform

class DesktopCapturer;
class InputInjector;
class Preferences;
class RemoteLog;
class RemoteSessionApi;

// What the host side works with, built once at start-up and passed down to the host page and its
// session. Shared: a page that outlives the start-up's registry still has what it was given.
struct HostServices {
    std::shared_ptr<RemoteSessionApi> sessionApi;
    std::shared_ptr<DesktopCapturer> capturer;
    std::shared_ptr<InputInjector> injector;
    // The system clipboard for text sync; null: none.
    std::shared_ptr<platform::TextClipboard> clipboard;
    // The file and folder dialogs for file transfer; without it no files are sent or taken.
    std::shared_ptr<platform::FolderPicker> folderPicker;
    // Holds the host key and the server's address.
    std::shared_ptr<Preferences> preferences;
    // Where the session reports its failures; none: nowhere.
    std::shared_ptr<RemoteLog> remoteLog;

    [[nodiscard]] bool isComplete() const { return sessionApi && capturer && injector && preferences; }
};

} // namespace lumo
