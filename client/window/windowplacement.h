#pragma once

#include <QRect>
#include <QSize>
#include <QString>

class QScreen;

// Where the main window stands: the size it opens at on a given screen, and
// the geometry the student left it in, kept in a per-user state file.
class WindowPlacement
{
public:
    struct State {
        QRect geometry;
        bool maximised = false;
    };

    static QSize defaultSize() { return QSize(1280, 720); }
    static QSize defaultMinimumSize() { return QSize(608, 600); }

    // Each side on its own, never beyond the available area: the pages are
    // web content that reflows, so a wider or taller shape costs nothing,
    // while keeping the aspect ratio would waste a small screen's space.
    static QSize boundedSize(const QSize &wanted, const QRect &available);
    // The whole rectangle inside the available area, shrunk first if need be.
    static QRect keptInside(const QRect &wanted, const QRect &available);
    static QRect centred(const QSize &size, const QRect &available);
    // The screen that shows most of the rectangle, or the primary one when
    // none shows any of it (a monitor that is gone).
    static QScreen *screenFor(const QRect &geometry);

    // "window.json" in the user's configuration folder for this program.
    static QString stateFilePath();
    // False, with a debug line, for a missing, unreadable or corrupt file.
    static bool load(const QString &path, State *state);
    static bool save(const QString &path, const State &state);
};
