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

    // A private buffer, so that a failed query leaves the caller's untouched.
    char path[MAX_PATH] = {};
    const HRESULT result = ::SHGetFolderPathA(static_cast<HWND>(ownerWindow), csidl, token,
                                              SHGFP_TYPE_CURRENT, path);
    ::CloseHandle(token);
    if (result != S_OK)
        return false;
    ::lstrcpynA(buffer, path, static_cast<int>(size));
    return true;
}

} // namespace platform
} // namespace zel
