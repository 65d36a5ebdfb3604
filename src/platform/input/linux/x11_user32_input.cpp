#include "platform/input/linux/x11_user32_input.h"

#include "platform/system/linux/x11_error_trap.h"

#include <QLoggingCategory>

// Xlib last: its macros (None, Bool, Status) clash with Qt names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace lumo::platform {

namespace {

Q_LOGGING_CATEGORY(lcInput, "lumo.platform.input")

// A runaway wheel value must not keep the GUI thread busy clicking; the excess is dropped.
constexpr std::int64_t kMaxWheelClicksPerRecord = 100;

KeySym keysymForVirtualKey(std::uint32_t vk)
{
    if (vk >= 'A' && vk <= 'Z') {
        return XK_a + (vk - 'A');
    }
    if (vk >= '0' && vk <= '9') {
        return XK_0 + (vk - '0');
    }
    if (vk >= 0x70 && vk <= 0x7B) { // F1..F12
        return XK_F1 + (vk - 0x70);
    }
    if (vk >= 0x60 && vk <= 0x69) { // numpad 0..9
        return XK_KP_0 + (vk - 0x60);
    }
    switch (vk) {
    case 0x08:
        return XK_BackSpace;
    case 0x09:
        return XK_Tab;
    case 0x0D:
        return XK_Return;
    case 0x10:
        return XK_Shift_L;
    case 0x11:
        return XK_Control_L;
    case 0x12:
        return XK_Alt_L;
    case 0x14:
        return XK_Caps_Lock;
    case 0x1B:
        return XK_Escape;
    case 0x20:
        return XK_space;
    case 0x21:
        return XK_Prior;
    case 0x22:
        return XK_Next;
    case 0x23:
        return XK_End;
    case 0x24:
        return XK_Home;
    case 0x25:
        return XK_Left;
    case 0x26:
        return XK_Up;
    case 0x27:
        return XK_Right;
    case 0x28:
        return XK_Down;
    case 0x2D:
        return XK_Insert;
    case 0x2E:
        return XK_Delete;
    case 0x5B:
        return XK_Super_L;
    case 0x5C:
        return XK_Super_R;
    case 0x6A:
        return XK_KP_Multiply;
    case 0x6B:
        return XK_KP_Add;
    case 0x6D:
        return XK_KP_Subtract;
    case 0x6E:
        return XK_KP_Decimal;
    case 0x6F:
        return XK_KP_Divide;
    case 0xA0:
        return XK_Shift_L;
    case 0xA1:
        return XK_Shift_R;
    case 0xA2:
        return XK_Control_L;
    case 0xA3:
        return XK_Control_R;
    case 0xA4:
        return XK_Alt_L;
    case 0xA5:
        return XK_Alt_R;
    // The VK_OEM_* keys as a US layout names them.
    case 0xBA:
        return XK_semicolon;
    case 0xBB:
        return XK_equal;
    case 0xBC:
        return XK_comma;
    case 0xBD:
        return XK_minus;
    case 0xBE:
        return XK_period;
    case 0xBF:
        return XK_slash;
    case 0xC0:
        return XK_grave;
    case 0xDB:
        return XK_bracketleft;
    case 0xDC:
        return XK_backslash;
    case 0xDD:
        return XK_bracketright;
    case 0xDE:
        return XK_apostrophe;
    default:
        return NoSymbol;
    }
}

} // namespace

X11User32Input::X11User32Input()
{
    m_display = XOpenDisplay(nullptr);
    if (m_display == nullptr) {
        qCWarning(lcInput) << "[InputInjector] no X display: input injection is off";
        return;
    }
    // A keymap change can fail when another client changes the keymap at the same moment.
    trapXErrors(m_display);
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(m_display, &eventBase, &errorBase, &major, &minor)) {
        qCWarning(lcInput) << "[InputInjector] the X server has no XTEST: input injection is off";
        untrapXErrors(m_display);
        XCloseDisplay(m_display);
        m_display = nullptr;
        return;
    }
    if (XFixesQueryExtension(m_display, &eventBase, &errorBase)) {
        int fixesMajor = 4;
        int fixesMinor = 0;
        XFixesQueryVersion(m_display, &fixesMajor, &fixesMinor);
        m_hasXFixesCursor = fixesMajor >= 4;
    }
    // Xlib's idea of the screen size only changes when the client passes RandR's notices on.
    int randrErrorBase = 0;
    if (XRRQueryExtension(m_display, &m_randrEventBase, &randrErrorBase)) {
        XRRSelectInput(m_display, DefaultRootWindow(m_display), RRScreenChangeNotifyMask);
    } else {
        m_randrEventBase = -1;
    }
    unsigned char map[256];
    m_buttonCount = XGetPointerMapping(m_display, map, static_cast<int>(sizeof map));
}

