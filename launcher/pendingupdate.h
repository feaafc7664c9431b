#pragma once

#include <QString>
#include <QStringList>

// An update that the installer could not put in place because the client was
// running: the installer writes the whole new version into "pending" inside
// the install folder and, last, the marker "pending/ready". Nothing of the
// running client is touched. Before the client starts next, the launcher
// moves the old version's files aside into "replaced" (listed, as they go, in
// "replaced/Zel_replaced.txt"), moves the new ones in and removes what went
// aside. Only names from the installer's records are ever moved or removed,
// and only inside the install folder: the student's own files stay.
namespace Launcher {

enum class ApplyResult {
    // No complete pending version (none, or an installer still writing one).
    Nothing,
    Applied,
    // The client still runs from the install folder: the next start applies it.
    ClientRunning,
    // A file could not be moved; everything was moved back as it was.
    Failed,
};

// The installer's record of the files it installs ("Zel_files.txt": relative
// names with backslashes, one a line), as relative names with "/". Names
// that could reach outside the folder (absolute, a drive, "..") are dropped.
QStringList readRecord(const QString &recordPath);

// True while a program file is in use: it cannot be opened for writing
// then, on Windows and for a running binary on Linux.
bool fileInUse(const QString &path);
// True while the client's program in the folder is in use.
bool clientRunning(const QString &installFolder);

// Puts a complete pending version in place, as described above. An apply
// cut short (the launcher killed) goes on from where it stopped.
ApplyResult applyPendingUpdate(const QString &installFolder);

// Removes what an earlier apply moved aside and could not remove yet, and
// "X.old" files that older installers renamed aside, where X is a name on the
// install folder's record. Nothing else.
void removeLeftovers(const QString &installFolder);

// The folder names and marker inside the install folder.
QString pendingFolder(const QString &installFolder);
QString readyMarker(const QString &installFolder);
// The install folder when folder is its "pending" folder, else empty.
QString installFolderOfPending(const QString &folder);

} // namespace Launcher
