#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWebEngineFullScreenRequest>

#include <functional>

class QBoxLayout;
class QMainWindow;
class QShortcut;
class QWebEngineView;
class WindowFrameHelper;

// The view on show alone across the window's screen: for a page's
// fullscreen request (a replay's video) and for F11. The title bar and the
// frame go; leaving brings back exactly the geometry and the state
// (maximised or not) the window had.
//
// Escape, F11 and the page's own exit leave; so do a switch of page, a
// crashed or replaced page and a closed lesson, which would otherwise leave
// the student in a fullscreen window without its view.
class FullScreenMode : public QObject
{
    Q_OBJECT

public:
    using ViewOnShow = std::function<QWebEngineView *()>;

    FullScreenMode(QMainWindow *window, QWidget *titleBar, QBoxLayout *frameLayout,
                   WindowFrameHelper *frameHelper, ViewOnShow viewOnShow);

    // Listens to the view's pages, the one there now and those that
    // replace it.
    void watch(QWebEngineView *view);

    bool isActive() const { return m_active; }
    // In fullscreen, whether leaving maximises the window again: what a
    // saved window state should say.
    bool restoresMaximised() const { return m_active && m_wasMaximised; }
    void toggle();
    void leave();

private:
    void watchPage(QWebEngineView *view);
    void onRequested(QWebEngineFullScreenRequest request);
    void enter(QWebEngineView *view, bool byPage);
    void restoreGeometry();

    QMainWindow *m_window;
    QWidget *m_titleBar;
    QBoxLayout *m_frameLayout;
    WindowFrameHelper *m_frameHelper;
    ViewOnShow m_viewOnShow;
    QShortcut *m_escape;

    bool m_active;
    // The page itself asked (an element fills the view), so leaving tells
    // the page too.
    bool m_byPage;
    QPointer<QWebEngineView> m_view;
    QRect m_savedGeometry;
    QMargins m_savedMargins;
    bool m_wasMaximised;
};
