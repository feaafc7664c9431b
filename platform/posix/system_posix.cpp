#include "zel/platform/system.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include "utf8.h"

namespace zel {
namespace platform {

// Linux has no per-process DPI switch: the call is absent.
DpiAwarenessResult setProcessDpiAwarenessInternal(int)
{
    return DpiAwarenessResult::Unavailable;
}

bool setProcessDpiAware()
{
    return false;
}

bool setEnvironmentVariable(const std::wstring &name, const std::wstring &value)
{
    return ::setenv(toUtf8(name).c_str(), toUtf8(value).c_str(), 1) == 0;
}

bool touchFile(const std::wstring &path)
{
    int fd = ::open(toUtf8(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// No program here looks for a "cmd.exe": the step would only leave a stray
// file in the user's folder.
void redirectComSpec(const std::wstring &)
{
}

// There is no workstation record here.
bool workstationVersion(unsigned &major, unsigned &minor)
{
    major = 0;
    minor = 0;
    return false;
}

std::uint64_t totalPhysicalMemory()
{
    struct sysinfo info {};
    if (::sysinfo(&info) != 0)
        return 0;
    return static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
}

std::vector<std::wstring> taskKillCommand(const std::wstring &imageName)
{
    // pkill -x matches the whole process name, as TASKKILL /IM matches the image.
    return {L"pkill", L"-KILL", L"-x", L"--", imageName};
}

std::string perUserTempSuffix()
{
    return "-" + std::to_string(::getuid());
}

bool runningAsRoot()
{
    return ::geteuid() == 0;
}

} // namespace platform
} // namespace zel
