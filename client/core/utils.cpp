/*
 * Implements the Utils helpers, from OS queries, processes and files to window placement, JSON,
 * fonts and image composition. Most calls stand alone, but a few results live in function statics:
 * the OS name, memory size, MAC address and the last font loaded. The random picks share one
 * generator that is reseeded before each draw, and the replay URL builds on the random item. Image
 * helpers leave their input untouched and return a new QImage, and the background builder takes
 * its fill from the average colour.
 */
#include "utils.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QDesktopServices>
#include <QDesktopWidget>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QJsonDocument>
#include <QLinearGradient>
#include <QLocale>
#include <QNetworkInterface>
#include <QPainter>
#include <QProcess>
#include <QRect>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <QWindow>

#include <cstdint>
#include <cstdio>

#include "utils_p.h"
#include "zel/platform/system.h"

// ---- System information ----

QString osVersionNameFor(const QString &version)
{
    // Matched by prefix in table order, so "6.1" and a longer "6.1.7601" both give "Windows 7".
    static const struct {
        const char *prefix;
        const char *name;
    } table[] = {
        {"5.1", "Windows XP"},
        {"5.2", "Windows XP 64-Bit Edition"},
        {"6.0", "Windows Vista"},
        {"6.1", "Windows 7"},
        {"6.2", "Windows 8"},
        {"6.3", "Windows 8.1"},
        {"10.0", "Windows 10"},
    };
    for (const auto &entry : table) {
        if (version.startsWith(QLatin1String(entry.prefix)))
            return QString::fromLatin1(entry.name);
    }
    return QStringLiteral("Windows-Unknown");
}

// The lookup has a fallback name and so never yields an empty string, which means the version is
// queried once and the name then stays for the life of the process.
QString Utils::getOsVersionName()
{
    static QString name;
    if (name.isEmpty())
        name = osVersionNameFor(getOsVersionNumber());
    return name;
}

QString Utils::getOsVersionNumber()
{
    unsigned major = 0;
    unsigned minor = 0;
    // On failure both parts are reset, as the call may have written one of them. The result "0.0"
    // matches no table prefix, so the name becomes "Windows-Unknown".
    if (!zel::platform::workstationVersion(major, minor)) {
        major = 0;
        minor = 0;
    }
    char buffer[128];
    // Only the low 16 bits of each part are printed, which keeps the values non-negative after the
    // cast to int for %d.
    std::snprintf(buffer, sizeof buffer, "%d.%d",
                  static_cast<int>(major & 0xFFFFu), static_cast<int>(minor & 0xFFFFu));
    return QString::fromLocal8Bit(buffer);
}

// Integer division by 1048576 drops the remainder: 8589934592 becomes "8192MB". The text is built
// once and then reused.
QString Utils::getPhysicalMemory()
{
    static QString memory;
    if (memory.isEmpty())
        memory = QString::number(zel::platform::totalPhysicalMemory() / 1048576u) + QLatin1String("MB");
    return memory.trimmed();
}

// Takes the first interface that is up, running and not loopback. An empty result isn't treated as
// cached, so a call made before the network is up is followed by a new search next time.
QString Utils::getMacAddress()
{
    static QString address;
    if (address.isEmpty()) {
        const auto interfaces = QNetworkInterface::allInterfaces();
        for (const QNetworkInterface &iface : interfaces) {
            const auto flags = iface.flags();
            if (flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::IsRunning)
                && !flags.testFlag(QNetworkInterface::IsLoopBack)) {
                address = iface.hardwareAddress();
                break;
            }
        }
    }
    return address;
}

// ---- Processes, files, time, hashing ----

bool Utils::checkFileMd5(const QString &filePath, const QString &md5)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Hashed in pieces: an installer can be large.
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(&file);
    file.close();
    // toHex writes lower-case digits and the comparison is case-sensitive, so md5 must be
    // lower-case hex. An unreadable file counts as a mismatch.
    return QString::fromLatin1(hash.result().toHex()) == md5;
}

