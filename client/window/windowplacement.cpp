/*
 * Fits a wanted window rectangle into a screen's available area, and keeps the window's geometry
 * and maximised flag in a small JSON file between runs. The fitting functions work on their
 * arguments alone, while screenFor asks Qt for the screens present at that moment. load checks
 * each value before it touches the caller's state, so after a false return the caller can go on
 * with its defaults.
 */
#include "windowplacement.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QScreen>

#include "dirgetter.h"
#include "utils.h"
#include "windowlog.h"

namespace {

// Larger than any real state file; anything bigger is not ours.
const qint64 maxStateFileBytes = 4096;
// No monitor is this large; a larger value is a damaged file.
const int maxCoordinate = 100000;

// Writes *value only on success. The key must hold a whole JSON number within maxCoordinate either
// way: 12.0 passes, while 12.5, the text "12" and a missing key do not.
bool readInt(const QJsonObject &object, const char *key, int *value)
{
    const QJsonValue v = object.value(QLatin1String(key));
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    if (d != static_cast<int>(d) || d < -maxCoordinate || d > maxCoordinate)
        return false;
    *value = static_cast<int>(d);
    return true;
}

} // namespace

QSize WindowPlacement::boundedSize(const QSize &wanted, const QRect &available)
{
    // Wanted 1280x720 in 1024x768 gives 1024x720. The lower bound comes last, so even an empty
    // available area yields 1x1, not an empty size.
    return wanted.boundedTo(available.size()).expandedTo(QSize(1, 1));
}

QRect WindowPlacement::keptInside(const QRect &wanted, const QRect &available)
{
    // Shrinking comes first: once the rectangle is no larger than the area, the later left and top
    // moves cannot push it out on the right or bottom.
    QRect rect(wanted.topLeft(), boundedSize(wanted.size(), available));
    // In an area 1920 wide from 0, a 1280 wide window at x 1800 has its right edge at 3079; moved
    // to 1919, it starts at 640.
    if (rect.right() > available.right())
        rect.moveRight(available.right());
    if (rect.bottom() > available.bottom())
        rect.moveBottom(available.bottom());
    if (rect.left() < available.left())
        rect.moveLeft(available.left());
    if (rect.top() < available.top())
        rect.moveTop(available.top());
    return rect;
}

QRect WindowPlacement::centred(const QSize &size, const QRect &available)
{
    QRect rect(QPoint(0, 0), boundedSize(size, available));
    // The area's own corner counts too: 1280x720 in 1920x1040 starting at (0, 40) lands at (320,
    // 200).
    rect.moveTopLeft(available.topLeft()
                     + QPoint((available.width() - rect.width()) / 2, (available.height() - rect.height()) / 2));
    return rect;
}

QScreen *WindowPlacement::screenFor(const QRect &geometry)
{
    QScreen *best = nullptr;
    qint64 bestArea = 0;
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (QScreen *screen : screens) {
        const QRect shared = screen->availableGeometry().intersected(geometry);
        // Widened before multiplying, so the product cannot overflow an int.
        const qint64 area = shared.isEmpty() ? 0 : qint64(shared.width()) * shared.height();
        // Strictly greater: a screen sharing nothing is not chosen, and on a tie the earlier one
        // stays.
        if (area > bestArea) {
            best = screen;
            bestArea = area;
        }
    }
    // Null when there is no screen at all, so callers must check.
    return best ? best : QGuiApplication::primaryScreen();
}

QString WindowPlacement::stateFilePath()
{
    const QString dir = DirGetter().getUserConfigDir();
    // An empty path makes load and save return false, where appending regardless would name a file
    // in the root folder.
    return dir.isEmpty() ? QString() : dir + QLatin1String("/window.json");
}

bool WindowPlacement::load(const QString &path, State *state)
{
    if (path.isEmpty())
        return false;
    QByteArray bytes;
    QString error;
    switch (Utils::readSmallFile(path, maxStateFileBytes, &bytes, &error)) {
    case Utils::ReadResult::Read:
        break;
    // Normal on a first start, so it gets no debug line.
    case Utils::ReadResult::Missing:
        return false;
    case Utils::ReadResult::NotRegular:
    case Utils::ReadResult::TooLarge:
        qCDebug(lcWindow) << "window state: not a small regular file, ignored:" << path << error;
        return false;
    case Utils::ReadResult::ReadFailed:
        qCDebug(lcWindow) << "window state: cannot read" << path << error;
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    // Covers both text that does not parse and valid JSON of another kind, such as an array.
    if (!document.isObject()) {
        qCDebug(lcWindow) << "window state: not a JSON object, ignored:" << path << parseError.errorString();
        return false;
    }
    const QJsonObject object = document.object();
    int x = 0, y = 0, width = 0, height = 0;
    const QJsonValue maximised = object.value(QLatin1String("maximized"));
    // x and y may be negative, as on a monitor left of the primary one, but a size must be
    // positive.
    if (!readInt(object, "x", &x) || !readInt(object, "y", &y) || !readInt(object, "width", &width)
        || !readInt(object, "height", &height) || width <= 0 || height <= 0 || !maximised.isBool()) {
        qCDebug(lcWindow) << "window state: damaged values, ignored:" << path;
        return false;
    }
    state->geometry = QRect(x, y, width, height);
    state->maximised = maximised.toBool();
    return true;
}

bool WindowPlacement::save(const QString &path, const State &state)
{
    // A default-constructed rectangle is invalid, so a geometry that was not set does not replace
    // a saved one.
    if (path.isEmpty() || !state.geometry.isValid())
        return false;
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        qCDebug(lcWindow) << "window state: cannot create the folder of" << path;
        return false;
    }
    QJsonObject object;
    object.insert(QLatin1String("x"), state.geometry.x());
    object.insert(QLatin1String("y"), state.geometry.y());
    object.insert(QLatin1String("width"), state.geometry.width());
    object.insert(QLatin1String("height"), state.geometry.height());
    object.insert(QLatin1String("maximized"), state.maximised);
    // Whole or not at all: a crash while writing keeps the last good file.
    QString error;
    // The folder is the user's own: whatever stands in the file's place
    // (a planted link) is replaced, never written through.
    if (Utils::saveWholeFile(path, QJsonDocument(object).toJson(), &error, Utils::InPlace::Replace)
        != Utils::SaveResult::Saved) {
        qCDebug(lcWindow) << "window state: cannot write" << path << error;
        return false;
    }
    return true;
}