X11User32Input::~X11User32Input()
{
    if (m_display != nullptr) {
        // Nothing stays down on a keycode that is about to lose its keysym.
        for (const auto &[character, keycode] : m_heldCharacters) {
            XTestFakeKeyEvent(m_display, keycode, False, CurrentTime);
        }
        // The keymap is shared by every client of the display: leave it as it was.
        for (const int keycode : m_borrowedKeycodes) {
            KeySym none[2] = {NoSymbol, NoSymbol};
            XChangeKeyboardMapping(m_display, keycode, 2, none, 1);
        }
        // Closing the connection also gives back a pointer this client hid.
        XSync(m_display, False);
        untrapXErrors(m_display);
        XCloseDisplay(m_display);
    }
}

std::uint32_t X11User32Input::SendInput(std::uint32_t count, InputRecord *inputs, int size)
{
    if (m_display == nullptr || inputs == nullptr || size != kInputRecordSize) {
        return 0;
    }
    std::uint32_t inserted = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const InputRecord &record = inputs[i];
        bool isDone = false;
        if (record.type == kInputMouse) {
            isDone = injectMouse(record.mi);
        } else if (record.type == kInputKeyboard) {
            isDone = injectKeyboard(record.ki);
        }
        XFlush(m_display);
        if (isDone) {
            ++inserted;
        }
    }
    return inserted;
}

bool X11User32Input::injectMouse(const MouseInputRecord &mouse)
{
    const std::uint32_t flags = mouse.dwFlags;
    if ((flags & kMouseEventMove) != 0) {
        if ((flags & kMouseEventAbsolute) != 0) {
            // A resolution change since the last move must be known before scaling to the screen.
            processPendingEvents();
            int originX = 0;
            int originY = 0;
            int width = 0;
            int height = 0;
            const int screen = DefaultScreen(m_display);
            if ((flags & kMouseEventVirtualDesk) != 0) {
                width = DisplayWidth(m_display, screen);
                height = DisplayHeight(m_display, screen);
            } else {
                primaryMonitorRect(originX, originY, width, height);
            }
            // 0..65535 spans the first to the last pixel.
            const auto scale = [](std::int32_t value, int extent) {
                const std::int64_t clamped = std::clamp<std::int64_t>(value, 0, kAbsoluteMax);
                return static_cast<int>((clamped * std::max(extent - 1, 0) + kAbsoluteMax / 2) / kAbsoluteMax);
            };
            XTestFakeMotionEvent(m_display, screen, originX + scale(mouse.dx, width), originY + scale(mouse.dy, height),
                                 CurrentTime);
        } else {
            XTestFakeRelativeMotionEvent(m_display, mouse.dx, mouse.dy, CurrentTime);
        }
    }
    if ((flags & kMouseEventLeftDown) != 0) {
        button(1, true);
    }
    if ((flags & kMouseEventLeftUp) != 0) {
        button(1, false);
    }
    if ((flags & kMouseEventRightDown) != 0) {
        button(3, true);
    }
    if ((flags & kMouseEventRightUp) != 0) {
        button(3, false);
    }
    if ((flags & kMouseEventMiddleDown) != 0) {
        button(2, true);
    }
    if ((flags & kMouseEventMiddleUp) != 0) {
        button(2, false);
    }
    const bool isXButton = mouse.mouseData == kXButton1 || mouse.mouseData == kXButton2;
    const unsigned xButton = mouse.mouseData == kXButton1 ? 8 : 9;
    if ((flags & kMouseEventXDown) != 0 && isXButton) {
        button(xButton, true);
    }
    if ((flags & kMouseEventXUp) != 0 && isXButton) {
        button(xButton, false);
    }
    // Positive WHEEL turns away from the user (up, button 4); positive HWHEEL goes right (button 7).
    const auto delta = static_cast<std::int32_t>(mouse.mouseData);
    if ((flags & kMouseEventWheel) != 0) {
        clickWheel(m_wheelRemainder, delta, 4, 5);
    }
    if ((flags & kMouseEventHWheel) != 0) {
        clickWheel(m_hwheelRemainder, delta, 7, 6);
    }
    return true;
}

