#pragma once

#include "core/json.h"
#include "platform/input/user32_input.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lumo {

// Turns the viewer's input messages into user32 input events on this machine. One per process,
// made at start-up and passed to whoever injects: the screen metrics, the modifier flags and the
// pointer's visibility belong to the process, not to a share. GUI thread only.
class InputInjector final {
public:
    using BackendFactory = std::function<std::unique_ptr<platform::User32Input>()>;

    // What one scroll message may turn the wheel, either way (the viewer sends no more): beyond it a
    // single message would keep the GUI thread clicking.
    static constexpr double kMaxWheelNotches = 8.0;

    // The backend is made here, before any share: the system's opens the display, which on X can't
    // be done safely while a screen capture runs (it would wait on a server the capture holds).
    explicit InputInjector(BackendFactory createBackend);
    // `backend` is borrowed and must outlive the injector (tests record into one of their own).
    explicit InputInjector(platform::User32Input &backend);
    InputInjector(const InputInjector &) = delete;
    InputInjector &operator=(const InputInjector &) = delete;

    // One input message; throws std::runtime_error naming the field when one has the wrong JSON type.
    void injectInputMessage(const Json &message);

    // Positions are 0..1 of the shared picture; relative moves and scrolls are fractions of the
    // primary screen and wheel notches.
    void injectMouseMoveAbsolute(double x, double y);
    void injectMouseMoveRelative(double dx, double dy);
    void injectMouseDown(int button, double x, double y);
    void injectMouseUp(int button, double x, double y);
    void injectScroll(double dx, double dy);
    void injectKeyDown(const QString &key, std::optional<std::int64_t> keyCode);
    void injectKeyUp(const QString &key, std::optional<std::int64_t> keyCode);
    void setHostCursorVisible(bool visible);

    // Releases every key, modifier and mouse button this injector pressed and hasn't released, so
    // nothing stays held down on the host when a share or its input channel ends.
    void releasePressed();

    // The Windows virtual-key code of a key text or key code; 0 for an unknown key. One-character
    // texts count only for the US layout's ASCII keys.
    [[nodiscard]] static std::uint16_t keyNameToVirtualKey(const QString &key, std::optional<std::int64_t> keyCode);
    // The character a key text types when the key table has no key for it: one printable code
    // point outside the table ("ç", "ı", "€", "!"), typed as itself rather than as a key. None for
    // names, table characters and anything else.
    [[nodiscard]] static std::optional<char32_t> characterToType(const QString &key);

    void pressModifier(std::uint16_t vk);
    void releaseModifier(std::uint16_t vk);
    void ensureScreenMetrics();
    [[nodiscard]] int getSystemMetric(int index);
    [[nodiscard]] std::uint16_t virtualKeyToScanCode(std::uint16_t vk);

private:
    platform::User32Input &backend();
    // The one way out: every event is one zero-filled record in its own SendInput call.
    void sendOneInput(platform::InputRecord record);
    void sendKey(std::uint16_t vk, bool isRelease);
    // KEYEVENTF_UNICODE records of the character's UTF-16 units.
    void sendCharacter(char32_t character, bool isRelease);
    void sendButton(int button, bool isPress, std::int32_t absoluteX, std::int32_t absoluteY);

    std::unique_ptr<platform::User32Input> m_ownBackend;
    platform::User32Input *m_backend = nullptr;

    int m_primaryScreenWidth = 0;
    int m_primaryScreenHeight = 0;
    bool m_hasLoggedMissingScreen = false;
    bool m_shiftDown = false;
    bool m_controlDown = false;
    bool m_altDown = false;
    // None before the first request, so that the first one always reaches ShowCursor.
    std::optional<bool> m_lastCursorVisible;

    // Keys other than the three modifiers, and buttons (0 left .. 4 X2), pressed and not released;
    // in press order, each once.
    std::vector<std::uint16_t> m_pressedKeys;
    // Characters typed as themselves, pressed and not released.
    std::vector<char32_t> m_pressedCharacters;
    std::vector<int> m_pressedButtons;
};

} // namespace lumo
