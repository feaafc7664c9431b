#pragma once

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QSize>
#include <QString>
#include <QStringList>

class QWidget;

// Static helpers shared by the client; no state beyond a few caches. Split
// by topic: utils_system.cpp, utils_files.cpp, utils_json.cpp (JSON and
// text) and utils_images.cpp (images and windows). In each section the
// members under "no caller in the client" are kept complete, but nothing in
// client/ calls them.
class Utils
{
public:
    Utils() = delete;

    // System information (utils_system.cpp)
    static QString getOsVersionName(); // start-up's DPI step
    static QString getOsVersionNumber(); // through getOsVersionName only
    // no caller in the client:
    static QString getPhysicalMemory();
    static QString getMacAddress();

    // Processes, files, time, hashing (utils_files.cpp)
    // config.json and the window state: the file is replaced whole or not at
    // all; on failure the reason is in `error`.
    enum class SaveResult { Saved, OpenFailed, WriteFailed };
    static SaveResult saveWholeFile(const QString &path, const QByteArray &bytes, QString *error);
    // no caller in the client (the update dialog checks the open installer
    // through zel::platform::OpenedInstaller):
    static bool checkFileMd5(const QString &filePath, const QString &md5);
    static QByteArray md5Sign(const QString &a, qint64 n, const QString &b);
    static QString hashString(const QString &text);
    static int killProcess(const QString &imageName);
    static void setRunFlag(bool running);
    static void restartApp();
    static void restartAppImmediately();
    static QString getHomeDataPath();
    static QString getAppDataPath();
    static bool ensurePath(const QString &path);
    static bool makePath(const QString &path);
    static bool removeDir(const QString &path);
    static QString currentDateTimeString(const QString &format);
    static QString currentDateTimeString();
    static QString currentMSecsString();
    static QString currentSecsString();
    static QString makeRandomName(const QString &prefix);
    static QString pickRandomItem(const QStringList &items);
    static QString pickReplayUrl(const QStringList &urls, const QString &suffix, QString &out);
    static int doubleWithCap(int value);

    // JSON and text (utils_json.cpp); no caller in the client:
    static QJsonObject fromByteArrayToJson(const QByteArray &bytes);
    static QJsonObject fromStringToJson(const QString &text);
    static QJsonObject parseJsonString(const QString &text);
    static QString fromJsonToString(const QJsonObject &object);
    static QString fromJsonArrayToString(const QJsonArray &array);
    static int jsonValueToInt(const QJsonValue &value);
    static QString elideText(const QString &text, const QFont &font, bool &elided, int maxWidth);
    static QFont loadFont(const QString &fontFile, const QString &family);

    // Images and windows (utils_images.cpp)
    // the main window's quit prompt and the update check's browser prompt:
    static void adjustToParentCenter(QWidget *widget, QWidget *reference, int dx, int dy);
    // no caller in the client:
    static void adjustToParentBottomRight(QWidget *widget, QWidget *reference, int dx, int dy);
    static QColor averageColor(const QImage &image);
    static QImage makeBackgroundImage(const QImage &image);
    static QImage setImageAlpha(const QImage &image, int alpha);
    static QImage composeWithLogo(const QImage &image, int top, int bottom, int left, int right);
    static QImage scaleImageWithin(const QImage &image, int maxWidth, int maxHeight);
    static QSize fitSize(const QSize &size, const QSize &bound);
    static QImage overlayCenter(const QImage &base, const QImage &overlay);
    static QImage captureDesktop(int x, int y, int width, int height);
    static QImage grabWidget(QWidget *widget, int x, int y, int width, int height);
};
