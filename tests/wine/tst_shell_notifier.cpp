#include "platform/notifications/win/shell_notifier.h"

#include "wine_check.h"

#include <memory>
#include <string>

using lumo::platform::ShellNotifier;

namespace {

// The notifier's hidden window, which owns the notification-area icon.
int notifierWindowCount()
{
    int count = 0;
    HWND window = nullptr;
    while ((window = FindWindowExW(HWND_MESSAGE, window, L"LumoDesktopNotifierWindow", nullptr)) != nullptr) {
        ++count;
    }
    return count;
}

} // namespace

WINE_CASE("set-up adds the icon once and the notifier's end takes its window away")
{
    {
        ShellNotifier notifier;
        CHECK(notifier.setUp(u"Lumo Desktop"));
        CHECK(notifier.setUp(u"Lumo Desktop"));
        CHECK(notifierWindowCount() == 1);
    }
    CHECK(notifierWindowCount() == 0);
}

WINE_CASE("a second notifier in the same program sets up too")
{
    auto first = std::make_unique<ShellNotifier>();
    auto second = std::make_unique<ShellNotifier>();
    CHECK(first->setUp(u"Lumo Desktop"));
    CHECK(second->setUp(u"Lumo Desktop"));
    CHECK(notifierWindowCount() == 2);
    first.reset();
    second.reset();
    CHECK(notifierWindowCount() == 0);
}

WINE_CASE("balloons of any length and text are shown without harm")
{
    struct Row {
        const char *name;
        std::u16string title;
        std::u16string body;
    };
    // The title holds 63 units and the body 255: a surrogate pair across either limit must be cut whole.
    const std::u16string pairAtTitleLimit = std::u16string(62, u'a') + u"\U0001F600" + u"tail";
    const std::u16string pairAtBodyLimit = std::u16string(254, u'b') + u"\U0001F600" + u"tail";
    const Row rows[] = {
        {"plain", u"Dosya alındı", u"rapor.pdf İndirilenler klasörüne kaydedildi"},
        {"empty body", u"Bağlantı", u""},
        {"empty title", u"", u"metin"},
        {"pair at the title limit", pairAtTitleLimit, u"metin"},
        {"pair at the body limit", u"Başlık", pairAtBodyLimit},
        {"very long", std::u16string(5000, u'x'), std::u16string(100000, u'y')},
        {"lone surrogates", u"\xd800", u"\xdc00\xd800"},
    };
    ShellNotifier notifier;
    REQUIRE(notifier.setUp(u"Lumo Desktop"));
    for (const Row &row : rows) {
        notifier.show(u"id", row.title, row.body);
        CHECK_THAT(notifierWindowCount() == 1, row.name);
    }
}

WINE_CASE("showing before set-up does nothing")
{
    ShellNotifier notifier;
    notifier.show(u"id", u"title", u"body");
    CHECK(notifierWindowCount() == 0);
}

WINE_TEST_MAIN
