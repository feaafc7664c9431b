#include "installerbuild.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace InstallerBuild {

QMap<QString, QByteArray> withVersionFile(const QString &version, QMap<QString, QByteArray> extraFiles)
{
    extraFiles.insert(QStringLiteral("version.txt"), version.toUtf8() + "\r\n");
    return extraFiles;
}

QString build(const QString &workFolder, const QString &version, const QMap<QString, QByteArray> &extraFiles)
{
    const QString base = workFolder + QStringLiteral("/build-") + version;
    const QString client = base + QStringLiteral("/client");
    QDir(base).removeRecursively();
    QDir().mkpath(client);
    QFile::copy(QStringLiteral(ZEL_STANDIN_DIR "/Zel.exe"), client + QStringLiteral("/Zel.exe"));
    for (auto it = extraFiles.cbegin(); it != extraFiles.cend(); ++it) {
        QDir().mkpath(QFileInfo(client + QLatin1Char('/') + it.key()).absolutePath());
        QFile file(client + QLatin1Char('/') + it.key());
        if (!file.open(QIODevice::WriteOnly) || file.write(it.value()) != it.value().size())
            return QString();
    }
    QProcess stage;
    stage.start(QStringLiteral(ZEL_CMAKE),
                {QStringLiteral("-DCLIENT_DIR=") + client, QStringLiteral("-DLAUNCHER_DIR=" ZEL_LAUNCHER_DIR),
                 QStringLiteral("-DIMAGE_DIR=" ZEL_SOURCE_DIR "/client/app-res/img"),
                 QStringLiteral("-DSTAGE=") + base + QStringLiteral("/stage"),
                 QStringLiteral("-DFILES=") + base + QStringLiteral("/files.nsh"),
                 QStringLiteral("-P"), QStringLiteral(ZEL_SOURCE_DIR "/installer/stage.cmake")});
    if (!stage.waitForFinished(60000) || stage.exitCode() != 0) {
        qWarning() << stage.readAllStandardError();
        return QString();
    }
    const QString out = base + QStringLiteral("/Zel_Installer_V") + version + QStringLiteral(".exe");
    QProcess makensis;
    makensis.start(QStringLiteral(ZEL_MAKENSIS),
                   {QStringLiteral("-V2"), QStringLiteral("-DVERSION=") + version,
                    QStringLiteral("-DPRODUCT_NAME=" ZEL_INSTALL_NAME), QStringLiteral("-DOUT_FILE=") + out,
                    QStringLiteral("-DPUBLISHER=") + QString::fromUtf8(ZEL_COPYRIGHT_HOLDER),
                    QStringLiteral("-DPUBLISHER_TEXT=") + QString::fromUtf8(ZEL_COPYRIGHT_HOLDER),
                    QStringLiteral("-DHOMEPAGE=" ZEL_HOMEPAGE), QStringLiteral("-DRESOURCES=" ZEL_WINDOWS_RESOURCE_DIR),
                    QStringLiteral("-DPLUGIN_DIR=") + QFileInfo(QStringLiteral(ZEL_SHELLPATH_DLL)).absolutePath(),
                    QStringLiteral("-DFILES=") + base + QStringLiteral("/files.nsh"),
                    QStringLiteral(ZEL_SOURCE_DIR "/installer/zel.nsi")});
    if (!makensis.waitForFinished(120000) || makensis.exitCode() != 0) {
        qWarning() << makensis.readAllStandardOutput() << makensis.readAllStandardError();
        return QString();
    }
    return out;
}

QStringList filesBelow(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

} // namespace InstallerBuild
