#pragma once

#include <QString>
#include <QStringList>

// Finds the client installed for the user who owns the desktop and starts it.
namespace Launcher {

// The install folder under the desktop owner's local application-data
// folder, found through the shell's token; false where that cannot be done.
bool shellUserLocalAppDataFolder(QString &folder);

// The install folder: the desktop owner's when it can be found, else the
// one under the current user's own data location.
QString installFolder();

// The folders looked in for the client, in order. On Windows the install
// folder alone; elsewhere first the launcher's own folder (where a package
// or cmake --install puts both), then the per-user install folder.
QStringList installFolders();

// The client's executable in the install folder, with native separators.
QString clientProgram(const QString &installFolder);

// The whole run: puts a pending update in place (pendingupdate.h), removes
// the leftovers, reads the installer's settings, starts the client detached
// with no arguments and returns the exit code (0, or -1 after the error box).
int run();

} // namespace Launcher
