#include "appoption.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QReadLocker>
#include <QReadWriteLock>
#include <QWriteLocker>

#include "corelog.h"
#include "dirgetter.h"
#include "utils.h"

namespace {

QJsonObject defaultOptions;
QJsonObject currentOptions;
QReadWriteLock optionsLock;
// With the user's own file: the members set there, written back alone, so
// that the deployment's defaults are not frozen into it.
QJsonObject userOptions;
bool userMode = false;

QJsonObject readJson(const QString &path)
{
    QByteArray bytes;
    QString error;
    if (Utils::readSmallFile(path, AppOption::maxFileBytes, &bytes, &error) != Utils::ReadResult::Read) {
        qCDebug(lcCore) << "read file failed. error=" << error;
        return QJsonObject();
    }
    return QJsonDocument::fromJson(bytes).object();
}

bool programFolderIsUsers(const QString &folder)
{
    if (AppOption::isSystemFolder(folder))
        return false;
    const QFileInfo info(folder);
    return info.isDir() && info.isWritable();
}

} // namespace

AppOption::AppOption(QObject *parent)
    : QObject(parent)
{
}

QString AppOption::programFilePath()
{
    return DirGetter().getConfigDir() + QLatin1String("/config.json");
}

QString AppOption::userFilePath()
{
    const QString dir = DirGetter().getUserConfigDir();
    return dir.isEmpty() ? QString() : dir + QLatin1String("/config.json");
}

QString AppOption::filePath()
{
    return userMode ? userFilePath() : programFilePath();
}

bool AppOption::userFileInUse()
{
    return userMode;
}

bool AppOption::isSystemFolder(const QString &path)
{
#ifdef Q_OS_UNIX
    // Where packages and administrators install; a user's own prefix
    // (cmake --install into ~/zel) is the user's.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    const QString folder = (canonical.isEmpty() ? QDir::cleanPath(path) : canonical) + QLatin1Char('/');
    for (const char *prefix : {"/usr/", "/opt/", "/bin/", "/sbin/", "/lib/", "/lib64/", "/snap/"}) {
        if (folder.startsWith(QLatin1String(prefix)))
            return true;
    }
#else
    Q_UNUSED(path)
#endif
    return false;
}

void AppOption::init()
{
    defaultOptions.insert(QStringLiteral("dev_en_on"), QStringLiteral("0"));
    userMode = !programFolderIsUsers(DirGetter().getConfigDir()) && !userFilePath().isEmpty();
    userOptions = QJsonObject();
    if (!userMode) {
        if (!QFileInfo::exists(filePath()))
            writeFile(defaultOptions);
        currentOptions = readFile();
        return;
    }
    qCDebug(lcCore) << "config: the program folder is not the user's to write, options kept in" << userFilePath();
    // The deployment's file is read as it stands; nothing is created there.
    currentOptions = QFileInfo::exists(programFilePath()) ? readJson(programFilePath()) : QJsonObject();
    userOptions = QFileInfo::exists(userFilePath()) ? readJson(userFilePath()) : QJsonObject();
    for (auto it = userOptions.constBegin(); it != userOptions.constEnd(); ++it)
        currentOptions.insert(it.key(), it.value());
}

QVariant AppOption::value(const QString &key) const
{
    QReadLocker locker(&optionsLock);
    if (currentOptions.contains(key))
        return currentOptions.value(key).toVariant();
    return defaultOptions.value(key).toVariant();
}

void AppOption::setValue(const QString &key, const QVariant &value)
{
    QWriteLocker locker(&optionsLock);
    currentOptions.insert(key, QJsonValue::fromVariant(value));
    bool written;
    if (userMode) {
        userOptions.insert(key, QJsonValue::fromVariant(value));
        written = QDir().mkpath(QFileInfo(userFilePath()).absolutePath()) && writeFile(userOptions);
    } else {
        written = writeFile(currentOptions);
    }
    if (!written)
        qCDebug(lcCore) << "write option failed. key=" << key << " val=" << value;
}

bool AppOption::testEnvironmentSelected()
{
    return AppOption().value(QStringLiteral("dev_en_on")).toString().compare(QLatin1String("1"), Qt::CaseInsensitive) == 0;
}

QJsonObject AppOption::readFile()
{
    return readJson(filePath());
}

bool AppOption::writeFile(const QJsonObject &options)
{
    // A link in the program folder may be a deployment's own: it is read,
    // but the options are never carried through it into a file elsewhere.
    // Written aside and renamed over the old file, so that a failed write
    // never leaves a truncated config.json behind.
    QString error;
    switch (Utils::saveWholeFile(filePath(), QJsonDocument(options).toJson(QJsonDocument::Indented), &error)) {
    case Utils::SaveResult::Saved:
        return true;
    case Utils::SaveResult::NotRegular:
    case Utils::SaveResult::OpenFailed:
        qCDebug(lcCore) << "open file failed. error=" << error;
        return false;
    case Utils::SaveResult::WriteFailed:
        qCDebug(lcCore) << "write file failed. error=" << error;
        return false;
    }
    return false;
}
