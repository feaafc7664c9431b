#include "utils.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTime>
#include <QTimer>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "corelog.h"
#include "zel/platform/system.h"

Utils::SaveResult Utils::saveWholeFile(const QString &path, const QByteArray &bytes, QString *error,
                                       InPlace other)
{
    // QSaveFile writes to the target of a link: whatever the link names
    // would be overwritten.
    const QFileInfo info(path);
    const bool link = info.isSymLink();
    if (link || (info.exists() && !info.isFile())) {
        const QString what = link ? QStringLiteral("a symbolic link") : QStringLiteral("not a regular file");
        if (other == InPlace::Refuse || (!link && info.isDir())) {
            *error = QStringLiteral("%1 is %2, not written").arg(info.fileName(), what);
            return SaveResult::NotRegular;
        }
        qCDebug(lcCore) << "save:" << path << "is" << what.toLatin1().constData() << "- replaced, not written through";
        if (!QFile::remove(path)) {
            *error = QStringLiteral("%1 is %2 and cannot be removed").arg(info.fileName(), what);
            return SaveResult::NotRegular;
        }
    }
    QSaveFile file(path);
    // Never the fall-back of writing the file in place.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return SaveResult::OpenFailed;
    }
    // A short write (a full disk, a file size limit) leaves the save file
    // without an error: committed, it would replace the file with a cut copy.
    const qint64 written = file.write(bytes);
    if (written != bytes.size()) {
        *error = file.error() != QFileDevice::NoError
            ? file.errorString()
            : QStringLiteral("%1 of %2 bytes written").arg(written).arg(bytes.size());
        file.cancelWriting();
        return SaveResult::WriteFailed;
    }
    if (!file.commit()) {
        *error = file.errorString();
        return SaveResult::WriteFailed;
    }
    return SaveResult::Saved;
}

Utils::ReadResult Utils::readSmallFile(const QString &path, qint64 maxBytes, QByteArray *bytes, QString *error)
{
    bytes->clear();
    // Opening a pipe for reading waits for a writer; a device has no end.
    const QFileInfo info(path);
    if (!info.exists()) {
        *error = info.isSymLink() ? QStringLiteral("a dangling symbolic link") : QStringLiteral("no such file");
        return info.isSymLink() ? ReadResult::NotRegular : ReadResult::Missing;
    }
    if (!info.isFile()) {
        *error = QStringLiteral("not a regular file");
        return ReadResult::NotRegular;
    }
    if (info.size() > maxBytes) {
        *error = QStringLiteral("%1 bytes, more than %2").arg(info.size()).arg(maxBytes);
        return ReadResult::TooLarge;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return ReadResult::ReadFailed;
    }
    // The file may have grown since it was looked at.
    *bytes = file.read(maxBytes + 1);
    if (bytes->size() > maxBytes) {
        bytes->clear();
        *error = QStringLiteral("more than %1 bytes").arg(maxBytes);
        return ReadResult::TooLarge;
    }
    if (file.error() != QFileDevice::NoError) {
        bytes->clear();
        *error = file.errorString();
        return ReadResult::ReadFailed;
    }
    return ReadResult::Read;
}

bool Utils::checkFileMd5(const QString &filePath, const QString &md5)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Hashed in pieces: an installer can be large.
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(&file);
    file.close();
    return md5Matches(hash.result(), md5);
}

bool Utils::isMd5Hex(const QString &text)
{
    if (text.size() != 32)
        return false;
    for (const QChar c : text) {
        if (!isxdigit(c.unicode() < 0x80 ? c.unicode() : 0))
            return false;
    }
    return true;
}

bool Utils::md5Matches(const QByteArray &digest, const QString &hex)
{
    return isMd5Hex(hex) && QString::fromLatin1(digest.toHex()).compare(hex, Qt::CaseInsensitive) == 0;
}

QByteArray Utils::md5Sign(const QString &a, qint64 n, const QString &b)
{
    // Refuses to sign incomplete input; callers can recognise this by the empty result, as a real
    // digest has 32 characters.
    if (a.isEmpty() || n <= 0 || b.isEmpty())
        return QByteArray();
    const QString text = QStringLiteral("%1&%2%3").arg(a).arg(n).arg(b);
    return QCryptographicHash::hash(text.toLocal8Bit(), QCryptographicHash::Md5).toHex();
}

