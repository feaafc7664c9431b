/*
 * Sends hand-made mouse events to widgets and counts events on objects that have the counter
 * installed as their event filter.
 */
#include "mouse.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

void sendMouse(QWidget *widget, QEvent::Type type, const QPoint &local, Qt::MouseButton button,
               Qt::MouseButtons buttons)
{
    QMouseEvent event(type, local, widget->mapToGlobal(local), button, buttons, Qt::NoModifier);
    // Delivered before the call returns, so the event can live on the stack.
    QApplication::sendEvent(widget, &event);
}

EventCounter::EventCounter(QEvent::Type type)
    : m_type(type)
{
}

bool EventCounter::eventFilter(QObject *watched, QEvent *event)
{
    Q_UNUSED(watched)
    if (event->type() == m_type)
        ++m_count;
    return false;
}

int EventCounter::count() const
{
    return m_count;
}
