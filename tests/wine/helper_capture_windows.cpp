// A second program for the capture listing test: it opens the windows the test expects to see (and
// some it must not), then signals "ready" and stays until told to quit.

#include <windows.h>

namespace {

HWND makeWindow(const wchar_t *title, DWORD exStyle, int x)
{
    return CreateWindowExW(exStyle, L"LumoWineCaptureHelper", title, WS_OVERLAPPEDWINDOW, x, 100, 300, 200, nullptr,
                           nullptr, GetModuleHandleW(nullptr), nullptr);
}

} // namespace

int main()
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    windowClass.lpszClassName = L"LumoWineCaptureHelper";
    if (RegisterClassExW(&windowClass) == 0) {
        return 2;
    }
    ShowWindow(makeWindow(L"Rapor \u2013 \u015f\u00fck\u00fcr \u2713", 0, 50), SW_SHOWNOACTIVATE);
    ShowWindow(makeWindow(L"Ayar\x01lar\tlisten", 0, 400), SW_SHOWNOACTIVATE);
    ShowWindow(makeWindow(L"helper tool window", WS_EX_TOOLWINDOW, 750), SW_SHOWNOACTIVATE);
    ShowWindow(makeWindow(L"helper minimised window", 0, 1100), SW_SHOWMINNOACTIVE);
    makeWindow(L"helper hidden window", 0, 1450);
    ShowWindow(makeWindow(L"", 0, 1450), SW_SHOWNOACTIVATE);

    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, L"LumoWineCaptureHelperReady");
    HANDLE quit = CreateEventW(nullptr, TRUE, FALSE, L"LumoWineCaptureHelperQuit");
    if (ready == nullptr || quit == nullptr) {
        return 3;
    }
    SetEvent(ready);
    for (;;) {
        const DWORD woken = MsgWaitForMultipleObjects(1, &quit, FALSE, INFINITE, QS_ALLINPUT);
        if (woken == WAIT_OBJECT_0) {
            return 0;
        }
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) != 0) {
            DispatchMessageW(&msg);
        }
    }
}
