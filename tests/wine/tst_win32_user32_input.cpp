#include "platform/input/win/win32_user32_input.h"

#include "wine_check.h"

#include <windowsx.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace lumo::platform;

namespace {

struct Message {
    UINT id;
    WPARAM wParam;
    LPARAM lParam;
};

std::vector<Message> g_messages;

LRESULT CALLBACK recordMessage(HWND window, UINT id, WPARAM wParam, LPARAM lParam)
{
    if ((id >= WM_KEYFIRST && id <= WM_KEYLAST) || (id >= WM_MOUSEFIRST && id <= WM_MOUSELAST)) {
        g_messages.push_back({id, wParam, lParam});
    }
    return DefWindowProcW(window, id, wParam, lParam);
}

// One top-most window over the whole screen with the keyboard focus, so every injected event lands
// in it and its coordinates are the screen's.
HWND targetWindow()
{
    static HWND window = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = recordMessage;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
        windowClass.lpszClassName = L"LumoWineInputTarget";
        RegisterClassExW(&windowClass);
        const SIZE screen = winecheck::screenSize();
        HWND made = CreateWindowExW(WS_EX_TOPMOST, windowClass.lpszClassName, L"input target", WS_POPUP | WS_VISIBLE, 0,
                                    0, screen.cx, screen.cy, nullptr, nullptr, windowClass.hInstance, nullptr);
        SetForegroundWindow(made);
        SetFocus(made);
        winecheck::pumpUntil([made] { return GetForegroundWindow() == made && GetFocus() == made; });
        return made;
    }();
    return window;
}

// Handles what is already queued and forgets it, so a case sees only the messages it caused.
void drainMessages()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) != 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    g_messages.clear();
}

// Waits for a message with `id` that satisfies `matches`, after the message at index `from`; its
// index, or -1 when it never came.
template <typename Matches>
int waitForMessage(UINT id, Matches matches, int from = -1)
{
    int found = -1;
    winecheck::pumpUntil([&] {
        for (int i = from + 1; i < int(g_messages.size()); ++i) {
            if (g_messages[std::size_t(i)].id == id && matches(g_messages[std::size_t(i)])) {
                found = i;
                return true;
            }
        }
        return false;
    });
    return found;
}

int waitForMessage(UINT id, int from = -1)
{
    return waitForMessage(
        id, [](const Message &) { return true; }, from);
}

bool isAt(const Message &message, POINT point)
{
    return GET_X_LPARAM(message.lParam) == point.x && GET_Y_LPARAM(message.lParam) == point.y;
}

std::uint32_t send(std::vector<InputRecord> records)
{
    Win32User32Input input;
    return input.SendInput(std::uint32_t(records.size()), records.data(), kInputRecordSize);
}

POINT cursor()
{
    POINT point{-1, -1};
    GetCursorPos(&point);
    return point;
}

std::string text(POINT point)
{
    return "(" + std::to_string(point.x) + "," + std::to_string(point.y) + ")";
}

} // namespace

WINE_CASE("screen metrics are the display's")
{
    const SIZE screen = winecheck::displaySize();
    REQUIRE_THAT(screen.cx > 0 && screen.cy > 0, "the display size is given in LUMO_WINE_SCREEN");
    Win32User32Input input;
    CHECK(input.GetSystemMetrics(kSmCxScreen) == screen.cx);
    CHECK(input.GetSystemMetrics(kSmCyScreen) == screen.cy);
    CHECK(input.GetSystemMetrics(kSmXVirtualScreen) == 0);
    CHECK(input.GetSystemMetrics(kSmYVirtualScreen) == 0);
    CHECK(input.GetSystemMetrics(kSmCxVirtualScreen) == screen.cx);
    CHECK(input.GetSystemMetrics(kSmCyVirtualScreen) == screen.cy);
}

