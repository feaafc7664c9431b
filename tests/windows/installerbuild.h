#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

// Builds an installer from this tree's script the way installer/CMakeLists.txt
// does: the client folder staged with the deployed launcher and the images,
// then makensis. With a signing script (as the build writes it for a
// certificate) the staged programs, the installer and its uninstaller are
// signed. The installer's path, or empty (with the tools' words in output).
QString buildInstaller(const QString &folder, const QString &version, const QString &clientFolder,
                       const QString &signingScript = QString(), QByteArray *output = nullptr);

// Installers of other versions, as a release of that version would be: the
// stand-in client, the launcher, the images, and extra files (a name
// relative to the install folder, and its bytes) beside them, as an older or
// a newer release ships them.
namespace InstallerBuild {

// Builds "Zel_Installer_V<version>.exe" in a folder of its own below
// workFolder; its path, or empty (with the tools' words in the log).
QString build(const QString &workFolder, const QString &version, const QMap<QString, QByteArray> &extraFiles);

// What the stand-in records as its version: the text of the installed
// "version.txt" that this adds to the extra files.
QMap<QString, QByteArray> withVersionFile(const QString &version, QMap<QString, QByteArray> extraFiles = {});

// The files below a folder, relative and sorted.
QStringList filesBelow(const QString &folder);

// The installed files of an install folder, each with its bytes
// ("unreadable" for one that cannot be read), but the uninstaller, which no
// client runs; a version waiting in "pending/" when asked for.
enum class Pending { Left, Included };
QMap<QString, QByteArray> installedFiles(const QString &installFolder, Pending pending);

} // namespace InstallerBuild
