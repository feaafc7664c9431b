#include "launcher.h"

#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>

#include <string>

#include "zel/platform/errorbox.h"
#include "zel/platform/shellfolder.h"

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

QString clientProgram(const QString &installFolder)
{
    return QDir::toNativeSeparators(QString::fromLatin1(clientPattern).arg(installFolder));
}

int run()
{
    const QString folder = installFolder();

    // Written by the installer; read, though nothing below depends on it.
    QSettings settings(QDir::toNativeSeparators(joined(folder, QLatin1String(settingsFileName))),
                       QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("version"));
    const QString version = settings.value(QStringLiteral("ver")).toString();
    const QString name = settings.value(QStringLiteral("name")).toString();
    settings.endGroup();
    Q_UNUSED(version)
    Q_UNUSED(name)

    // The program goes to the system as the program itself rather than as a
    // command line to be split, so blanks or quotes in the folder can never
    // turn part of the path into arguments. The client gets no arguments and
    // inherits this process's folder and environment.
    if (QProcess::startDetached(clientProgram(folder), QStringList()))
        return 0;

    zel::platform::showErrorBox(QStringLiteral("错误").toStdWString(),
                                QStringLiteral("启动失败，去官网重新下载安装或直接联系客服").toStdWString());
    return -1;
}

} // namespace Launcher