WINE_CASE("absolute moves reach the window at the pixel they name")
{
    const SIZE screen = winecheck::screenSize();
    REQUIRE(targetWindow() != nullptr);
    struct Row {
        const char *name;
        std::int32_t x;
        std::int32_t y;
        POINT expected;
        int tolerance;
    };
    const Row rows[] = {
        {"top-left corner", 0, 0, {0, 0}, 0},
        {"bottom-right corner", kAbsoluteMax, kAbsoluteMax, {screen.cx - 1, screen.cy - 1}, 0},
        {"centre", kAbsoluteMax / 2, kAbsoluteMax / 2, {(screen.cx - 1) / 2, (screen.cy - 1) / 2}, 1},
        {"a quarter across",
         kAbsoluteMax / 4,
         3 * (kAbsoluteMax / 4),
         {(screen.cx - 1) / 4, 3 * (screen.cy - 1) / 4},
         1},
    };
    for (const Row &row : rows) {
        drainMessages();
        CHECK_THAT(send({makeMouseInput(row.x, row.y, 0, kMouseEventAbsoluteMove)}) == 1, row.name);
        const int moved = waitForMessage(WM_MOUSEMOVE, [&](const Message &m) {
            return std::abs(GET_X_LPARAM(m.lParam) - row.expected.x) <= row.tolerance &&
                   std::abs(GET_Y_LPARAM(m.lParam) - row.expected.y) <= row.tolerance;
        });
        CHECK_THAT(moved >= 0, std::string(row.name) + ", pointer at " + text(cursor()));
    }
}

WINE_CASE("relative moves land exactly where they say, kept on the screen")
{
    const SIZE screen = winecheck::screenSize();
    REQUIRE(targetWindow() != nullptr);
    struct Row {
        const char *name;
        POINT start;
        std::vector<POINT> moves;
        POINT expected;
    };
    const Row rows[] = {
        {"right and up", {500, 400}, {{37, -21}}, {537, 379}},
        {"left and down", {500, 400}, {{-120, 250}}, {380, 650}},
        {"one pixel", {500, 400}, {{1, 1}}, {501, 401}},
        {"several records in one call", {500, 400}, {{10, 0}, {0, 10}, {-3, -4}}, {507, 406}},
        {"past the top-left corner", {10, 10}, {{-5000, -5000}}, {0, 0}},
        {"past the bottom-right corner",
         {screen.cx - 10, screen.cy - 10},
         {{5000, 5000}},
         {screen.cx - 1, screen.cy - 1}},
    };
    for (const Row &row : rows) {
        SetCursorPos(row.start.x, row.start.y);
        REQUIRE_THAT(cursor().x == row.start.x && cursor().y == row.start.y, row.name);
        drainMessages();
        std::vector<InputRecord> records;
        for (const POINT &move : row.moves) {
            records.push_back(makeMouseInput(move.x, move.y, 0, kMouseEventMove));
        }
        CHECK_THAT(send(records) == records.size(), row.name);
        const int moved = waitForMessage(WM_MOUSEMOVE, [&](const Message &m) { return isAt(m, row.expected); });
        CHECK_THAT(moved >= 0,
                   std::string(row.name) + ": expected " + text(row.expected) + ", pointer at " + text(cursor()));
    }
}

WINE_CASE("a relative move with a button presses where the move lands")
{
    REQUIRE(targetWindow() != nullptr);
    SetCursorPos(300, 300);
    drainMessages();
    CHECK(send({makeMouseInput(25, -15, 0, kMouseEventMove | kMouseEventLeftDown)}) == 1);
    const int pressed = waitForMessage(WM_LBUTTONDOWN, [](const Message &m) { return isAt(m, {325, 285}); });
    CHECK_THAT(pressed >= 0, "pointer at " + text(cursor()));
    CHECK(send({makeMouseInput(0, 0, 0, kMouseEventLeftUp)}) == 1);
    CHECK(waitForMessage(WM_LBUTTONUP, pressed) >= 0);
}

