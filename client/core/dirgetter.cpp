/*
 * Builds the client's folder paths from Qt's standard locations. Most methods only return a string
 * and leave creating the folder to the caller; getLogDir() also creates its folder. The
 * configuration, data and update paths stay empty when the platform names no base, because a
 * suffix added to nothing would point to the root of the disk.
 */
#include "dirgetter.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QStandardPaths>

#include "corelog.h"

DirGetter::DirGetter(QObject *parent)
    : QObject(parent)
{
}

QString DirGetter::getConfigDir() const
{
    return QCoreApplication::applicationDirPath();
}

QString DirGetter::getUserConfigDir() const
{
    // Named here rather than after the executable, so that every program of
    // the client finds the same folder.
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return dir.isEmpty() ? QString() : dir + QLatin1String("/Zel");
}

QString DirGetter::getDataDir() const
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
    if (!dir.isEmpty())
        dir += QLatin1Char('/') + dataFolderName();
    return dir;
}

QString DirGetter::getUpdateDir() const
{
#ifdef Q_OS_WIN
    return getOldUpdateDir();
#else
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return cache.isEmpty() ? QString() : cache + QLatin1String("/Zel/update");
#endif
}

QString DirGetter::getOldUpdateDir() const
{
    const QString data = getDataDir();
    return data.isEmpty() ? QString() : data + QLatin1String("/update");
}

QString DirGetter::getLogDir() const
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::DataLocation);
    // Replaces the last folder name and keeps the slash before it: "/a/share/App" becomes
    // "/a/share/zel_student_client_log".
    dir.truncate(dir.lastIndexOf(QLatin1Char('/')) + 1);
    dir += QLatin1String("zel_student_client_log");
    // A failure is only logged; the caller gets the path all the same.
    if (!QDir(dir).exists() && !QDir().mkpath(dir))
        qCDebug(lcCore) << "create dir failed. dir=" << dir;
    return dir;
}

QString DirGetter::dataFolderName() const
{
    return QStringLiteral("ZEL");
}
