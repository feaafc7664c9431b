#include "zel/platform/installer.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "utf8.h"

namespace zel {
namespace platform {

namespace {


bool makeOwnerExecutable(const std::string &path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    if (info.st_mode & S_IXUSR)
        return true;
    return ::chmod(path.c_str(), (info.st_mode & 07777) | S_IXUSR) == 0;
}

} // namespace

bool startInstaller(const std::wstring &program, const std::vector<std::wstring> &arguments)
{
    const std::string path = toUtf8(program);
    if (path.empty() || !makeOwnerExecutable(path))
        return false;

    // Everything the children need is built before fork: between fork and
    // exec only async-signal-safe calls are allowed in a threaded process.
    std::vector<std::string> texts;
    texts.reserve(arguments.size() + 1);
    texts.push_back(path);
    for (const std::wstring &argument : arguments)
        texts.push_back(toUtf8(argument));
    std::vector<char *> argv;
    for (std::string &text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    // The grandchild reports a failed exec through this pipe; a successful
    // exec closes it silently.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return false;

    const pid_t child = ::fork();
    if (child < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return false;
    }
    if (child == 0) {
        ::close(report[0]);
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild < 0) {
            const int code = errno;
            (void)!::write(report[1], &code, sizeof code);
            ::_exit(1);
        }
        if (grandchild > 0)
            ::_exit(0);
        const int devNull = ::open("/dev/null", O_RDWR);
        if (devNull >= 0)
            ::dup2(devNull, STDIN_FILENO);
        ::execv(argv[0], argv.data());
        const int code = errno;
        (void)!::write(report[1], &code, sizeof code);
        ::_exit(127);
    }

    ::close(report[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int code = 0;
    ssize_t got;
    do {
        got = ::read(report[0], &code, sizeof code);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    return got == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace platform
} // namespace zel