void X11User32Input::clickWheel(std::int32_t &remainder, std::int32_t delta, unsigned positiveButton,
                                unsigned negativeButton)
{
    // Fine steps add up across records until they make a whole detent.
    const std::int64_t total = std::int64_t{remainder} + delta;
    std::int64_t clicks = total / kWheelDelta;
    remainder = static_cast<std::int32_t>(total % kWheelDelta);
    const unsigned number = clicks > 0 ? positiveButton : negativeButton;
    clicks = std::min<std::int64_t>(clicks < 0 ? -clicks : clicks, kMaxWheelClicksPerRecord);
    for (std::int64_t i = 0; i < clicks; ++i) {
        button(number, true);
        button(number, false);
    }
}

void X11User32Input::button(unsigned number, bool press)
{
    // XTEST answers a button the pointer doesn't have with an error, which Xlib would make fatal.
    if (number == 0 || static_cast<int>(number) > m_buttonCount) {
        return;
    }
    XTestFakeButtonEvent(m_display, number, press ? True : False, CurrentTime);
}

bool X11User32Input::injectKeyboard(const KeyboardInputRecord &key)
{
    if ((key.dwFlags & kKeyEventUnicode) != 0) {
        return injectUnicodeUnit(key.wScan, (key.dwFlags & kKeyEventKeyUp) == 0);
    }
    processPendingEvents();
    const KeySym keysym = keysymForVirtualKey(key.wVk);
    const unsigned keycode = keysym != NoSymbol ? keycodeFor(keysym, true) : 0;
    if (keycode == 0) {
        return false;
    }
    const bool isPress = (key.dwFlags & kKeyEventKeyUp) == 0;
    XTestFakeKeyEvent(m_display, keycode, isPress ? True : False, CurrentTime);
    return true;
}

bool X11User32Input::injectUnicodeUnit(std::uint16_t unit, bool isPress)
{
    // A character beyond the BMP comes as two records, high surrogate first: it is typed on the low one.
    std::optional<std::uint16_t> &high = isPress ? m_highSurrogateDown : m_highSurrogateUp;
    char32_t character = unit;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        high = unit;
        return true;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
        if (!high) {
            return false;
        }
        character = 0x10000 + ((char32_t(*high) - 0xD800) << 10) + (unit - 0xDC00);
    }
    high.reset();
    processPendingEvents();
    if (isPress) {
        const unsigned keycode = keycodeForCharacter(character);
        if (keycode == 0) {
            return false;
        }
        m_heldCharacters[character] = keycode;
        XTestFakeKeyEvent(m_display, keycode, True, CurrentTime);
        return true;
    }
    // Released on the keycode it was pressed on, even if the keymap moved on since.
    const auto held = m_heldCharacters.find(character);
    if (held == m_heldCharacters.end()) {
        return false;
    }
    const unsigned keycode = held->second;
    m_heldCharacters.erase(held);
    XTestFakeKeyEvent(m_display, keycode, False, CurrentTime);
    return true;
}

