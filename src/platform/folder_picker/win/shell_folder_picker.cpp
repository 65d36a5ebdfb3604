/*
 * Runs the Windows shell's open dialog for folders and files, and looks up the Downloads folder.
 * Both picks go through showOpenDialog and differ only in one option flag. Cancelling gives none,
 * while any other failed COM call ends in fail(), whose exception unwinds the scope objects that
 * release what was acquired.
 */
#include "platform/folder_picker/win/shell_folder_picker.h"

#include <windows.h>

#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstdio>

namespace lumo::platform {

namespace {

std::wstring widen(const std::string &utf8)
{
    if (utf8.empty()) {
        return {};
    }
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring wide(std::size_t(length > 0 ? length : 0), L'\0');
    if (length > 0) {
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), length);
    }
    return wide;
}

// Passing -1 makes the reported length include the terminator: "C:\" gives 4 and is trimmed to 3
// characters. A length of 1 is an empty string, and 0 is a failed conversion.
std::string narrow(const wchar_t *wide)
{
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1) {
        return {};
    }
    std::string utf8(std::size_t(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), length, nullptr, nullptr);
    utf8.resize(std::size_t(length - 1));
    return utf8;
}

[[noreturn]] void fail(const char *what, HRESULT result)
{
    char text[96];
    std::snprintf(text, sizeof text, "%s failed: 0x%08lX", what, static_cast<unsigned long>(result));
    throw FolderPickerError(text);
}

// Balances a successful CoInitializeEx; a thread already in another apartment is used as it is.
class ComScope final {
public:
    ComScope()
    {
        const HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        // RPC_E_CHANGED_MODE means COM already runs on this thread in another mode. That call
        // added no reference, so it must not be balanced by CoUninitialize.
        if (FAILED(result) && result != RPC_E_CHANGED_MODE) {
            fail("CoInitializeEx", result);
        }
        m_initialised = SUCCEEDED(result);
    }
    ~ComScope()
    {
        if (m_initialised) {
            CoUninitialize();
        }
    }
    ComScope(const ComScope &) = delete;
    ComScope &operator=(const ComScope &) = delete;

private:
    bool m_initialised = false;
};

template <typename T>
class ComPtr final {
public:
    ComPtr() = default;
    ~ComPtr()
    {
        if (m_pointer != nullptr) {
            m_pointer->Release();
        }
    }
    ComPtr(const ComPtr &) = delete;
    ComPtr &operator=(const ComPtr &) = delete;
    T *operator->() const { return m_pointer; }
    // For calls that store a new reference. Use it only while the pointer is still null, since
    // overwriting one would skip its Release.
    T **out() { return &m_pointer; }

private:
    T *m_pointer = nullptr;
};

std::optional<std::string> showOpenDialog(const std::string &title, FILEOPENDIALOGOPTIONS extra)
{
    // Declared before the COM pointers so that it is destroyed after them: every Release must come
    // before CoUninitialize.
    const ComScope com;
    ComPtr<IFileOpenDialog> dialog;
    HRESULT result = CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                      reinterpret_cast<void **>(dialog.out()));
    if (FAILED(result)) {
        fail("CoCreateInstance(FileOpenDialog)", result);
    }
    FILEOPENDIALOGOPTIONS options = 0;
    result = dialog->GetOptions(&options);
    if (FAILED(result)) {
        fail("GetOptions", result);
    }
    // Adds to the dialog's default options instead of replacing them. FOS_NOCHANGEDIR keeps the
    // process's working directory, and FOS_FORCEFILESYSTEM allows only items that have the file
    // system path asked for below.
    result = dialog->SetOptions(options | FOS_NOCHANGEDIR | FOS_FORCEFILESYSTEM | extra);
    if (FAILED(result)) {
        fail("SetOptions", result);
    }
    const std::wstring wideTitle = widen(title);
    result = dialog->SetTitle(wideTitle.c_str());
    if (FAILED(result)) {
        fail("SetTitle", result);
    }
    result = dialog->Show(nullptr);
    // Cancelling arrives as a failure code, so it must be told apart before the general check.
    if (result == HRESULT_FROM_WIN32(ERROR_CANCELLED)) {
        return std::nullopt;
    }
    if (FAILED(result)) {
        fail("Show", result);
    }
    ComPtr<IShellItem> item;
    result = dialog->GetResult(item.out());
    if (FAILED(result)) {
        fail("GetResult", result);
    }
    PWSTR path = nullptr;
    result = item->GetDisplayName(SIGDN_FILESYSPATH, &path);
    if (FAILED(result)) {
        fail("GetDisplayName", result);
    }
    // The shell allocated the path for the caller, so it is copied and then freed with COM's
    // allocator.
    std::string chosen = narrow(path);
    CoTaskMemFree(path);
    return chosen;
}

} // namespace

std::optional<std::string> ShellFolderPicker::pickFolder(const std::string &title)
{
    return showOpenDialog(title, FOS_PICKFOLDERS);
}

std::optional<std::string> ShellFolderPicker::pickFile(const std::string &title)
{
    return showOpenDialog(title, FOS_FILEMUSTEXIST);
}

std::optional<std::string> ShellFolderPicker::downloadsFolder() const
{
    PWSTR path = nullptr;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_Downloads, KF_FLAG_DEFAULT, nullptr, &path);
    std::optional<std::string> folder;
    if (SUCCEEDED(result) && path != nullptr) {
        folder = narrow(path);
    }
    // The path is to be freed whether or not the lookup succeeded; CoTaskMemFree does nothing with
    // null.
    CoTaskMemFree(path);
    return folder;
}

} // namespace lumo::platform
