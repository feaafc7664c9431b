// Hands a downloaded installer to the operating system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zel {
namespace platform {

// A downloaded installer held open from its check to its start, so that the
// bytes checked are the bytes started: a file renamed over the path after the
// check is not the one that runs. Open it, read it to its end for the checks,
// then start it.
class OpenedInstaller
{
public:
    OpenedInstaller() = default;
    ~OpenedInstaller();
    OpenedInstaller(const OpenedInstaller &) = delete;
    OpenedInstaller &operator=(const OpenedInstaller &) = delete;

    // Opens the regular file for reading. On Windows others may only read it
    // while it is held: it can be neither written nor renamed over nor
    // deleted. False when it cannot be opened or is no regular file.
    bool open(const std::wstring &program);
    bool isOpen() const;

    // The next bytes from the start of the file: their count, 0 at its end,
    // -1 on a read error.
    long long read(unsigned char *buffer, std::size_t size);

    // Starts the held file as a detached process with the given arguments and
    // does not wait for it. Where files carry an execute bit (not on Windows),
    // the owner's bit is set first on the held file, since a download never
    // has it. True when the system accepted the start; what the installer
    // does afterwards is not seen. The file is released either way.
    bool start(const std::vector<std::wstring> &arguments);

    void close();

private:
    std::wstring m_program;
    // A file descriptor, or a Windows handle; -1 when nothing is held.
    std::intptr_t m_handle = -1;
};

} // namespace platform
} // namespace zel