unsigned X11User32Input::keycodeForCharacter(char32_t character)
{
    // Latin-1 keysyms are the code points themselves; the rest have Unicode keysyms.
    const bool isLatin1 = (character >= 0x20 && character <= 0x7E) || (character >= 0xA0 && character <= 0xFF);
    const unsigned long keysym = isLatin1 ? character : 0x01000000UL | character;
    if (!loadKeymap()) {
        return 0;
    }
    // A keycode this connection borrowed for the character already types it.
    for (auto it = m_borrowedKeycodes.begin(); it != m_borrowedKeycodes.end(); ++it) {
        if (keysymAt(*it) == keysym) {
            // Most recently used last, so the least recent is taken when the spares run out.
            const int keycode = *it;
            m_borrowedKeycodes.erase(it);
            m_borrowedKeycodes.push_back(keycode);
            return static_cast<unsigned>(keycode);
        }
    }
    // A real key of the keymap would type another character while Shift is down ("ç" is "Ç"
    // there): only a keycode with the keysym on both levels will do.
    if (const unsigned keycode = keycodeFor(keysym, true, true); keycode != 0) {
        return keycode;
    }
    // No spare keycode left: the least recently used borrowed one that isn't held down types it now.
    const auto reusable = std::find_if(m_borrowedKeycodes.begin(), m_borrowedKeycodes.end(), [this](int keycode) {
        return std::none_of(m_heldCharacters.begin(), m_heldCharacters.end(),
                            [&](const auto &entry) { return static_cast<int>(entry.second) == keycode; });
    });
    if (reusable == m_borrowedKeycodes.end()) {
        return 0;
    }
    const int keycode = *reusable;
    m_borrowedKeycodes.erase(reusable);
    if (!remapKeycode(keycode, keysym)) {
        // Given back when this connection ends, like the others.
        m_borrowedKeycodes.insert(m_borrowedKeycodes.begin(), keycode);
        return 0;
    }
    m_borrowedKeycodes.push_back(keycode);
    return static_cast<unsigned>(keycode);
}

unsigned long X11User32Input::keysymAt(int keycode)
{
    const int index = keycode - m_minKeycode;
    if (!loadKeymap() || index < 0 || index >= static_cast<int>(m_keymap.size()) / m_symsPerCode) {
        return NoSymbol;
    }
    return m_keymap[static_cast<std::size_t>(index) * static_cast<std::size_t>(m_symsPerCode)];
}

bool X11User32Input::remapKeycode(int keycode, unsigned long keysym)
{
    // Both levels, so that a Shift the viewer holds doesn't turn the character into another.
    KeySym newSyms[2] = {keysym, keysym};
    (void)takeXError(m_display);
    XChangeKeyboardMapping(m_display, keycode, 2, newSyms, 1);
    // The server must have the new mapping before the press that follows.
    XSync(m_display, False);
    m_keymap.clear();
    return takeXError(m_display) == 0;
}

bool X11User32Input::loadKeymap()
{
    if (!m_keymap.empty()) {
        return true;
    }
    int minKeycode = 0;
    int maxKeycode = 0;
    XDisplayKeycodes(m_display, &minKeycode, &maxKeycode);
    int symsPerCode = 0;
    KeySym *map =
        XGetKeyboardMapping(m_display, static_cast<KeyCode>(minKeycode), maxKeycode - minKeycode + 1, &symsPerCode);
    if (map == nullptr || symsPerCode <= 0) {
        if (map != nullptr) {
            XFree(map);
        }
        return false;
    }
    m_keymap.assign(map, map + static_cast<std::ptrdiff_t>(maxKeycode - minKeycode + 1) * symsPerCode);
    XFree(map);
    m_minKeycode = minKeycode;
    m_symsPerCode = symsPerCode;
    return true;
}

unsigned X11User32Input::keycodeFor(unsigned long keysym, bool mayRemap, bool needsBothLevels)
{
    if (!loadKeymap()) {
        return 0;
    }
    const int keycodeCount = static_cast<int>(m_keymap.size()) / m_symsPerCode;
    const auto symsOf = [&](int index) {
        return m_keymap.begin() + static_cast<std::ptrdiff_t>(index) * m_symsPerCode;
    };
    // Only the first level types the keysym without a modifier (a keypad digit sits on the second
    // level, behind Num Lock), so only that level counts.
    for (int index = 0; index < keycodeCount; ++index) {
        const auto syms = symsOf(index);
        if (*syms == keysym && (!needsBothLevels || (m_symsPerCode >= 2 && syms[1] == keysym))) {
            return static_cast<unsigned>(m_minKeycode + index);
        }
    }
    if (!mayRemap) {
        return 0;
    }
    // From the top: low keycodes are the ones real keyboards have.
    for (int index = keycodeCount - 1; index >= 0; --index) {
        const auto syms = symsOf(index);
        if (!std::all_of(syms, syms + m_symsPerCode, [](KeySym sym) { return sym == NoSymbol; })) {
            continue;
        }
        const int keycode = m_minKeycode + index;
        if (!remapKeycode(keycode, keysym)) {
            return 0;
        }
        // Kept for later presses of the same key; given back when this connection ends.
        m_borrowedKeycodes.push_back(keycode);
        return static_cast<unsigned>(keycode);
    }
    return 0;
}

