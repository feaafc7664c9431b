// Special folders of the user who owns the desktop, found through the access
// token of the shell's process. A program started with other credentials
// (an elevated installer, a launcher run as another account) still gets the
// folders of the logged-in user this way.
#pragma once

#include <cstddef>
#include <string>

namespace zel {
namespace platform {

// Smallest buffer the 8-bit variant writes into (the system's path limit).
constexpr std::size_t shellFolderPathSize = 260;

// Wide variant: the folder with the given CSIDL number (flag bits passed on).
// False, with path untouched, when there is no shell window, its process or
// token cannot be opened, or the folder query fails.
bool shellUserFolderW(int csidl, std::wstring &path);

// 8-bit variant in the system's ANSI code page, with an owner window for the
// query (may be null). Writes a zero-terminated path into buffer, which must
// hold at least shellFolderPathSize bytes: the path itself when the code page
// holds every character of it, else its 8.3 short form. False (buffer
// untouched) on any failure, when the buffer is too small, or when neither
// form survives the code page.
bool shellUserFolderA(void *ownerWindow, int csidl, char *buffer, std::size_t size);

} // namespace platform
} // namespace zel
