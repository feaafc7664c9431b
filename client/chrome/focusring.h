#pragma once

#include <QPainter>
#include <QPen>
#include <QRect>

// The focus the style sheets cannot show: a white ring `inset` pixels inside
// the control's rectangle, shared by the prompt buttons and the title bar.
inline void drawFocusRing(QPainter &painter, const QRect &rect, int inset)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect).adjusted(inset, inset, -inset, -inset), 2, 2);
    painter.restore();
}