// Signs the text a&nb, with no separator between the number and b: "x", 5 and "y" hash as "x&5y".
// An empty string or a number below 1 gives an empty array instead of a signature.
QByteArray Utils::md5Sign(const QString &a, qint64 n, const QString &b)
{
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

    // Builds the word byte by byte, lowest first, so the hash depends neither on the host's byte
    // order nor on the alignment of data.
    auto read32 = [](const unsigned char *p) {
        return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8)
            | (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    };

    // Each round feeds four bytes to h1 and four to h2. With 14 bytes, one round leaves 6, the
    // next block gives 4 to h1, and the switch handles the last 2.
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
    if (len >= 4) {
        std::uint32_t k1 = read32(data);
        k1 *= m; k1 ^= k1 >> r; k1 *= m;
        h1 *= m; h1 ^= k1;
        data += 4;
        len -= 4;
    }
    // The cases fall through on purpose: the remaining bytes are folded into h2 from the highest
    // down and multiplied once, in case 1. With nothing left, h2 isn't touched.
    switch (len) {
    case 3: h2 ^= static_cast<std::uint32_t>(data[2]) << 16; [[fallthrough]];
    case 2: h2 ^= static_cast<std::uint32_t>(data[1]) << 8; [[fallthrough]];
    case 1: h2 ^= data[0]; h2 *= m;
    }
    // The halves are mixed into each other in turn, each step using the value just updated, so the
    // order of these four lines is part of the result.
    h1 ^= h2 >> 18; h1 *= m;
    h2 ^= h1 >> 22; h2 *= m;
    h1 ^= h2 >> 17; h1 *= m;
    h2 ^= h1 >> 19; h2 *= m;
    return (static_cast<std::uint64_t>(h1) << 32) | h2;
}

// The value fits in 32 bits, so h2 starts at zero. Changing it changes every hash that hashString
// returns.
const std::uint64_t hashSeed = 0x9747b28cu;

// The picks are defined by the process-wide qsrand/qrand generator, seeded
// with the second of the day, so two calls in one second draw the same value.
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
void seedFromTimeOfDay()
{
    // The seed runs from 0 at midnight to 86399; 00:01:05 gives 65. The same second on another day
    // repeats the same seed.
    qsrand(static_cast<uint>(QTime(0, 0).secsTo(QTime::currentTime())));
}

int drawRandom()
{
    return qrand();
}
QT_WARNING_POP

} // namespace

// Hashes two bytes per code unit, so "abc" is 6 bytes. The hex text isn't padded: a hash with
// leading zero digits comes out shorter than 16 characters.
QString Utils::hashString(const QString &text)
{
    // The UTF-16 code units in little-endian byte order, as they lie in memory on Windows.
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    for (const QChar ch : text) {
        bytes.append(static_cast<char>(ch.unicode() & 0xFF));
        bytes.append(static_cast<char>(ch.unicode() >> 8));
    }
    const std::uint64_t hash = murmurHash64B(reinterpret_cast<const unsigned char *>(bytes.constData()),
                                             bytes.size(), hashSeed);
    return QString::number(hash, 16);
}

// Runs the command and blocks until it ends, then returns its exit code. The -2 for an empty
// command is the value QProcess::execute itself uses when a program can't be started.
int Utils::killProcess(const QString &imageName)
{
    const std::vector<std::wstring> command = zel::platform::taskKillCommand(imageName.toStdWString());
    if (command.empty())
        return -2;
    QStringList arguments;
    // Element 0 is the program itself, so the arguments start at 1.
    for (size_t i = 1; i < command.size(); ++i)
        arguments << QString::fromStdWString(command[i]);
    return QProcess::execute(QString::fromStdWString(command.front()), arguments);
}

// Stores the key run in the group is_run. QSettings writes pending changes at the latest when the
// local object is destroyed on return.
void Utils::setRunFlag(bool running)
{
    QSettings settings(getHomeDataPath() + QLatin1String("/setting.ini"), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("is_run"));
    settings.setValue(QStringLiteral("run"), running);
    settings.endGroup();
}

void Utils::restartApp()
{
    // The quit needs a running event loop to fire. The new process is started first, so old and
    // new overlap for about half a second.
    QTimer::singleShot(500, qApp, &QCoreApplication::quit);
    QProcess::startDetached(QCoreApplication::applicationFilePath(), QStringList());
}

void Utils::restartAppImmediately()
{
    // quit only asks the event loop to end and then returns, so the next line still runs and
    // starts the new process.
    QCoreApplication::quit();
    QProcess::startDetached(QCoreApplication::applicationFilePath(), QStringList());
}

// Builds the path without creating the folder, unlike getAppDataPath. An empty result means that
// no home location was found.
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
    const QString path = base + QLatin1String("/vop");
    // The result of mkpath is ignored, so the path is returned even when the folder couldn't be
    // created.
    QDir().mkpath(path);
    return path;
}

