#include "platform/clipboard/win/win32_text_clipboard.h"

#include "wine_check.h"

#include <cstring>
#include <string>

using lumo::platform::Win32TextClipboard;

namespace {

// Puts a raw CF_UNICODETEXT block on the clipboard as another program would: `units` are copied as
// they are into a zeroed block of `blockUnits`. (Wine terminates a block that lacks it on its own.)
bool putForeignBlock(const std::u16string &units, std::size_t blockUnits)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, blockUnits * sizeof(char16_t));
    if (block == nullptr) {
        return false;
    }
    auto *target = static_cast<char16_t *>(GlobalLock(block));
    std::memcpy(target, units.data(), units.size() * sizeof(char16_t));
    GlobalUnlock(block);
    if (OpenClipboard(nullptr) == 0) {
        GlobalFree(block);
        return false;
    }
    EmptyClipboard();
    const bool isSet = SetClipboardData(CF_UNICODETEXT, block) != nullptr;
    CloseClipboard();
    if (!isSet) {
        GlobalFree(block);
    }
    return isSet;
}

std::string utf8(const std::u16string &text)
{
    std::string out;
    for (const char16_t unit : text) {
        out += unit < 0x80 ? char(unit) : '?';
    }
    return out;
}

} // namespace

WINE_CASE("text written is read back the same")
{
    struct Row {
        const char *name;
        std::u16string text;
    };
    const Row rows[] = {
        {"plain", u"merhaba"},
        {"turkish and symbols", u"şükür İĞÜ € ✓"},
        {"surrogate pair", u"yüz \U0001F600"},
        {"line breaks", u"bir\r\niki\r\n"},
        {"empty", u""},
        {"large", std::u16string(200000, u'z')},
    };
    Win32TextClipboard clipboard;
    for (const Row &row : rows) {
        CHECK_THAT(clipboard.setText(row.text), row.name);
        const auto read = clipboard.text();
        CHECK_THAT(read.has_value() && *read == row.text, row.name);
    }
}

WINE_CASE("what another program puts on the clipboard is read after each change, within its block")
{
    struct Row {
        const char *name;
        std::u16string units;
        std::size_t blockUnits;
        std::u16string expected;
    };
    const Row rows[] = {
        {"terminated", std::u16string(u"abc\0", 4), 4, u"abc"},
        {"block larger than the text", std::u16string(u"ab\0garbage", 10), 16, u"ab"},
        {"changed again", u"başka", 6, u"başka"},
    };
    Win32TextClipboard clipboard;
    for (const Row &row : rows) {
        REQUIRE_THAT(putForeignBlock(row.units, row.blockUnits), row.name);
        const auto read = clipboard.text();
        CHECK_THAT(read.has_value() && *read == row.expected,
                   std::string(row.name) + ": read " + (read ? utf8(*read) : std::string("nothing")));
    }
}

WINE_CASE("a clipboard without text reads as empty, not as a failure")
{
    REQUIRE(OpenClipboard(nullptr) != 0);
    EmptyClipboard();
    CloseClipboard();
    Win32TextClipboard clipboard;
    const auto read = clipboard.text();
    CHECK(read.has_value() && read->empty());
}

WINE_CASE("a clipboard held open by another program is reported, and works again once released")
{
    Win32TextClipboard clipboard;
    REQUIRE(clipboard.setText(u"önce"));
    REQUIRE(OpenClipboard(nullptr) != 0);
    CHECK(!clipboard.setText(u"sonra"));
    CloseClipboard();
    CHECK(clipboard.setText(u"sonra"));
    const auto read = clipboard.text();
    CHECK(read.has_value() && *read == u"sonra");
}

WINE_TEST_MAIN
