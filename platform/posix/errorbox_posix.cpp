#include "zel/platform/errorbox.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char **environ;

#include "utf8.h"

namespace zel {
namespace platform {

namespace {


bool hasDisplay()
{
    const char *x11 = std::getenv("DISPLAY");
    const char *wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

// Runs a dialog program found on PATH and waits for it. False when it could
// not be started, so that the next one can be tried.
bool runDialog(std::vector<std::string> arguments)
{
    std::vector<char *> argv;
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return true;
    }
    // 127 is the shell convention for "could not run"; anything else means
    // the dialog was there and has been dismissed (or closed).
    return !(WIFEXITED(status) && WEXITSTATUS(status) == 127);
}

} // namespace

void showErrorBox(const std::wstring &caption, const std::wstring &text)
{
    const std::string title = toUtf8(caption);
    const std::string message = toUtf8(text);

    std::fprintf(stderr, "%s: %s\n", title.c_str(), message.c_str());
    std::fflush(stderr);

    if (!hasDisplay())
        return;
    if (runDialog({"zenity", "--error", "--no-markup", "--title=" + title, "--text=" + message}))
        return;
    runDialog({"kdialog", "--title", title, "--error", message});
}

} // namespace platform
} // namespace zel
