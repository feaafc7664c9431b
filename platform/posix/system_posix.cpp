#include "zel/platform/system.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

namespace zel {
namespace platform {

namespace {

std::string toUtf8(const std::wstring &text)
{
    std::string out;
    for (wchar_t wc : text) {
        auto c = static_cast<std::uint32_t>(wc);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

} // namespace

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
