#pragma once

#include <QObject>
#include <QPointer>

class QEvent;
class UpdateWidget;

// An update dialog that needs the student waits while a live lesson is
// open: it stays off the screen, and so without the modality that would
// take the lesson's keys and clicks, while the title bar says that it
// waits. It comes when the lesson ends or when the student asks for it. A
// forced update does not wait: the service decided that it cannot.
class UpdateHold : public QObject
{
    Q_OBJECT

public:
    explicit UpdateHold(QObject *parent);

    void watch(UpdateWidget *dialog);
    void setLessonOpen(bool open);
    bool isWaiting() const { return m_waiting; }
    // Shows the waiting dialog now.
    void release();

signals:
    void waitingChanged(bool waiting);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setWaiting(bool waiting);

    QPointer<UpdateWidget> m_dialog;
    bool m_lessonOpen;
    bool m_waiting;
    bool m_releasing;
    bool m_wasModal;
};