WINE_CASE("buttons are pressed and released at the position of their record")
{
    REQUIRE(targetWindow() != nullptr);
    struct Row {
        const char *name;
        std::uint32_t down;
        std::uint32_t up;
        std::uint32_t mouseData;
        UINT downMessage;
        UINT upMessage;
    };
    const Row rows[] = {
        {"left", kMouseEventLeftDown, kMouseEventLeftUp, 0, WM_LBUTTONDOWN, WM_LBUTTONUP},
        {"right", kMouseEventRightDown, kMouseEventRightUp, 0, WM_RBUTTONDOWN, WM_RBUTTONUP},
        {"middle", kMouseEventMiddleDown, kMouseEventMiddleUp, 0, WM_MBUTTONDOWN, WM_MBUTTONUP},
        {"back", kMouseEventXDown, kMouseEventXUp, kXButton1, WM_XBUTTONDOWN, WM_XBUTTONUP},
        {"forward", kMouseEventXDown, kMouseEventXUp, kXButton2, WM_XBUTTONDOWN, WM_XBUTTONUP},
    };
    const SIZE screen = winecheck::screenSize();
    const POINT at{(screen.cx - 1) / 2, (screen.cy - 1) / 2};
    for (const Row &row : rows) {
        drainMessages();
        const auto isThisButton = [&](const Message &m) {
            return isAt(m, at) && (row.mouseData == 0 || GET_XBUTTON_WPARAM(m.wParam) == row.mouseData);
        };
        CHECK_THAT(send({makeMouseInput(kAbsoluteMax / 2, kAbsoluteMax / 2, row.mouseData,
                                        kMouseEventAbsoluteMove | row.down)}) == 1,
                   row.name);
        const int pressed = waitForMessage(row.downMessage, isThisButton);
        CHECK_THAT(pressed >= 0, row.name);
        CHECK_THAT(send({makeMouseInput(kAbsoluteMax / 2, kAbsoluteMax / 2, row.mouseData,
                                        kMouseEventAbsoluteMove | row.up)}) == 1,
                   row.name);
        CHECK_THAT(waitForMessage(row.upMessage, isThisButton, pressed) >= 0, row.name);
    }
}

WINE_CASE("wheel turns arrive with their direction and size")
{
    REQUIRE(targetWindow() != nullptr);
    struct Row {
        const char *name;
        std::uint32_t flag;
        std::int32_t delta;
        UINT message;
    };
    const Row rows[] = {
        {"away from the user", kMouseEventWheel, kWheelDelta, WM_MOUSEWHEEL},
        {"two detents towards the user", kMouseEventWheel, -2 * kWheelDelta, WM_MOUSEWHEEL},
        {"right", kMouseEventHWheel, kWheelDelta, WM_MOUSEHWHEEL},
        {"left", kMouseEventHWheel, -kWheelDelta, WM_MOUSEHWHEEL},
    };
    for (const Row &row : rows) {
        drainMessages();
        CHECK_THAT(send({makeMouseInput(0, 0, static_cast<std::uint32_t>(row.delta), row.flag)}) == 1, row.name);
        const int turned = waitForMessage(
            row.message, [&](const Message &m) { return GET_WHEEL_DELTA_WPARAM(m.wParam) == row.delta; });
        CHECK_THAT(turned >= 0, row.name);
    }
}

WINE_CASE("keys go down and up with the scan code the seam maps")
{
    REQUIRE(targetWindow() != nullptr);
    struct Row {
        const char *name;
        std::uint16_t vk;
    };
    const Row rows[] = {
        {"letter", 'A'}, {"digit", '7'}, {"enter", VK_RETURN}, {"function key", VK_F5}, {"space", VK_SPACE},
    };
    Win32User32Input input;
    for (const Row &row : rows) {
        drainMessages();
        const auto scan = static_cast<std::uint16_t>(input.MapVirtualKeyW(row.vk, kMapVkToVsc));
        const auto isThisKey = [&](const Message &m) {
            return m.wParam == row.vk && ((m.lParam >> 16) & 0xff) == scan;
        };
        CHECK_THAT(send({makeKeyboardInput(row.vk, scan, 0)}) == 1, row.name);
        const int down = waitForMessage(WM_KEYDOWN, isThisKey);
        CHECK_THAT(down >= 0, row.name);
        CHECK_THAT(send({makeKeyboardInput(row.vk, scan, kKeyEventKeyUp)}) == 1, row.name);
        CHECK_THAT(waitForMessage(WM_KEYUP, isThisKey, down) >= 0, row.name);
    }
}

