#pragma once

#include <QObject>

#include <functional>

class QWebEngineView;
class QWidget;

// The keys go where the student reads: into the page on show, at start,
// after every switch and whenever the engine gives the page a new render
// widget, unless the student has put them elsewhere in the window.
class PageFocus : public QObject
{
    Q_OBJECT

public:
    using ViewOnShow = std::function<QWebEngineView *()>;

    PageFocus(QWidget *window, ViewOnShow viewOnShow);

    void focusCurrentPage();
    // Follows the view's render widgets, the one there now and those to come.
    void watch(QWebEngineView *view);

private:
    void onRenderWidgetShown();
    bool keysElsewhereByChoice(const QWebEngineView *view) const;

    QWidget *m_window;
    ViewOnShow m_viewOnShow;
};
