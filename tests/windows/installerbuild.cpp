/*
 * Runs external tools to turn a client folder into a Windows installer, and lists the files of a
 * folder for comparison. The work is a chain of child processes in which each step reads what the
 * one before left on disk, and the first failure ends it with an empty path. One byte array passed
 * down the chain gathers the tools' output. Folders are named after the version, so builds of
 * different versions can share a work folder.
 */
#include "installerbuild.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

#include "testfiles.h"

namespace {

// True only for a normal exit with code 0 within three minutes. A program that cannot start or
// runs too long also gives false, and its output so far is still appended.
bool runTool(const QString &program, const QStringList &arguments, QByteArray *output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool finished = process.waitForFinished(180000);
    if (output)
        output->append(process.readAll());
    return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

QString buildInstaller(const QString &folder, const QString &version, const QString &clientFolder,
                       const QString &signingScript, QByteArray *output)
{
    const QString stage = folder + QStringLiteral("/stage");
    const QString files = folder + QStringLiteral("/files.nsh");
    if (!runTool(QStringLiteral(ZEL_CMAKE),
                 {QStringLiteral("-DCLIENT_DIR=") + clientFolder, QStringLiteral("-DLAUNCHER_DIR=" ZEL_LAUNCHER_DIR),
                  QStringLiteral("-DIMAGE_DIR=" ZEL_SOURCE_DIR "/client/app-res/img"),
                  QStringLiteral("-DSTAGE=") + stage, QStringLiteral("-DFILES=") + files, QStringLiteral("-P"),
                  QStringLiteral(ZEL_SOURCE_DIR "/installer/stage.cmake")},
                 output))
        return QString();
    QStringList sign;
    if (!signingScript.isEmpty()) {
        // Signing changes the staged programs in place, so it has to come before makensis packs
        // them.
        if (!runTool(QStringLiteral(ZEL_CMAKE),
                     {QStringLiteral("-DSTAGE=") + stage, QStringLiteral("-P"), signingScript}, output))
            return QString();
        // Without a script this list stays empty and adds no defines below. makensis handles its
        // arguments in order, so the defines must stand before the .nsi file.
        sign << QStringLiteral("-DSIGN_SCRIPT=") + signingScript << QStringLiteral("-DCMAKE=" ZEL_CMAKE);
    }
    const QString out = folder + QStringLiteral("/Zel_Installer_V") + version + QStringLiteral(".exe");
    if (!runTool(QStringLiteral(ZEL_MAKENSIS),
                 QStringList {QStringLiteral("-V2"), QStringLiteral("-DVERSION=") + version,
                              QStringLiteral("-DPRODUCT_NAME=" ZEL_INSTALL_NAME), QStringLiteral("-DOUT_FILE=") + out,
                              QStringLiteral("-DPUBLISHER=") + QString::fromUtf8(ZEL_COPYRIGHT_HOLDER),
                              QStringLiteral("-DPUBLISHER_TEXT=") + QString::fromUtf8(ZEL_COPYRIGHT_HOLDER),
                              QStringLiteral("-DHOMEPAGE=" ZEL_HOMEPAGE),
                              QStringLiteral("-DRESOURCES=" ZEL_WINDOWS_RESOURCE_DIR),
                              QStringLiteral("-DPLUGIN_DIR=") + QFileInfo(QStringLiteral(ZEL_SHELLPATH_DLL)).absolutePath(),
                              QStringLiteral("-DFILES=") + files, QStringLiteral("-DDESCRIBE=" ZEL_PE_DESCRIPTION)}
                     + sign + QStringList {QStringLiteral(ZEL_SOURCE_DIR "/installer/zel.nsi")},
                 output))
        return QString();
    return out;
}

namespace InstallerBuild {

QMap<QString, QByteArray> withVersionFile(const QString &version, QMap<QString, QByteArray> extraFiles)
{
    // Replaces a "version.txt" the caller may have put in; "1.2.0" is stored as seven bytes, line
    // end included.
    extraFiles.insert(QStringLiteral("version.txt"), version.toUtf8() + "\r\n");
    return extraFiles;
}

QString build(const QString &workFolder, const QString &version, const QMap<QString, QByteArray> &extraFiles)
{
    const QString base = workFolder + QStringLiteral("/build-") + version;
    const QString client = base + QStringLiteral("/client");
    // QFile::copy does not overwrite, and leftover extra files would be staged again. Building the
    // same version twice in one work folder therefore deletes the first installer.
    QDir(base).removeRecursively();
    QDir().mkpath(client);
    QFile::copy(QStringLiteral(ZEL_STANDIN_DIR "/Zel.exe"), client + QStringLiteral("/Zel.exe"));
    for (auto it = extraFiles.cbegin(); it != extraFiles.cend(); ++it) {
        if (!TestFiles::writeFile(client + QLatin1Char('/') + it.key(), it.value(), TestFiles::Folders::Make))
            return QString();
    }
    QByteArray output;
    const QString installer = buildInstaller(base, version, client, QString(), &output);
    if (installer.isEmpty())
        qWarning() << output;
    return installer;
}

QStringList filesBelow(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    // The iterator promises no order; sorting makes two lists comparable. Hidden files are not
    // listed.
    files.sort();
    return files;
}

QMap<QString, QByteArray> installedFiles(const QString &installFolder, Pending pending)
{
    QMap<QString, QByteArray> files;
    for (const QString &name : filesBelow(installFolder)) {
        // Names are relative, so only an uninstaller at the top level is skipped;
        // "sub/uninstall.exe" would be kept.
        if (name == QLatin1String("uninstall.exe")
            || (pending == Pending::Left && name.startsWith(QLatin1String("pending/"))))
            continue;
        QFile file(installFolder + QLatin1Char('/') + name);
        // An unreadable file keeps its entry, so a comparison can tell it from a missing or an
        // empty one.
        files.insert(name, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("unreadable"));
    }
    return files;
}

} // namespace InstallerBuild
