#include "zel/platform/system.h"

#include <windows.h>
#include <lm.h>

namespace zel {
namespace platform {

namespace {

// Both entry points are looked up at run time: older releases lack them, and
// linking them directly would keep the program from starting there.
FARPROC user32Entry(const char *name)
{
    HMODULE user32 = ::GetModuleHandleA("user32.dll");
    if (!user32)
        return nullptr;
    return ::GetProcAddress(user32, name);
}

} // namespace

DpiAwarenessResult setProcessDpiAwarenessInternal(int level)
{
    using SetAwareness = HRESULT(WINAPI *)(int);
    auto setAwareness = reinterpret_cast<SetAwareness>(
        reinterpret_cast<void *>(user32Entry("SetProcessDpiAwarenessInternal")));
    if (!setAwareness)
        return DpiAwarenessResult::Unavailable;

    const HRESULT result = setAwareness(level);
    if (result >= 0)
        return DpiAwarenessResult::Succeeded;
    if (result == E_ACCESSDENIED)
        return DpiAwarenessResult::AccessDenied;
    return DpiAwarenessResult::Failed;
}

bool setProcessDpiAware()
{
    using SetAware = BOOL(WINAPI *)();
    auto setAware = reinterpret_cast<SetAware>(
        reinterpret_cast<void *>(user32Entry("SetProcessDPIAware")));
    return setAware && setAware() != FALSE;
}

bool setEnvironmentVariable(const std::wstring &name, const std::wstring &value)
{
    return ::SetEnvironmentVariableW(name.c_str(), value.c_str()) != FALSE;
}

bool touchFile(const std::wstring &path)
{
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_ALL, FILE_SHARE_WRITE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    ::CloseHandle(file);
    return true;
}

void redirectComSpec(const std::wstring &startFolder)
{
    setEnvironmentVariable(L"ComSpec", startFolder + L"/cmd.exe");
    touchFile(L"cmd.exe");
}

bool workstationVersion(unsigned &major, unsigned &minor)
{
    major = 0;
    minor = 0;
    LPBYTE buffer = nullptr;
    if (::NetWkstaGetInfo(nullptr, 100, &buffer) != NERR_Success) {
        if (buffer)
            ::NetApiBufferFree(buffer);
        return false;
    }
    const auto *record = reinterpret_cast<const WKSTA_INFO_100 *>(buffer);
    major = record->wki100_ver_major & 0xFFFFu;
    minor = record->wki100_ver_minor & 0xFFFFu;
    ::NetApiBufferFree(buffer);
    return true;
}

std::uint64_t totalPhysicalMemory()
{
    MEMORYSTATUSEX status {};
    status.dwLength = sizeof status;
    if (!::GlobalMemoryStatusEx(&status))
        return 0;
    return status.ullTotalPhys;
}

std::vector<std::wstring> taskKillCommand(const std::wstring &imageName)
{
    return {L"TASKKILL", L"/IM", imageName, L"/F"};
}

// Windows gives every account its own temporary folder.
bool tempFolderIsPerUser()
{
    return true;
}

bool privateTempFolder(const std::wstring &tempFolder, std::wstring &folder, std::string &)
{
    folder = tempFolder;
    return true;
}

std::wstring executablePath()
{
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return std::wstring();
        // A full buffer means the name may have been cut.
        if (length < buffer.size()) {
            buffer.resize(length);
            return buffer;
        }
        if (buffer.size() >= 32768)
            return std::wstring();
        buffer.resize(buffer.size() * 2);
    }
}

// Windows has no single all-powerful identity the way root is one; nothing
// in the client changes its behaviour for an administrator.
bool runningAsRoot()
{
    return false;
}

} // namespace platform
} // namespace zel
