// Makes a message-only window of its own the shell's desktop window, as
// Explorer's is on a real desktop, so that Wine tests can exercise the code
// that borrows the shell process's token. Prints "ready" once set and ends
// when its standard input closes.
#include <windows.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>

namespace {

DWORD mainThread = 0;

DWORD WINAPI waitForEndOfInput(LPVOID)
{
    char buffer[64];
    DWORD read = 0;
    HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    while (::ReadFile(input, buffer, sizeof buffer, &read, nullptr) && read > 0) {
    }
    ::PostThreadMessageW(mainThread, WM_QUIT, 0, 0);
    return 0;
}

} // namespace

int main()
{
    _setmode(_fileno(stdout), _O_BINARY);
    mainThread = ::GetCurrentThreadId();

    // Not in the SDK's headers: the shell itself calls it once at start.
    using SetShellWindowFn = BOOL(WINAPI *)(HWND);
    auto setShellWindow = reinterpret_cast<SetShellWindowFn>(
        reinterpret_cast<void *>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "SetShellWindow")));

    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = ::DefWindowProcW;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"ZelTestShell";
    ::RegisterClassW(&windowClass);
    HWND window = ::CreateWindowExW(0, L"ZelTestShell", L"shell", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                    nullptr, windowClass.hInstance, nullptr);

    if (!setShellWindow || !window || !setShellWindow(window) || ::GetShellWindow() != window) {
        std::printf("failed\n");
        std::fflush(stdout);
        return 1;
    }

    // Pump messages in the window's thread while another waits for the end of input.
    MSG msg;
    ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    HANDLE waiter = ::CreateThread(nullptr, 0, waitForEndOfInput, nullptr, 0, nullptr);
    std::printf("ready\n");
    std::fflush(stdout);
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0)
        ::DispatchMessageW(&msg);

    ::DestroyWindow(window);
    if (waiter)
        ::CloseHandle(waiter);
    return 0;
}
