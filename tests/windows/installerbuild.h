#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

// Installers of other versions, made from this tree's script and parts as a
// release of that version would be: the stand-in client, the launcher, the
// images, and extra files (a name relative to the install folder, and its
// bytes) beside them, as an older or a newer release ships them.
namespace InstallerBuild {

// Builds "Zel_Installer_V<version>.exe" in a folder of its own below
// workFolder; its path, or empty (with the tools' words in the log).
QString build(const QString &workFolder, const QString &version, const QMap<QString, QByteArray> &extraFiles);

// What the stand-in records as its version: the text of the installed
// "version.txt" that build() adds to each installer it makes.
QMap<QString, QByteArray> withVersionFile(const QString &version, QMap<QString, QByteArray> extraFiles = {});

// The files below a folder, relative and sorted.
QStringList filesBelow(const QString &folder);

} // namespace InstallerBuild
