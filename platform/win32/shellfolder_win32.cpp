#include "zel/platform/shellfolder.h"

#include <windows.h>
#include <shlobj.h>

namespace zel {
namespace platform {

namespace {

// The token of the process that owns the shell's desktop window, or null.
// The caller closes it.
HANDLE shellProcessToken()
{
    HWND shell = ::GetShellWindow();
    if (!::IsWindow(shell))
        return nullptr;

    DWORD processId = 0;
    if (::GetWindowThreadProcessId(shell, &processId) == 0 || processId == 0)
        return nullptr;

    HANDLE process = ::OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, processId);
    if (!process)
        return nullptr;

    HANDLE token = nullptr;
    const BOOL opened = ::OpenProcessToken(process, TOKEN_QUERY, &token);
    ::CloseHandle(process);
    return opened ? token : nullptr;
}

// The path in the ANSI code page, only when it reads back as the same
// path: no character dropped, replaced or best-fitted.
bool ansiPath(const wchar_t *path, char *buffer, int size)
{
    const UINT codePage = ::GetACP();
    const DWORD flags = codePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const int bytes = ::WideCharToMultiByte(codePage, flags, path, -1, buffer, size, nullptr, nullptr);
    if (bytes <= 0)
        return false;
    wchar_t back[MAX_PATH] = {};
    const int characters = ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, buffer, -1, back, MAX_PATH);
    return characters > 0 && ::lstrcmpW(back, path) == 0;
}

} // namespace

bool shellUserFolderW(int csidl, std::wstring &path)
{
    HANDLE token = shellProcessToken();
    if (!token)
        return false;

    wchar_t buffer[MAX_PATH] = {};
    const HRESULT result = ::SHGetFolderPathW(nullptr, csidl, token, SHGFP_TYPE_CURRENT, buffer);
    ::CloseHandle(token);
    if (result != S_OK)
        return false;
    path.assign(buffer);
    return true;
}

bool shellUserFolderA(void *ownerWindow, int csidl, char *buffer, std::size_t size)
{
    if (!buffer || size < shellFolderPathSize)
        return false;

    HANDLE token = shellProcessToken();
    if (!token)
        return false;

    // Asked in UTF-16: the 8-bit query silently drops what the code page
    // cannot hold, and a user name such as "张 三" on code page 1252 then
    // names a folder that does not exist.
    wchar_t path[MAX_PATH] = {};
    const HRESULT result = ::SHGetFolderPathW(static_cast<HWND>(ownerWindow), csidl, token,
                                              SHGFP_TYPE_CURRENT, path);
    ::CloseHandle(token);
    if (result != S_OK)
        return false;

    char converted[MAX_PATH] = {};
    if (!ansiPath(path, converted, sizeof converted)) {
        // The 8.3 form is plain ASCII; without one (short names switched
        // off) there is no 8-bit name for this folder.
        wchar_t shortPath[MAX_PATH] = {};
        const DWORD length = ::GetShortPathNameW(path, shortPath, MAX_PATH);
        if (length == 0 || length >= MAX_PATH || !ansiPath(shortPath, converted, sizeof converted))
            return false;
    }
    ::lstrcpynA(buffer, converted, static_cast<int>(size));
    return true;
}

} // namespace platform
} // namespace zel
