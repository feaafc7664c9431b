/*
 * Cuts a four-frame image into separate pixmaps once, at construction, so that face() only indexes
 * an array.
 */
#include "spritesheet.h"

#include <QtMath>

SpriteSheet::SpriteSheet(const QPixmap &sheet)
{
    // A null sheet leaves four null pixmaps.
    if (sheet.isNull())
        return;
    const qreal ratio = sheet.devicePixelRatio();
    const int frameWidth = logicalSize(sheet).width() / 4;
    const int deviceFrameWidth = qFloor(frameWidth * ratio);
    for (int i = 0; i < 4; ++i) {
        // At ratio 1.25 a 100-pixel sheet is 80 logical wide: frames of 20, cut 25 pixels wide
        // from 0, 25, 50 and 75.
        m_frames[i] = sheet.copy(qFloor(i * frameWidth * ratio), 0, deviceFrameWidth, sheet.height());
        m_frames[i].setDevicePixelRatio(ratio);
    }
}

QSize SpriteSheet::logicalSize(const QPixmap &pixmap)
{
    const qreal ratio = pixmap.devicePixelRatio();
    return QSize(qFloor(pixmap.width() / ratio), qFloor(pixmap.height() / ratio));
}

const QPixmap &SpriteSheet::face(Face face) const
{
    return m_frames[static_cast<std::size_t>(face)];
}
