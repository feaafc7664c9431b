#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

// Free helpers shared by the client; no state beyond a few caches. Split by
// topic: utils_system.cpp, utils_files.cpp and utils_json.cpp here; the text,
// font, image and window helpers need Qt Gui and Widgets and live with the
// chrome (utils_gui.h). In each section the members under "no caller in the
// client" are kept complete, but nothing in client/ calls them.
namespace Utils {

// System information (utils_system.cpp)
QString getOsVersionName(); // start-up's DPI step
QString getOsVersionNumber(); // through getOsVersionName only
// no caller in the client:
QString getPhysicalMemory();
QString getMacAddress();

// Processes, files, time, hashing (utils_files.cpp)
// config.json and the window state: the file is written beside and renamed
// over, so it is replaced whole or not at all, and never written through a
// link. On failure the reason is in `error`.
enum class SaveResult { Saved, OpenFailed, WriteFailed, NotRegular };
// What stands in the file's place when it is not a regular file (a link, a
// pipe): refused (NotRegular), or removed with a debug line and replaced.
// A folder is never removed.
enum class InPlace { Refuse, Replace };
SaveResult saveWholeFile(const QString &path, const QByteArray &bytes, QString *error,
                         InPlace other = InPlace::Refuse);
// Settings files: a regular file, or a link to one, of at most maxBytes.
// Anything else (a pipe, a device, a folder) is never opened, so it can
// neither block nor flood the reader.
enum class ReadResult { Read, Missing, NotRegular, TooLarge, ReadFailed };
ReadResult readSmallFile(const QString &path, qint64 maxBytes, QByteArray *bytes, QString *error);
// An MD5 digest as the service writes it: 32 hexadecimal digits, in either case.
bool isMd5Hex(const QString &text);
// The raw digest equals the hexadecimal text, whatever the text's case.
bool md5Matches(const QByteArray &digest, const QString &hex);
// no caller in the client (the update dialog checks the open installer
// through zel::platform::OpenedInstaller):
bool checkFileMd5(const QString &filePath, const QString &md5);
QByteArray md5Sign(const QString &a, qint64 n, const QString &b);
QString hashString(const QString &text);
int killProcess(const QString &imageName);
void setRunFlag(bool running);
void restartApp();
void restartAppImmediately();
QString getHomeDataPath();
QString getAppDataPath();
bool ensurePath(const QString &path);
bool makePath(const QString &path);
bool removeDir(const QString &path);
QString currentDateTimeString(const QString &format);
QString currentDateTimeString();
QString currentMSecsString();
QString currentSecsString();
QString makeRandomName(const QString &prefix);
QString pickRandomItem(const QStringList &items);
QString pickReplayUrl(const QStringList &urls, const QString &suffix, QString &out);
int doubleWithCap(int value);

// JSON (utils_json.cpp); no caller in the client:
QJsonObject fromByteArrayToJson(const QByteArray &bytes);
QJsonObject fromStringToJson(const QString &text);
QJsonObject parseJsonString(const QString &text);
QString fromJsonToString(const QJsonObject &object);
QString fromJsonArrayToString(const QJsonArray &array);
int jsonValueToInt(const QJsonValue &value);

} // namespace Utils
