#pragma once

#include <QEvent>
#include <QPoint>
#include <Qt>

class QWidget;

// Delivers one mouse event straight to the widget, at a point in its own
// coordinates, without going through the window system.
void sendMouse(QWidget *widget, QEvent::Type type, const QPoint &local, Qt::MouseButton button,
               Qt::MouseButtons buttons);