void X11User32Input::processPendingEvents()
{
    // Keymap changes always arrive; screen changes because the constructor asked for them.
    while (XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
            m_keymap.clear();
        } else if (m_randrEventBase >= 0 && event.type == m_randrEventBase + RRScreenChangeNotify) {
            XRRUpdateConfiguration(&event);
        }
    }
}

std::uint32_t X11User32Input::MapVirtualKeyW(std::uint32_t code, std::uint32_t mapType)
{
    if (m_display == nullptr || mapType != kMapVkToVsc) {
        return 0;
    }
    const KeySym keysym = keysymForVirtualKey(code);
    if (keysym == NoSymbol) {
        return 0;
    }
    processPendingEvents();
    return keycodeFor(keysym, false);
}

void X11User32Input::primaryMonitorRect(int &x, int &y, int &width, int &height)
{
    x = 0;
    y = 0;
    const int screen = DefaultScreen(m_display);
    width = DisplayWidth(m_display, screen);
    height = DisplayHeight(m_display, screen);
    int eventBase = 0;
    int errorBase = 0;
    if (!XRRQueryExtension(m_display, &eventBase, &errorBase)) {
        return;
    }
    const Window root = RootWindow(m_display, screen);
    XRRScreenResources *resources = XRRGetScreenResourcesCurrent(m_display, root);
    if (resources == nullptr) {
        return;
    }
    const RROutput primary = XRRGetOutputPrimary(m_display, root);
    std::vector<RROutput> candidates;
    if (primary != 0) {
        candidates.push_back(primary);
    }
    candidates.insert(candidates.end(), resources->outputs, resources->outputs + resources->noutput);
    for (const RROutput output : candidates) {
        XRROutputInfo *info = XRRGetOutputInfo(m_display, resources, output);
        if (info == nullptr) {
            continue;
        }
        const RRCrtc crtc = info->connection == RR_Connected ? info->crtc : 0;
        XRRFreeOutputInfo(info);
        if (crtc == 0) {
            continue;
        }
        XRRCrtcInfo *crtcInfo = XRRGetCrtcInfo(m_display, resources, crtc);
        if (crtcInfo == nullptr) {
            continue;
        }
        const bool hasSize = crtcInfo->width > 0 && crtcInfo->height > 0;
        if (hasSize) {
            x = crtcInfo->x;
            y = crtcInfo->y;
            width = static_cast<int>(crtcInfo->width);
            height = static_cast<int>(crtcInfo->height);
        }
        XRRFreeCrtcInfo(crtcInfo);
        if (hasSize) {
            break;
        }
    }
    XRRFreeScreenResources(resources);
}

int X11User32Input::GetSystemMetrics(int index)
{
    if (m_display == nullptr) {
        return 0;
    }
    processPendingEvents();
    const int screen = DefaultScreen(m_display);
    switch (index) {
    case kSmCxScreen:
    case kSmCyScreen: {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        primaryMonitorRect(x, y, width, height);
        return index == kSmCxScreen ? width : height;
    }
    case kSmXVirtualScreen:
    case kSmYVirtualScreen:
        return 0;
    case kSmCxVirtualScreen:
        return DisplayWidth(m_display, screen);
    case kSmCyVirtualScreen:
        return DisplayHeight(m_display, screen);
    default:
        return 0;
    }
}

int X11User32Input::ShowCursor(bool show)
{
    // A Windows-like display count: the pointer is visible while it is at least 0.
    const int before = m_displayCount;
    m_displayCount += show ? 1 : -1;
    if (m_display == nullptr || !m_hasXFixesCursor) {
        return m_displayCount;
    }
    const Window root = DefaultRootWindow(m_display);
    if (before < 0 && m_displayCount >= 0) {
        XFixesShowCursor(m_display, root);
        XFlush(m_display);
    } else if (before >= 0 && m_displayCount < 0) {
        XFixesHideCursor(m_display, root);
        XFlush(m_display);
    }
    return m_displayCount;
}

} // namespace lumo::platform
