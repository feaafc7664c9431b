/*
 * Ties a label's visibility to a ServiceLink's state: the constructor takes the state as it
 * stands, and downChanged then shows or hides the label.
 */
#include "linknotice.h"

#include <QDebug>

#include "servicelink.h"
#include "windowlog.h"

LinkNotice::LinkNotice(ServiceLink *link, QWidget *parent)
    : QLabel(parent)
{
    setObjectName(QStringLiteral("linkNotice"));
    setText(QStringLiteral("网络连接已断开，正在尝试重新连接…"));
    setAlignment(Qt::AlignCenter);
    setFixedHeight(26);
    setStyleSheet(QStringLiteral("QLabel#linkNotice { background-color: #FFF3E0; color: #8A4B00;"
                                 " border-bottom: 1px solid #F5C98B; font: 13px \"Microsoft YaHei\"; }"));
    // Read out when it appears, as a status.
    setAccessibleName(text());
    // Read once here: an outage that began before the connect below would otherwise stay unshown
    // until the next signal.
    setVisible(link->isDown());
    connect(link, &ServiceLink::downChanged, this, &LinkNotice::onDownChanged);
}

void LinkNotice::onDownChanged(bool down)
{
    qCDebug(lcWindow) << (down ? "link notice shown" : "link notice hidden");
    setVisible(down);
}
