#include "zel/platform/system.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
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

bool tempFolderIsPerUser()
{
    return false;
}

bool privateTempFolder(const std::wstring &tempFolder, std::wstring &folder, std::string &problem)
{
    const uid_t user = ::geteuid();
    const std::wstring path = tempFolder + L"/zel-" + std::to_wstring(user);
    const std::string native = toUtf8(path);
    if (::mkdir(native.c_str(), 0700) != 0 && errno != EEXIST) {
        problem = native + ": " + std::strerror(errno);
        return false;
    }
    // lstat: a symbolic link planted in its place is not followed.
    struct stat info {};
    if (::lstat(native.c_str(), &info) != 0) {
        problem = native + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        problem = native + ": not a folder";
        return false;
    }
    if (info.st_uid != user) {
        problem = native + ": owned by another user";
        return false;
    }
    if ((info.st_mode & 077) != 0) {
        problem = native + ": open to other users";
        return false;
    }
    folder = path;
    return true;
}

std::wstring executablePath()
{
    // The kernel's own record: argv[0] may be a bare name or a link on PATH.
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0)
            return std::wstring();
        if (static_cast<std::size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(length));
            return fromUtf8(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

bool runningAsRoot()
{
    return ::geteuid() == 0;
}

} // namespace platform
} // namespace zel