namespace {

// MurmurHash2, 64-bit variant B (two 32-bit halves).
std::uint64_t murmurHash64B(const unsigned char *data, int len, std::uint64_t seed)
{
    const std::uint32_t m = 0x5bd1e995;
    const int r = 24;
    std::uint32_t h1 = static_cast<std::uint32_t>(seed) ^ static_cast<std::uint32_t>(len);
    std::uint32_t h2 = static_cast<std::uint32_t>(seed >> 32);

    // Assembling the word from single bytes avoids unaligned reads and fixes the byte order to
    // little-endian.
    auto read32 = [](const unsigned char *p) {
        return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8)
            | (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    };

    while (len >= 8) {
        std::uint32_t k1 = read32(data);
        k1 *= m; k1 ^= k1 >> r; k1 *= m;
        h1 *= m; h1 ^= k1;
        data += 4;
        std::uint32_t k2 = read32(data);
        k2 *= m; k2 ^= k2 >> r; k2 *= m;
        h2 *= m; h2 ^= k2;
        data += 4;
        len -= 8;
    }
    // At most 7 bytes are left here. Four of them go to h1, and the remaining 0 to 3 go to h2
    // below.
    if (len >= 4) {
        std::uint32_t k1 = read32(data);
        k1 *= m; k1 ^= k1 >> r; k1 *= m;
        h1 *= m; h1 ^= k1;
        data += 4;
        len -= 4;
    }
    // Falls through from the highest byte to the lowest. hashString passes an even length, so from
    // there the remainder is 0 or 2.
    switch (len) {
    case 3: h2 ^= static_cast<std::uint32_t>(data[2]) << 16; [[fallthrough]];
    case 2: h2 ^= static_cast<std::uint32_t>(data[1]) << 8; [[fallthrough]];
    case 1: h2 ^= data[0]; h2 *= m;
    }
    h1 ^= h2 >> 18; h1 *= m;
    h2 ^= h1 >> 22; h2 *= m;
    h1 ^= h2 >> 17; h1 *= m;
    h2 ^= h1 >> 19; h2 *= m;
    return (static_cast<std::uint64_t>(h1) << 32) | h2;
}

const std::uint64_t hashSeed = 0x9747b28cu;

// The picks are defined by the process-wide qsrand/qrand generator, seeded
// with the second of the day, so two calls in one second draw the same value.
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
void seedFromTimeOfDay()
{
    // Counts seconds since local midnight, so seeds range from 0 to 86399.
    qsrand(static_cast<uint>(QTime(0, 0).secsTo(QTime::currentTime())));
}

int drawRandom()
{
    return qrand();
}
QT_WARNING_POP

} // namespace

QString Utils::hashString(const QString &text)
{
    // The UTF-16 code units in little-endian byte order, as they lie in memory on Windows.
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    // The low byte goes first: "A" (0x0041) becomes 41 00. Swapping the two appends would change
    // the hashes.
    for (const QChar ch : text) {
        bytes.append(static_cast<char>(ch.unicode() & 0xFF));
        bytes.append(static_cast<char>(ch.unicode() >> 8));
    }
    const std::uint64_t hash = murmurHash64B(reinterpret_cast<const unsigned char *>(bytes.constData()),
                                             bytes.size(), hashSeed);
    return QString::number(hash, 16);
}

int Utils::killProcess(const QString &imageName)
{
    const std::vector<std::wstring> command = zel::platform::taskKillCommand(imageName.toStdWString());
    if (command.empty())
        return -2;
    QStringList arguments;
    for (size_t i = 1; i < command.size(); ++i)
        arguments << QString::fromStdWString(command[i]);
    // Blocks until the command has finished. A result of -2 can come from here, if the program
    // can't be started, or from the empty command above.
    return QProcess::execute(QString::fromStdWString(command.front()), arguments);
}

void Utils::setRunFlag(bool running)
{
    QSettings settings(getHomeDataPath() + QLatin1String("/setting.ini"), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("is_run"));
    settings.setValue(QStringLiteral("run"), running);
    settings.endGroup();
}

