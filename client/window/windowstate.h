#pragma once

#include <QObject>
#include <QRect>

class QBoxLayout;
class QScreen;
class QTimer;
class QWidget;
class FullScreenMode;
class TitleBar;
class WindowFrameHelper;

// Where the window stands and how: its place on the screen at start (the
// one it had last time, kept inside the screen), maximise and restore with
// the frame that goes with each, a fit to another screen, and the state
// saved for the next start.
class WindowState : public QObject
{
    Q_OBJECT

public:
    WindowState(QWidget *window, QBoxLayout *frameLayout, WindowFrameHelper *frameHelper,
                TitleBar *titleBar);

    // Fullscreen, once there is one, says what a saved state should be.
    void setFullScreenMode(const FullScreenMode *fullScreen) { m_fullScreen = fullScreen; }

    // Before the first show.
    void placeOnScreen();
    void toggleMaximised();
    // Saves at once, not after the pause that gathers a drag's moves.
    void saveNow();

    // The window's own events, passed on after the window has had them.
    void onMovedOrResized();
    void onShown();
    void onStateChanged();

private:
    void setMaximisedChrome(bool maximised);
    void fitToScreen(QScreen *screen);
    void saveWindowState();

    QWidget *m_window;
    QBoxLayout *m_frameLayout;
    WindowFrameHelper *m_frameHelper;
    TitleBar *m_titleBar;
    const FullScreenMode *m_fullScreen;
    QTimer *m_saveTimer;
    QRect m_normalGeometry;
    bool m_screenWatched;
};
