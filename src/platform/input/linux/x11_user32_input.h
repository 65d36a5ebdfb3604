#pragma once

#include "platform/input/user32_input.h"

#include <map>
#include <optional>
#include <vector>

// Xlib types, kept out of the header so that its macros (None, Bool, Status...) don't leak.
struct _XDisplay;

namespace lumo::platform {

// The four user32 calls on X11: XTest injects, XFixes hides the pointer, RandR tells the primary
// monitor. Holds one X connection for its whole life, because XFixes undoes a client's cursor
// hiding when that client disconnects. Without a display every call is a harmless no-op.
// GUI thread only.
class X11User32Input final : public User32Input {
public:
    // Opens the display named by DISPLAY.
    X11User32Input();
    ~X11User32Input() override;
    X11User32Input(const X11User32Input &) = delete;
    X11User32Input &operator=(const X11User32Input &) = delete;

    std::uint32_t SendInput(std::uint32_t count, InputRecord *inputs, int size) override;
    // Gives the X keycode of a virtual key for kMapVkToVsc, 0 when the keymap has none.
    std::uint32_t MapVirtualKeyW(std::uint32_t code, std::uint32_t mapType) override;
    int GetSystemMetrics(int index) override;
    int ShowCursor(bool show) override;

private:
    bool injectMouse(const MouseInputRecord &mouse);
    bool injectKeyboard(const KeyboardInputRecord &key);
    // A KEYEVENTF_UNICODE record: the character is typed on a keycode that has its keysym, borrowed
    // and remapped when the keymap has none, and released on the keycode it was pressed on.
    bool injectUnicodeUnit(std::uint16_t unit, bool isPress);
    unsigned keycodeForCharacter(char32_t character);
    // The first-level keysym of `keycode` in the cached keymap.
    unsigned long keysymAt(int keycode);
    // Gives `keycode` the keysym on both levels and waits until the server has it.
    bool remapKeycode(int keycode, unsigned long keysym);
    void clickWheel(std::int32_t &remainder, std::int32_t delta, unsigned positiveButton, unsigned negativeButton);
    void button(unsigned number, bool press);
    // The keycode that types `keysym` without modifiers (and with Shift too when `needsBothLevels`),
    // remapping a spare keycode when the keymap has none (and `mayRemap`); 0 when that is impossible.
    unsigned keycodeFor(unsigned long keysym, bool mayRemap, bool needsBothLevels = false);
    bool loadKeymap();
    void processPendingEvents();
    // The primary RandR monitor, else the first lit one, else the whole screen.
    void primaryMonitorRect(int &x, int &y, int &width, int &height);

    _XDisplay *m_display = nullptr;
    bool m_hasXFixesCursor = false;
    // RandR's first event number; -1 without RandR.
    int m_randrEventBase = -1;
    int m_buttonCount = 0;
    int m_displayCount = 0;
    std::int32_t m_wheelRemainder = 0;
    std::int32_t m_hwheelRemainder = 0;
    // The core keymap, minKeycode first, symsPerCode per keycode; empty until needed and after a change.
    std::vector<unsigned long> m_keymap;
    // Spare keycodes this connection mapped to a keysym the keymap lacked, least recently used first.
    std::vector<int> m_borrowedKeycodes;
    // Characters typed as themselves and still down, with the keycode each went down on.
    std::map<char32_t, unsigned> m_heldCharacters;
    std::optional<std::uint16_t> m_highSurrogateDown;
    std::optional<std::uint16_t> m_highSurrogateUp;
    int m_minKeycode = 0;
    int m_symsPerCode = 0;
};

} // namespace lumo::platform
