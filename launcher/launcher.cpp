#include "launcher.h"
#include "pendingupdate.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <QThread>

#include <string>

#include "zel/platform/errorbox.h"
#include "zel/platform/shellfolder.h"
#include "zel/platform/system.h"

namespace Launcher {

namespace {

const int localAppDataCsidl = 0x1C;
const char installFolderName[] = "Zel_Live_Client";
const char settingsFileName[] = "Zel_config.ini";
#ifdef Q_OS_WIN
const char clientPattern[] = "%1/Zel.exe";
#else
const char clientPattern[] = "%1/Zel";
#endif

QString joined(const QString &base, const QString &name)
{
    return QStringLiteral("%1/%2").arg(base, name);
}

} // namespace

bool shellUserLocalAppDataFolder(QString &folder)
{
    std::wstring path;
    if (!zel::platform::shellUserFolderW(localAppDataCsidl, path))
        return false;
    folder = joined(QString::fromStdWString(path), QLatin1String(installFolderName));
    return true;
}

QString installFolder()
{
    QString folder;
    if (shellUserLocalAppDataFolder(folder))
        return folder;
    return joined(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation),
                  QLatin1String(installFolderName));
}

QStringList installFolders()
{
#ifdef Q_OS_WIN
    return {installFolder()};
#else
    QStringList folders;
    const QString self = QString::fromStdWString(zel::platform::executablePath());
    if (!self.isEmpty())
        folders << QFileInfo(self).absolutePath();
    const QString perUser = installFolder();
    if (!folders.contains(perUser))
        folders << perUser;
    return folders;
#endif
}

QString clientProgram(const QString &installFolder)
{
    return QDir::toNativeSeparators(QString::fromLatin1(clientPattern).arg(installFolder));
}

namespace {

// Names the new version's launcher in "pending" when it is to put that
// version in place: "only" from the installer (the client not running), or
// "start" from the installed launcher, which hands over to it so that none
// of the old version's files is in use while they go, and ends.
const char applyVariable[] = "ZEL_APPLY_UPDATE";
// Set by a client that found a pending version at its start and handed over
// to the launcher: it is ending, so its program is waited for a moment. The
// client started afterwards inherits it, so that the two never hand over in
// a loop while the update cannot be applied.
const char handedOverVariable[] = "ZEL_UPDATE_HANDED_OVER";
// How long a program that handed over may take to end.
const int handOverWaitMs = 10000;

// The client reads what went wrong with an update at its next start from
// its data folder's "update" folder, where the installer leaves its own note.
const char failureNote[] = "ZEL/update/update_failed.txt";
const int applyFailedCode = 6;

ApplyResult applyAndReport(const QString &folder)
{
    const ApplyResult result = applyPendingUpdate(folder);
    if (result != ApplyResult::Failed)
        return result;
    // A failed apply leaves the marker as it was.
    QString version;
    QFile marker(readyMarker(folder));
    if (marker.open(QIODevice::ReadOnly))
        version = QString::fromLatin1(marker.read(256)).section(QLatin1Char('\n'), 0, 0).trimmed().section(QLatin1Char('='), 1);
    const QString path = QDir::homePath() + QLatin1Char('/') + QLatin1String(failureNote);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile note(path);
    if (note.open(QIODevice::WriteOnly | QIODevice::Truncate))
        note.write(QStringLiteral("version=%1\r\ncode=%2\r\n").arg(version).arg(applyFailedCode).toLatin1());
    return result;
}

void waitWhileInUse(const QString &program)
{
    QElapsedTimer waited;
    waited.start();
    while (fileInUse(program) && waited.elapsed() < handOverWaitMs)
        QThread::msleep(100);
}

// Starts the client of the folder; false when it cannot be started.
bool startClient(const QString &folder)
{
    removeLeftovers(folder);
    // A version that could not be put in place yet: the client must not
    // hand over again for it in this run of the two.
    if (QFileInfo::exists(readyMarker(folder)))
        qputenv(handedOverVariable, "1");
    // Written by the installer; read, though nothing below depends on it.
    QSettings settings(QDir::toNativeSeparators(joined(folder, QLatin1String(settingsFileName))),
                       QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("version"));
    const QString version = settings.value(QStringLiteral("ver")).toString();
    const QString name = settings.value(QStringLiteral("name")).toString();
    settings.endGroup();
    Q_UNUSED(version)
    Q_UNUSED(name)

    // The program goes to the system as the program itself rather than as
    // a command line to be split, so blanks or quotes in the folder can
    // never turn part of the path into arguments. The client gets no
    // arguments and inherits this process's folder and environment.
    return QProcess::startDetached(clientProgram(folder), QStringList());
}

// The new version's launcher, running from "pending".
int applyFromPending(bool start)
{
    const QString self = QString::fromStdWString(zel::platform::executablePath());
    const QString folder = installFolderOfPending(QFileInfo(self).absolutePath());
    if (folder.isEmpty())
        return 2;
    qunsetenv(applyVariable);
    if (start)
        waitWhileInUse(joined(folder, QFileInfo(self).fileName()));
    const ApplyResult result = applyAndReport(folder);
    if (start)
        return startClient(folder) ? 0 : -1;
    switch (result) {
    case ApplyResult::Nothing:
    case ApplyResult::Applied:
        return 0;
    case ApplyResult::ClientRunning:
        return 1;
    case ApplyResult::Failed:
        break;
    }
    return 2;
}

// Hands a waiting version to its own launcher, which puts it in place once
// this one has ended; false when there is none to hand to (the version is
// then put in place here, and this launcher's own files, in use, stay aside
// until the next start).
bool handToPendingLauncher(const QString &folder)
{
    if (!QFileInfo::exists(readyMarker(folder)) || clientRunning(folder))
        return false;
    const QString self = QString::fromStdWString(zel::platform::executablePath());
    const QString pendingLauncher = joined(pendingFolder(folder), QFileInfo(self).fileName());
    if (!QFileInfo(pendingLauncher).isFile())
        return false;
    QProcess process;
    process.setProgram(QDir::toNativeSeparators(pendingLauncher));
    process.setWorkingDirectory(folder);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(applyVariable), QStringLiteral("start"));
    process.setProcessEnvironment(environment);
    return process.startDetached();
}

} // namespace

int run()
{
    const QByteArray apply = qgetenv(applyVariable);
    if (apply == "only" || apply == "start")
        return applyFromPending(apply == "start");

    const QStringList folders = installFolders();
    for (const QString &folder : folders) {
        if (qEnvironmentVariableIsSet(handedOverVariable) && QFileInfo::exists(readyMarker(folder)))
            waitWhileInUse(QDir::fromNativeSeparators(clientProgram(folder)));
        if (handToPendingLauncher(folder))
            return 0;
        applyAndReport(folder);
        if (startClient(folder))
            return 0;
    }

    QString text = QStringLiteral("启动失败，去官网重新下载安装或直接联系客服");
#ifndef Q_OS_WIN
    // More than one place is looked in here: say which, so a broken install
    // can be found.
    text += QStringLiteral("\n已查找：");
    for (const QString &folder : folders)
        text += QLatin1Char('\n') + QDir::toNativeSeparators(folder);
#endif
    zel::platform::showErrorBox(QStringLiteral("错误").toStdWString(), text.toStdWString());
    return -1;
}

} // namespace Launcher
