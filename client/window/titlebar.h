#pragma once

#include <QObject>

class QEvent;
class QPushButton;
class MToolButton;

namespace Ui {
class MainWindow;
}

// The window's own title bar, on the form's "titleBar": the logo, the two
// page tabs with the live room's close button, and the window buttons. It
// only tells what the student did; the window decides what follows.
class TitleBar : public QObject
{
    Q_OBJECT

public:
    TitleBar(Ui::MainWindow *ui, QObject *parent);

    MToolButton *studyTab() const { return m_studyTab; }
    MToolButton *liveTab() const { return m_liveTab; }

    // The live room's tab says what it holds: a live lesson or a replay.
    void showLiveTab(bool replay);
    // With the tab goes its close button.
    void hideLiveTab();
    // The tab of the page on show looks selected (0: study centre, 1: live room).
    void setCurrentPage(int index);
    // The maximise button's face and name follow the window's state.
    void setMaximised(bool maximised);
    // An update offer waits for the student (while a lesson is open).
    void setUpdateWaiting(bool waiting);

signals:
    void studyTabClicked();
    void liveTabClicked();
    void closeTabClicked();
    void menuClicked();
    void minimiseClicked();
    // The maximise button, or a double click on the bar or the live tab.
    void maximiseClicked();
    void closeClicked();
    // A right-click on the logo.
    void aboutRequested();
    // The student asks for the update that waits.
    void updateNoticeClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    MToolButton *closeTabButton() const;
    void updateTabFaces();

    Ui::MainWindow *ui;
    MToolButton *m_studyTab;
    MToolButton *m_liveTab;
    QPushButton *m_updateNotice;
    int m_currentPage;
    bool m_liveIsReplay;
};
