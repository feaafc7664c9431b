#pragma once

#include <QString>

namespace zel {
namespace platform {
class OpenedInstaller;
}
}

// Where the client may not install itself (a package that the system's
// package manager owns), a checked package goes to the desktop's software
// installer instead: the handler of its file type, opened like any document.
namespace PackageHandOver {

// Copies the bytes of the held file, from its start, into a fresh file
// `name` in a new folder of its own (mode 0700) under `parentFolder`, and
// returns the copy's path; empty, with a debug line, when that fails. Earlier
// hand-over folders under `parentFolder` are removed first: only the newest
// handed package is kept.
QString copyToPrivateFolder(zel::platform::OpenedInstaller &source, const QString &parentFolder,
                            const QString &name);

// Removes the copy and its folder (after a failed check or hand-over).
void discard(const QString &copy);

// Opens the file (or folder) with the desktop's handler for its type. False
// when the desktop has none for it, or its opener could not be started.
bool open(const QString &path);

} // namespace PackageHandOver
