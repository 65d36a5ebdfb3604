#include "platform/folder_picker/win/shell_folder_picker.h"

#include "wine_check.h"

#include <string>

using lumo::platform::FolderPickerError;
using lumo::platform::ShellFolderPicker;

namespace {

// Closes the dialog titled `title` as a user would with Cancel, as soon as it is activated: the hook
// runs on this thread inside the dialog's own message loop.
class DialogCanceller final {
public:
    explicit DialogCanceller(std::wstring title)
    {
        s_title = std::move(title);
        s_hasCancelled = false;
        m_hook = SetWindowsHookExW(WH_CBT, onWindowEvent, nullptr, GetCurrentThreadId());
    }
    ~DialogCanceller()
    {
        if (m_hook != nullptr) {
            UnhookWindowsHookEx(m_hook);
        }
    }
    DialogCanceller(const DialogCanceller &) = delete;
    DialogCanceller &operator=(const DialogCanceller &) = delete;

    [[nodiscard]] bool isHooked() const { return m_hook != nullptr; }
    [[nodiscard]] bool hasCancelled() const { return s_hasCancelled; }

private:
    static LRESULT CALLBACK onWindowEvent(int code, WPARAM wParam, LPARAM lParam)
    {
        const auto window = reinterpret_cast<HWND>(wParam);
        wchar_t text[256] = {};
        if (code == HCBT_ACTIVATE && GetWindowTextW(window, text, 256) > 0 && s_title == text) {
            PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
            s_hasCancelled = true;
        }
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }

    static inline std::wstring s_title;
    static inline bool s_hasCancelled = false;
    HHOOK m_hook = nullptr;
};

} // namespace

WINE_CASE("the Downloads folder is a full UTF-8 path")
{
    ShellFolderPicker picker;
    const auto folder = picker.downloadsFolder();
    REQUIRE(folder.has_value());
    CHECK_THAT(folder->size() > 3 && (*folder)[1] == ':' && (*folder)[2] == '\\', *folder);
    CHECK_THAT(folder->find('\0') == std::string::npos, *folder);
    CHECK_THAT(folder->size() >= 9 && folder->compare(folder->size() - 9, 9, "Downloads") == 0, *folder);
}

WINE_CASE("cancelling a dialog gives no choice, and the dialog can be opened again")
{
    struct Row {
        const char *name;
        bool isFolder;
        const char *title;
        const wchar_t *wideTitle;
    };
    const Row rows[] = {
        {"folder", true, "Klas\xc3\xb6r se\xc3\xa7 (test)", L"Klas\u00f6r se\u00e7 (test)"},
        {"file", false, "G\xc3\xb6nderilecek dosya (test)", L"G\u00f6nderilecek dosya (test)"},
        {"folder again", true, "Klas\xc3\xb6r se\xc3\xa7 (test)", L"Klas\u00f6r se\u00e7 (test)"},
    };
    ShellFolderPicker picker;
    for (const Row &row : rows) {
        const DialogCanceller canceller(row.wideTitle);
        REQUIRE_THAT(canceller.isHooked(), row.name);
        try {
            const auto chosen = row.isFolder ? picker.pickFolder(row.title) : picker.pickFile(row.title);
            CHECK_THAT(!chosen.has_value(), std::string(row.name) + ": chose " + chosen.value_or(""));
        } catch (const FolderPickerError &error) {
            CHECK_THAT(false, std::string(row.name) + ": " + error.what());
        }
        CHECK_THAT(canceller.hasCancelled(), row.name);
    }
}

WINE_TEST_MAIN
