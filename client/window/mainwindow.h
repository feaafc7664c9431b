#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QString>

class QEvent;
class QCloseEvent;
class QMoveEvent;
class QPaintEvent;
class QResizeEvent;
class QShowEvent;
class QWebEngineView;
class MToolButton;
class Page_LiveRoom;
class Page_StudyCenter;
class FullScreenMode;
class LiveRoomTab;
class PageFocus;
class TitleBar;
class UpdateHold;
class UpdateSchedule;
class UpdateWidget;
class WindowFrameHelper;
class WindowState;

namespace Ui {
class MainWindow;
}

// The client's only top-level window: its own title bar with two page tabs,
// and below it the study-centre and live-room pages.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    Page_StudyCenter *studyCenterPage() const { return m_studyCenterPage; }
    Page_LiveRoom *liveRoomPage() const { return m_liveRoomPage; }
    MToolButton *studyTabButton() const;
    MToolButton *liveTabButton() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

protected slots:
    void changeEvent(QEvent *event) override;

public slots:
    void delayInit();
    void onCommand(QString message);
    void onStudyBtnClicked();
    void onLiveBtnClicked();
    void onMenuBtnClicked();
    void onMinBtnClicked();
    void onMaxBtnClicked();
    void onCloseBtnClicked();
    void onEnterPage_Live(QString url);
    void onEnterPage_Vod(QString url);
    void onCloseTabClicked();
    void onDestructUpdaterWidget();

private:
    QWebEngineView *currentView() const;
    void watchRenderWidgets(QWebEngineView *view);
    void reloadCurrentPage();
    void addShortcuts();
    bool confirmQuit();
    void showAbout();
    void checkForUpdate();

    Ui::MainWindow *ui;
    Page_StudyCenter *m_studyCenterPage;
    Page_LiveRoom *m_liveRoomPage;
    TitleBar *m_titleBar;
    QPointer<UpdateWidget> m_updateWidget;
    WindowFrameHelper *m_framelessHelper;
    FullScreenMode *m_fullScreen;
    WindowState *m_windowState;
    PageFocus *m_pageFocus;
    LiveRoomTab *m_liveRoomTab;
    UpdateSchedule *m_updateSchedule;
    UpdateHold *m_updateHold;
};

// The one main window while it exists: set by its constructor, cleared by its
// destructor. Nothing in the client reads it (the command channel hands its
// readers over by a signal); it stays for code that names it.
extern MainWindow *mainWindowInstance;
