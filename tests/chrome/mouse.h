#pragma once

#include <QEvent>
#include <QObject>
#include <QPoint>
#include <Qt>

class QWidget;

// Delivers one mouse event straight to the widget, at a point in its own
// coordinates, without going through the window system.
void sendMouse(QWidget *widget, QEvent::Type type, const QPoint &local, Qt::MouseButton button,
               Qt::MouseButtons buttons);

// Counts the events of one type that reach the objects it watches, and lets
// every event through.
class EventCounter : public QObject
{
public:
    explicit EventCounter(QEvent::Type type);

    bool eventFilter(QObject *watched, QEvent *event) override;
    int count() const;

private:
    QEvent::Type m_type;
    int m_count = 0;
};