bool Utils::ensurePath(const QString &path)
{
    if (QDir(path).exists())
        return true;
    return QDir().mkpath(path);
}

bool Utils::makePath(const QString &path)
{
    return QDir().mkpath(path);
}

// Deletes depth first, since rmdir accepts only an empty folder. A failure is recorded and the
// loop goes on, so false can mean that part of the tree is gone. A folder that doesn't exist
// counts as removed.
bool Utils::removeDir(const QString &path)
{
    QDir dir(path);
    if (!dir.exists())
        return true;
    QString base = QDir::toNativeSeparators(path);
    if (!base.endsWith(QDir::separator()))
        base += QDir::separator();

    bool ok = true;
    // Hidden and system entries must be listed too, or they would stay behind and make rmdir fail.
    // Leaving out the dot entries keeps the recursion from entering the folder itself or its
    // parent.
    const QFileInfoList entries = dir.entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo &entry : entries) {
        const QString entryPath = base + entry.fileName();
        // Links are tested before folders, so a link to a folder is deleted as a link and the
        // recursion never descends into its target.
        if (entry.isFile() || entry.isSymLink()) {
            QFile file(entryPath);
            // A link is removed itself; its target keeps its permissions.
            if (!entry.isSymLink())
                file.setPermissions(file.permissions() | QFileDevice::WriteOwner);
            if (!file.remove()) {
                qDebug() << "remove file" << entryPath << " faild!";
                ok = false;
            }
        } else if (entry.isDir()) {
            if (!removeDir(entryPath))
                ok = false;
        }
    }
    if (!QDir().rmdir(path)) {
        qDebug() << "remove dir" << path << " faild!";
        ok = false;
    }
    return ok;
}

// The English locale keeps day and month names independent of the system language. The time is
// local time.
QString Utils::currentDateTimeString(const QString &format)
{
    return QLocale(QLocale::English).toString(QDateTime::currentDateTime(), format);
}

QString Utils::currentDateTimeString()
{
    return currentDateTimeString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QString Utils::currentMSecsString()
{
    return QString::number(QDateTime::currentMSecsSinceEpoch());
}

// Keeps the low 32 bits of the seconds since the epoch, unlike currentMSecsString, which prints
// the full 64-bit value.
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
    const int value = drawRandom();
    if (items.isEmpty())
        return QString();
    // qrand never returns a negative number, so the remainder is a valid index: 17 with five items
    // picks index 2.
    return items.at(value % items.size());
}

// Writes the same URL to out and to the return value. With an empty list, out keeps what it held
// before.
QString Utils::pickReplayUrl(const QStringList &urls, const QString &suffix, QString &out)
{
    if (urls.isEmpty()) {
        qDebug() << "Replay play url is empty.";
        return QString();
    }
    out = pickRandomItem(urls) + suffix;
    return out;
}

// 3999 gives 7998, while 4000 and above give 8000.
int Utils::doubleWithCap(int value)
{
    const int doubled = value * 2;
    return doubled >= 7999 ? 8000 : doubled;
}

// ---- Window placement ----

void Utils::adjustToParentCenter(QWidget *widget, QWidget *reference, int dx, int dy)
{
    if (!widget || !reference) {
        qWarning() << Q_FUNC_INFO << "param illegal.";
        return;
    }
    QRect rect(0, 0, widget->width(), widget->height());
    const QRect ref = reference->geometry();
    // dy shifts the target down in full, but dx only narrows it from the right, so the centre
    // moves left by half of dx: 100 moves it about 50 pixels.
    const QRect target(ref.left(), ref.top() + dy, ref.width() - dx, ref.height());
    rect.moveCenter(target.center());
    widget->setGeometry(rect);
}

void Utils::adjustToParentBottomRight(QWidget *widget, QWidget *reference, int dx, int dy)
{
    if (!widget || !reference) {
        qWarning() << Q_FUNC_INFO << "param illegal.";
        return;
    }
    QRect rect(0, 0, widget->width(), widget->height());
    const QRect ref = reference->geometry();
    // dx and dy act as margins from the reference's right and bottom edges. Both geometries are
    // relative to their parents, so the two widgets need a common parent or must both be top-level
    // windows.
    const QRect target(ref.left(), ref.top(), ref.width() - dx, ref.height() - dy);
    rect.moveBottomRight(target.bottomRight());
    widget->setGeometry(rect);
}

