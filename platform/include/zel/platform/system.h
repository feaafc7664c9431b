// Operating-system calls of the client's core, behind one Qt-free interface.
// The win32 half talks to the Windows API; the posix half is this machine's
// counterpart (or behaves like a system on which the call is absent).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zel {
namespace platform {

// Result of asking the system for per-process DPI awareness.
enum class DpiAwarenessResult {
    Unavailable,   // the entry point does not exist on this system
    Succeeded,     // non-negative HRESULT
    AccessDenied,  // E_ACCESSDENIED: called twice, or a manifest set it already
    Failed         // any other negative HRESULT
};

// Looks up SetProcessDpiAwarenessInternal in the loaded user32 and calls it.
DpiAwarenessResult setProcessDpiAwarenessInternal(int level);

// Looks up SetProcessDPIAware in user32 and calls it; true only if it exists
// and reports success.
bool setProcessDpiAware();

// Sets a variable in the process environment (inherited by children).
bool setEnvironmentVariable(const std::wstring &name, const std::wstring &value);

// Opens a file relative to the current directory, creating it empty when
// missing, and closes it again. False when it could not be opened.
bool touchFile(const std::wstring &path);

// Points "ComSpec" at an empty "cmd.exe" in the start folder (the current
// directory), for this process and its children. Windows only: elsewhere
// there is no command interpreter of that name, and nothing is written.
void redirectComSpec(const std::wstring &startFolder);

// Major and minor version from the workstation record; false when the record
// cannot be read (both are then 0).
bool workstationVersion(unsigned &major, unsigned &minor);

// Size of the physical memory in bytes, 0 when unknown.
std::uint64_t totalPhysicalMemory();

// The program and arguments that end every process with the given image name.
// Kept as separate arguments so that the name can never become extra options.
std::vector<std::wstring> taskKillCommand(const std::wstring &imageName);

// True where the temporary folder is per user already (Windows); the
// per-user runtime folder of freedesktop systems is then not consulted.
bool tempFolderIsPerUser();

// This user's own folder for the single-instance lock and its socket, given
// the temporary folder. Where that is per user already (Windows) it is the
// temporary folder itself. Where every account shares it, a folder named
// after the user is made in it, readable by its owner only; one that exists
// but is not a plain folder of this user's, closed to everyone else, is
// refused, since another account could then see or plant the lock. False,
// with the reason in problem (UTF-8), when there is no such folder.
bool privateTempFolder(const std::wstring &tempFolder, std::wstring &folder, std::string &problem);

// The full path of this process's own executable file, links resolved;
// empty when the system cannot tell.
std::wstring executablePath();

// True when the process runs with the system administrator's identity (root).
bool runningAsRoot();

} // namespace platform
} // namespace zel