void Utils::restartApp()
{
    // The delayed quit lets the call return and the event loop go on while the new process starts.
    QTimer::singleShot(500, qApp, &QCoreApplication::quit);
    QProcess::startDetached(QCoreApplication::applicationFilePath(), QStringList());
}

void Utils::restartAppImmediately()
{
    // Takes effect once control is back in the event loop, so the start below is still reached.
    QCoreApplication::quit();
    QProcess::startDetached(QCoreApplication::applicationFilePath(), QStringList());
}

QString Utils::getHomeDataPath()
{
    const QString home = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
    if (home.isEmpty())
        return QString();
    return home + QLatin1Char('/') + QString::fromUtf8("Vop直播");
}

QString Utils::getAppDataPath()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (base.isEmpty())
        return QString();
    // The folder is created on each call if it is missing, and the path is returned whether or not
    // that worked.
    const QString path = base + QLatin1String("/vop");
    QDir().mkpath(path);
    return path;
}

bool Utils::ensurePath(const QString &path)
{
    // exists is true only for a folder. If a file has that name, mkpath is tried and returns
    // false.
    if (QDir(path).exists())
        return true;
    return QDir().mkpath(path);
}

bool Utils::makePath(const QString &path)
{
    return QDir().mkpath(path);
}

// Empties the folder recursively before removing it, and keeps going after an error so that as
// much as possible is deleted. The result is true only if every step worked or the folder didn't
// exist.
bool Utils::removeDir(const QString &path)
{
    QDir dir(path);
    if (!dir.exists())
        return true;
    QString base = QDir::toNativeSeparators(path);
    if (!base.endsWith(QDir::separator()))
        base += QDir::separator();

    bool ok = true;
    const QFileInfoList entries = dir.entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo &entry : entries) {
        const QString entryPath = base + entry.fileName();
        // The link test comes ahead of isDir, which follows links; otherwise the contents of a
        // linked folder would be deleted.
        if (entry.isFile() || entry.isSymLink()) {
            QFile file(entryPath);
            // A link is removed itself; its target keeps its permissions.
            if (!entry.isSymLink())
                file.setPermissions(file.permissions() | QFileDevice::WriteOwner);
            if (!file.remove()) {
                qCDebug(lcCore) << "remove file" << entryPath << " faild!";
                ok = false;
            }
        } else if (entry.isDir()) {
            if (!removeDir(entryPath))
                ok = false;
        }
    }
    if (!QDir().rmdir(path)) {
        qCDebug(lcCore) << "remove dir" << path << " faild!";
        ok = false;
    }
    return ok;
}

QString Utils::currentDateTimeString(const QString &format)
{
    // A fixed English locale gives the same month and day names on every system.
    return QLocale(QLocale::English).toString(QDateTime::currentDateTime(), format);
}

QString Utils::currentDateTimeString()
{
    // MM is the month and mm the minute; hh without an AM/PM marker counts from 00 to 23.
    return currentDateTimeString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QString Utils::currentMSecsString()
{
    return QString::number(QDateTime::currentMSecsSinceEpoch());
}

QString Utils::currentSecsString()
{
    return QString::number(static_cast<quint32>(QDateTime::currentSecsSinceEpoch()));
}

QString Utils::makeRandomName(const QString &prefix)
{
    seedFromTimeOfDay();
    return prefix + QLatin1Char('_') + QString::number(drawRandom());
}

QString Utils::pickRandomItem(const QStringList &items)
{
    seedFromTimeOfDay();
    // Drawn before the empty check, so the generator advances even when there is nothing to pick.
    const int value = drawRandom();
    if (items.isEmpty())
        return QString();
    return items.at(value % items.size());
}

QString Utils::pickReplayUrl(const QStringList &urls, const QString &suffix, QString &out)
{
    if (urls.isEmpty()) {
        qCDebug(lcCore) << "Replay play url is empty.";
        return QString();
    }
    // Reached only with a non-empty list, so the pick is a real entry and the suffix is never
    // returned without one.
    out = pickRandomItem(urls) + suffix;
    return out;
}

int Utils::doubleWithCap(int value)
{
    const int doubled = value * 2;
    // Doubling gives even numbers, so 7998 is the largest result below the cap of 8000.
    return doubled >= 7999 ? 8000 : doubled;
}
