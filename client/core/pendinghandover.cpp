#include "pendinghandover.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include "corelog.h"

namespace PendingHandOver {

namespace {

// Names shared with the installer and the launcher (launcher/pendingupdate.h).
const char readyMarker[] = "pending/ready";
const char handedOverVariable[] = "ZEL_UPDATE_HANDED_OVER";
const qint64 markerLimit = 256;
#ifdef Q_OS_WIN
const char launcherName[] = "launcher.exe";
#else
const char launcherName[] = "launcher";
#endif

} // namespace

bool waiting(const QString &programFolder)
{
    if (qEnvironmentVariableIsSet(handedOverVariable))
        return false;
    return QFileInfo(programFolder + QLatin1Char('/') + QLatin1String(readyMarker)).isFile();
}

QString waitingVersion(const QString &programFolder)
{
    QFile marker(programFolder + QLatin1Char('/') + QLatin1String(readyMarker));
    if (!QFileInfo(marker.fileName()).isFile() || !marker.open(QIODevice::ReadOnly))
        return QString();
    // A line or two of the installer's.
    for (const QByteArray &line : marker.read(markerLimit).split('\n')) {
        const QByteArray text = line.trimmed();
        if (text.startsWith("version="))
            return QString::fromLatin1(text.mid(8));
    }
    return QString();
}

bool start(const QString &programFolder)
{
    const QString launcher = programFolder + QLatin1Char('/') + QLatin1String(launcherName);
    QProcess process;
    process.setProgram(QDir::toNativeSeparators(launcher));
    process.setWorkingDirectory(programFolder);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(handedOverVariable), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    if (!process.startDetached()) {
        qCWarning(lcCore) << "PendingHandOver: cannot start" << QDir::toNativeSeparators(launcher) << process.errorString();
        return false;
    }
    qCInfo(lcCore) << "PendingHandOver: a new version waits; handed over to" << QDir::toNativeSeparators(launcher);
    return true;
}

} // namespace PendingHandOver