// ---- JSON ----

QJsonObject Utils::fromByteArrayToJson(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        qDebug() << Q_FUNC_INFO << "error bytearray" << bytes;
    // A failed parse, or a document whose root is an array, gives an empty object, so callers
    // can't tell these from a real {}.
    return doc.object();
}

QJsonObject Utils::fromStringToJson(const QString &text)
{
    return fromByteArrayToJson(text.toLocal8Bit());
}

QJsonObject Utils::parseJsonString(const QString &text)
{
    const QByteArray raw = text.toLocal8Bit();
    const QByteArray bytes(raw.constData()); // cut at the first zero byte
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    // The log shows the uncut bytes, including what follows a zero byte and was kept from the
    // parser.
    if (error.error != QJsonParseError::NoError)
        qDebug().noquote() << "Please check the string " << raw;
    return doc.object();
}

QString Utils::fromJsonToString(const QJsonObject &object)
{
    // toJson produces UTF-8, hence fromUtf8; Compact leaves out line breaks and indentation.
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString Utils::fromJsonArrayToString(const QJsonArray &array)
{
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// Converts leniently and never reports an error: "12" gives 12, "12.5" gives 0, true gives 1.
// Null, undefined, arrays and objects give 0.
int Utils::jsonValueToInt(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String: {
        bool ok = false;
        const int number = value.toString().toInt(&ok, 10);
        return ok ? number : 0;
    }
    // The open bounds let through what truncates into range, such as -2147483648.5. NaN fails both
    // comparisons and so gives 0. In range, the fraction is cut towards zero: -3.9 gives -3.
    case QJsonValue::Double: {
        const double number = value.toDouble();
        // Out-of-range doubles would be undefined to convert.
        if (!(number > -2147483649.0 && number < 2147483648.0))
            return 0;
        return static_cast<int>(number);
    }
    case QJsonValue::Bool:
        return value.toBool() ? 1 : 0;
    default:
        return 0;
    }
}

// ---- Text and fonts ----

QString Utils::elideText(const QString &text, const QFont &font, bool &elided, int maxWidth)
{
    // This return leaves elided unchanged, so a caller should initialise it.
    if (maxWidth <= 0)
        return QString();
    const QFontMetrics metrics(font);
    if (metrics.horizontalAdvance(text) <= maxWidth) {
        elided = false;
        return text;
    }
    elided = true;
    const QString dots = QStringLiteral("...");
    for (int n = 1; n <= text.size(); ++n) {
        const QString candidate = text.left(n) + dots;
        if (metrics.horizontalAdvance(candidate) >= maxWidth)
            return candidate;
    }
    return text + dots;
}

// Keeps one shared font and returns a copy. Only the family is compared with the last request, so
// a new fontFile under the same family isn't loaded. An installed family wins over the file.
QFont Utils::loadFont(const QString &fontFile, const QString &family)
{
    static QFont font(QStringLiteral("Microsoft YaHei"));
    static QString lastFamily;
    if (family == lastFamily)
        return font;
    lastFamily = family;
    if (QFontDatabase().families().contains(family)) {
        font.setFamily(family);
        return font;
    }
    const int id = QFontDatabase::addApplicationFont(fontFile);
    // addApplicationFont returns a negative id on failure. On success the name comes from the
    // file, and it may differ from the family asked for.
    const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    font.setFamily(families.isEmpty() ? QStringLiteral("Microsoft YaHei") : families.first());
    font.setWeight(16);
    return font;
}

// ---- Images ----

QColor Utils::averageColor(const QImage &image)
{
    // In RGB32 each pixel is one QRgb, which the cast of the scan line relies on.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    // A 32-bit sum would overflow after about 8.4 million white pixels, hence 64 bits.
    qint64 red = 0;
    qint64 green = 0;
    qint64 blue = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            red += qRed(line[x]);
            green += qGreen(line[x]);
            blue += qBlue(line[x]);
        }
    }
    // The minimum of 1 avoids a division by zero for an empty image, which then averages to opaque
    // black.
    const qint64 count = qMax<qint64>(1, qint64(rgb.width()) * rgb.height());
    return QColor(int(red / count), int(green / count), int(blue / count), 255);
}

