#include "clicklabel.h"

#include <QMetaType>
#include <QMouseEvent>

ClickLabel::ClickLabel(QWidget *parent)
    : QLabel(parent)
{
    // A connection by signature, or a queued one, needs the pointer type known by name.
    static const int registered = qRegisterMetaType<ClickLabel *>("ClickLabel*");
    Q_UNUSED(registered)
}

void ClickLabel::mouseReleaseEvent(QMouseEvent *event)
{
    Q_UNUSED(event)
    // Any button counts; the label is the dialogs' button.
    emit clickLabel(this);
}