WINE_CASE("unicode characters arrive as the same character")
{
    REQUIRE(targetWindow() != nullptr);
    struct Row {
        const char *name;
        char16_t unit;
    };
    const Row rows[] = {
        {"latin", u'q'},
        {"turkish s with cedilla", u'\u015f'},
        {"dotless i", u'\u0131'},
        {"euro sign", u'\u20ac'},
    };
    for (const Row &row : rows) {
        drainMessages();
        CHECK_THAT(send({makeKeyboardInput(0, row.unit, kKeyEventUnicode),
                         makeKeyboardInput(0, row.unit, kKeyEventUnicode | kKeyEventKeyUp)}) == 2,
                   row.name);
        CHECK_THAT(waitForMessage(WM_CHAR, [&](const Message &m) { return m.wParam == row.unit; }) >= 0, row.name);
    }
}

WINE_CASE("a character beyond the BMP arrives as its two surrogates, one record each")
{
    REQUIRE(targetWindow() != nullptr);
    drainMessages();
    // As the host injects it: each unit in its own call, both presses before both releases.
    const char16_t high = 0xD83D;
    const char16_t low = 0xDE00; // U+1F600
    for (const InputRecord &record :
         {makeKeyboardInput(0, high, kKeyEventUnicode), makeKeyboardInput(0, low, kKeyEventUnicode),
          makeKeyboardInput(0, high, kKeyEventUnicode | kKeyEventKeyUp),
          makeKeyboardInput(0, low, kKeyEventUnicode | kKeyEventKeyUp)}) {
        CHECK(send({record}) == 1);
    }
    const int first = waitForMessage(WM_CHAR, [&](const Message &m) { return m.wParam == high; });
    CHECK(first >= 0);
    CHECK(waitForMessage(
              WM_CHAR, [&](const Message &m) { return m.wParam == low; }, first) >= 0);
}

WINE_CASE("virtual keys map to the US scan codes")
{
    struct Row {
        const char *name;
        std::uint32_t vk;
        std::uint32_t scan;
    };
    const Row rows[] = {
        {"A", 'A', 0x1e},
        {"Z", 'Z', 0x2c},
        {"1", '1', 0x02},
        {"0", '0', 0x0b},
        {"escape", VK_ESCAPE, 0x01},
        {"tab", VK_TAB, 0x0f},
        {"backspace", VK_BACK, 0x0e},
        {"enter", VK_RETURN, 0x1c},
        {"space", VK_SPACE, 0x39},
        {"shift", VK_SHIFT, 0x2a},
        {"control", VK_CONTROL, 0x1d},
        {"alt", VK_MENU, 0x38},
        {"F1", VK_F1, 0x3b},
        {"F12", VK_F12, 0x58},
        {"left", VK_LEFT, 0x4b},
        {"delete", VK_DELETE, 0x53},
    };
    Win32User32Input input;
    for (const Row &row : rows) {
        CHECK_THAT(input.MapVirtualKeyW(row.vk, kMapVkToVsc) == row.scan, row.name);
    }
}

WINE_CASE("the pointer's display count goes down and back up by one")
{
    Win32User32Input input;
    const int hidden = input.ShowCursor(false);
    const int shown = input.ShowCursor(true);
    CHECK(shown == hidden + 1);
    CHECK(input.ShowCursor(true) == shown + 1);
    CHECK(input.ShowCursor(false) == shown);
}

WINE_CASE("a malformed call inserts nothing")
{
    InputRecord record = makeMouseInput(0, 0, 0, kMouseEventMove);
    Win32User32Input input;
    CHECK(input.SendInput(1, &record, kInputRecordSize - 1) == 0);
    CHECK(input.SendInput(1, nullptr, kInputRecordSize) == 0);
    CHECK(input.SendInput(0, &record, kInputRecordSize) == 0);
}

WINE_TEST_MAIN