// Draws the image unscaled at the top left of a screen-sized canvas and fades its right and bottom
// edges into its average colour, so no hard edge shows against the fill.
QImage Utils::makeBackgroundImage(const QImage &image)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    const QSize size = screen ? screen->availableGeometry().size() : image.size();
    const QColor fill = averageColor(image);
    QImage background(size, QImage::Format_ARGB32_Premultiplied);
    background.fill(fill);
    QPainter painter(&background);
    painter.drawImage(0, 0, image);
    // The same colour with zero alpha, so the gradients change in opacity and not in hue.
    QColor clear = fill;
    clear.setAlpha(0);
    QLinearGradient right(0, 0, image.width(), 0);
    right.setColorAt(0.0, clear);
    right.setColorAt(1.0, fill);
    painter.fillRect(QRect(0, 0, image.width(), image.height()), right);
    QLinearGradient bottom(0, 0, 0, image.height());
    bottom.setColorAt(0.0, clear);
    bottom.setColorAt(1.0, fill);
    painter.fillRect(QRect(0, 0, image.width(), image.height()), bottom);
    return background;
}

QImage Utils::setImageAlpha(const QImage &image, int alpha)
{
    QImage result(image.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it must be cleared before blending.
    result.fill(Qt::transparent);
    QPainter painter(&result);
    // Opacity multiplies the alpha already in the image: 128 makes a solid pixel about half
    // transparent. Values outside 0 to 255 are clamped.
    painter.setOpacity(qBound(0, alpha, 255) / 255.0);
    painter.drawImage(0, 0, image);
    return result;
}

QImage Utils::composeWithLogo(const QImage &image, int top, int bottom, int left, int right)
{
    QImage result(image.width() + left + right, image.height() + top + bottom, QImage::Format_RGB888);
    result.fill(QColor(QStringLiteral("#e8eae9")));
    QPainter painter(&result);
    // The relative path is resolved against the current directory. If loading fails, the logo is
    // null and nothing is drawn for it.
    const QImage logo(QStringLiteral("logo.png"));
    painter.drawImage(result.width() - 250, result.height() - 45, logo);
    // Drawn after the logo, so the image covers it where the margins are too small to keep them
    // apart.
    painter.drawImage(left, top, image);
    return result;
}

QImage Utils::scaleImageWithin(const QImage &image, int maxWidth, int maxHeight)
{
    // The box is never larger than the image, so small images aren't enlarged. For 1000x200 within
    // 500x500 the box is 500x200 and the result 500x100.
    return image.scaled(qMin(image.width(), maxWidth), qMin(image.height(), maxHeight),
                        Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QSize Utils::fitSize(const QSize &size, const QSize &bound)
{
    const qint64 w = size.width();
    const qint64 h = size.height();
    const qint64 bw = bound.width();
    const qint64 bh = bound.height();
    // An empty size has no aspect ratio to keep.
    if (w <= 0 || h <= 0)
        return QSize(0, 0);
    // Compares the aspect ratios by cross-multiplying, in 64 bits to avoid overflow. 400x300 in
    // 1920x1080 gives 432000 < 576000, so height limits and the result is 1440x1080. Unlike
    // scaleImageWithin, this can enlarge.
    if (w * bh < h * bw)
        return QSize(int(w * bh / h), int(bh));
    return QSize(int(bw), int(h * bw / w));
}

QImage Utils::overlayCenter(const QImage &base, const QImage &overlay)
{
    QImage result(base.size(), QImage::Format_ARGB32);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.drawImage(0, 0, base);
    // An overlay larger than the base gets negative offsets and is cropped about equally on both
    // sides: 140 over 100 starts at -20.
    painter.drawImage((base.width() - overlay.width()) / 2, (base.height() - overlay.height()) / 2, overlay);
    return result;
}

QImage Utils::captureDesktop(int x, int y, int width, int height)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QImage();
    QDesktopWidget *desktop = QApplication::desktop();
    qDebug() << "Capture desktop : " << screen->size() << desktop->size() << x << y << width << height;
    return screen->grabWindow(desktop->winId(), x, y, width, height).toImage();
}

// Copies pixels from the screen, so windows lying over the widget can appear in the image. winId
// gives the widget a native window if it has none yet. A null image means there was no widget or
// no screen.
QImage Utils::grabWidget(QWidget *widget, int x, int y, int width, int height)
{
    if (!widget)
        return QImage();
    QScreen *screen = widget->screen();
    if (!screen)
        return QImage();
    return screen->grabWindow(widget->winId(), x, y, width, height).toImage();
}
