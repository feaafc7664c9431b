#pragma once

#include <QObject>
#include <QString>

#include "lessonswitchwidget.h"

class QStackedWidget;
class QWebEngineView;
class QWidget;
class Page_LiveRoom;
class TitleBar;

// The live room behind its tab: a lesson or replay opened into it, another
// one in its place, and the tab closed, each only with the student's word
// while one is open. The window's title names what it shows.
class LiveRoomTab : public QObject
{
    Q_OBJECT

public:
    LiveRoomTab(QWidget *window, QStackedWidget *pages, TitleBar *titleBar);

    // Once the window has made its pages.
    void setPage(Page_LiveRoom *page) { m_page = page; }

    void open(const QString &url, LessonSwitchWidget::Next opening);
    // The student's way to close the live room (its × and Ctrl+W): an open
    // lesson or replay ends only when the student says so.
    void askToClose();
    void close();

    // The live room, with a view, is the page on show.
    bool isOnShow() const;
    // A live lesson (not a replay) is open, on show or not.
    bool lessonOpen() const;
    void updateTitle();

signals:
    // A view is on show in the live room, maybe a new one.
    void viewShown(QWebEngineView *view);
    void lessonOpenChanged(bool open);

private:
    void show(const QString &url, LessonSwitchWidget::Next opened);
    void askToSwitch(const QString &url, LessonSwitchWidget::Next opening);
    void leave();
    void noteLessonOpen();

    QWidget *m_window;
    QStackedWidget *m_pages;
    TitleBar *m_titleBar;
    Page_LiveRoom *m_page;
    // What the live room shows while it has a view.
    LessonSwitchWidget::Next m_kind;
    bool m_lessonWasOpen;
};
