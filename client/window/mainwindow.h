#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <QString>

#include "lessonswitchwidget.h"

class QEvent;
class QCloseEvent;
class QMoveEvent;
class QPaintEvent;
class QResizeEvent;
class QScreen;
class QShowEvent;
class QTimer;
class QWebEngineView;
class MToolButton;
class Page_LiveRoom;
class Page_StudyCenter;
class FullScreenMode;
class UpdateWidget;
class WindowFrameHelper;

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
    MToolButton *studyTabButton() const { return m_studyTabBtn; }
    MToolButton *liveTabButton() const { return m_liveTabBtn; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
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
    MToolButton *closeLiveRoomButton() const;
    void enterLiveRoom(const QString &url, LessonSwitchWidget::Next opening);
    void showLiveRoom(const QString &url, LessonSwitchWidget::Next opened);
    // The student's way to close the live room (its × and Ctrl+W): an open
    // lesson or replay ends only when the student says so.
    void askToCloseLesson();
    // The window's title names the lesson or replay on show.
    void updateTitle();
    void leaveLiveRoom();
    void askToSwitchLesson(const QString &url, LessonSwitchWidget::Next opening);
    QWebEngineView *currentView() const;
    void focusCurrentPage();
    void watchRenderWidgets(QWebEngineView *view);
    void onRenderWidgetShown();
    bool keysElsewhereByChoice(const QWebEngineView *view) const;
    void reloadCurrentPage();
    void addShortcuts();
    bool confirmQuit();
    void showAbout();
    void placeOnScreen();
    void fitToScreen(QScreen *screen);
    void setMaximisedChrome(bool maximised);
    void rememberNormalGeometry();
    void saveWindowState();

    Ui::MainWindow *ui;
    Page_StudyCenter *m_studyCenterPage;
    Page_LiveRoom *m_liveRoomPage;
    MToolButton *m_studyTabBtn;
    MToolButton *m_liveTabBtn;
    QPointer<UpdateWidget> m_updateWidget;
    WindowFrameHelper *m_framelessHelper;
    FullScreenMode *m_fullScreen;
    QTimer *m_stateSaveTimer;
    QRect m_normalGeometry;
    bool m_screenWatched;
    // What the live room shows while it has a view.
    LessonSwitchWidget::Next m_liveKind;
};

// The one main window while it exists: set by its constructor, cleared by its
// destructor. Nothing in the client reads it (the command channel hands its
// readers over by a signal); it stays for code that names it.
extern MainWindow *mainWindowInstance;
