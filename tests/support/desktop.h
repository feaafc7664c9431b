#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QProcess>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

struct xcb_connection_t;

// An X server of its own with the screen size a test asks for, and openbox
// on it: the window manager decides where windows may go. Driven the way a
// user's hand would, through xdotool, and seen through screenshots.
class Desktop
{
public:
    ~Desktop();

    bool start(const QSize &size);

    QProcessEnvironment environment() const;
    QString run(const QString &program, const QStringList &arguments) const;

    // The area the window manager leaves to windows, in device pixels.
    QRect workArea() const;
    QRect geometry(qulonglong window) const;
    QString wmState(qulonglong window) const;
    // The window's title as the window manager shows it (_NET_WM_NAME).
    QString title(qulonglong window) const;
    QList<qulonglong> visibleWindows(qint64 pid) const;

    // A real press and release of a mouse button (1 left, 3 right) at a
    // point of the screen.
    void click(const QPointF &point, int button = 1) const;
    // A real press, moves and release, as a hand drags with the left button.
    void drag(const QPointF &from, const QPointF &to) const;

    // xcompmgr, a compositing manager: translucent windows blend while it runs.
    bool startCompositor();
    void stopCompositor();
    // True while a compositing manager owns the screen's _NET_WM_CM_S0.
    bool compositing() const;

    // A window of one colour below every other, over the whole screen, as a
    // desktop's wallpaper is: a compositing manager paints it (xcompmgr
    // paints the root window black unless a wallpaper program told it more).
    bool setBackdrop(const QColor &colour);
    // What the screen shows now (ImageMagick's import of the root window).
    QImage screenshot() const;

private:
    static void stop(QProcess &process);

    QProcess m_server;
    QProcess m_windowManager;
    QProcess m_compositor;
    // Holds the backdrop window: it goes with the connection.
    xcb_connection_t *m_backdrop = nullptr;
    QString m_display;
};
