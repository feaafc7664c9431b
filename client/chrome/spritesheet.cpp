#include "spritesheet.h"

SpriteSheet::SpriteSheet(const QPixmap &sheet)
{
    if (sheet.isNull())
        return;
    const int frameWidth = sheet.width() / 4;
    for (int i = 0; i < 4; ++i)
        m_frames[i] = sheet.copy(i * frameWidth, 0, frameWidth, sheet.height());
}

const QPixmap &SpriteSheet::face(Face face) const
{
    return m_frames[static_cast<std::size_t>(face)];
}
