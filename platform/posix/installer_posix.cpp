#include "zel/platform/installer.h"

#include <cerrno>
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

OpenedInstaller::~OpenedInstaller()
{
    close();
}

bool OpenedInstaller::open(const std::wstring &program)
{
    close();
    const std::string path = toUtf8(program);
    if (path.empty())
        return false;
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    m_program = program;
    m_handle = fd;
    return true;
}

bool OpenedInstaller::isOpen() const
{
    return m_handle >= 0;
}

long long OpenedInstaller::read(unsigned char *buffer, std::size_t size)
{
    if (!isOpen())
        return -1;
    ssize_t got;
    do {
        got = ::read(static_cast<int>(m_handle), buffer, size);
    } while (got < 0 && errno == EINTR);
    return got;
}

void OpenedInstaller::close()
{
    if (isOpen())
        ::close(static_cast<int>(m_handle));
    m_handle = -1;
    m_program.clear();
}

bool OpenedInstaller::start(const std::vector<std::wstring> &arguments)
{
    if (!isOpen())
        return false;
    const int fd = static_cast<int>(m_handle);

    // The execute bit goes on the held file, not on whatever the path names now.
    struct stat info {};
    if (::fstat(fd, &info) != 0
        || (!(info.st_mode & S_IXUSR) && ::fchmod(fd, (info.st_mode & 07777) | S_IXUSR) != 0)) {
        close();
        return false;
    }

    // Everything the children need is built before fork: between fork and
    // exec only async-signal-safe calls are allowed in a threaded process.
    std::vector<std::string> texts;
    texts.reserve(arguments.size() + 1);
    texts.push_back(toUtf8(m_program));
    for (const std::wstring &argument : arguments)
        texts.push_back(toUtf8(argument));
    std::vector<char *> argv;
    for (std::string &text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    // The grandchild reports a failed exec through this pipe; a successful
    // exec closes it silently.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        close();
        return false;
    }

    const pid_t child = ::fork();
    if (child < 0) {
        ::close(report[0]);
        ::close(report[1]);
        close();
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
        const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (devNull >= 0)
            ::dup2(devNull, STDIN_FILENO);
        // Started through the held descriptor, never by path. A "#!" script's
        // interpreter gets /dev/fd/N as its file and opens it itself, so
        // the descriptor stays open across the exec. argv[0] keeps the path.
        ::fcntl(fd, F_SETFD, 0);
        ::fexecve(fd, argv.data(), environ);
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
    close();
    return got == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace platform
} // namespace zel
