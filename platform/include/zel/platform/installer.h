// Hands a downloaded installer to the operating system.
#pragma once

#include <string>
#include <vector>

namespace zel {
namespace platform {

// Starts the program as a detached process with the given arguments and does
// not wait for it. Where files carry an execute bit (not on Windows), the
// owner's bit is set first, since a download never has it. True when the
// system accepted the start; what the installer does afterwards is not seen.
bool startInstaller(const std::wstring &program, const std::vector<std::wstring> &arguments);

} // namespace platform
} // namespace zel
