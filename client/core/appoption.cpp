#include "appoption.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QReadLocker>
#include <QReadWriteLock>
#include <QWriteLocker>

#include "dirgetter.h"
#include "utils.h"

namespace {

QJsonObject defaultOptions;
QJsonObject currentOptions;
QReadWriteLock optionsLock;

} // namespace

AppOption::AppOption(QObject *parent)
    : QObject(parent)
{
}

QString AppOption::filePath()
{
    return DirGetter().getConfigDir() + QLatin1String("/config.json");
}

void AppOption::init()
{
    defaultOptions.insert(QStringLiteral("dev_en_on"), QStringLiteral("0"));
    if (!QFileInfo::exists(filePath()))
        writeFile(defaultOptions);
    currentOptions = readFile();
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
    if (!writeFile(currentOptions))
        qDebug() << "write option failed. key=" << key << " val=" << value;
}

bool AppOption::testEnvironmentSelected()
{
    return AppOption().value(QStringLiteral("dev_en_on")).toString().compare(QLatin1String("1"), Qt::CaseInsensitive) == 0;
}

QJsonObject AppOption::readFile()
{
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug() << "read file failed. error=" << file.errorString();
        return QJsonObject();
    }
    const QByteArray bytes = file.readAll();
    file.close();
    return QJsonDocument::fromJson(bytes).object();
}

bool AppOption::writeFile(const QJsonObject &options)
{
    // QSaveFile would follow a link and write the options wherever it
    // points, outside the program folder: only a regular file is written.
    const QString path = filePath();
    if (QFileInfo(path).isSymLink()) {
        qDebug() << "open file failed. error=" << QStringLiteral("config.json is a symbolic link, not written");
        return false;
    }
    // Written aside and renamed over the old file, so that a failed write
    // never leaves a truncated config.json behind.
    QString error;
    switch (Utils::saveWholeFile(path, QJsonDocument(options).toJson(QJsonDocument::Indented), &error)) {
    case Utils::SaveResult::Saved:
        return true;
    case Utils::SaveResult::OpenFailed:
        qDebug() << "open file failed. error=" << error;
        return false;
    case Utils::SaveResult::WriteFailed:
        qDebug() << "write file failed. error=" << error;
        return false;
    }
    return false;
}
