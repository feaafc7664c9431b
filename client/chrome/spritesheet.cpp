#include "spritesheet.h"

SpriteSheet SpriteSheet::cut(const QPixmap &sheet)
{
    SpriteSheet frames;
    if (sheet.isNull())
        return frames;
    const int frameWidth = sheet.width() / 4;
    const int height = sheet.height();
    frames.normal = sheet.copy(0, 0, frameWidth, height);
    frames.hovered = sheet.copy(frameWidth, 0, frameWidth, height);
    frames.pressed = sheet.copy(2 * frameWidth, 0, frameWidth, height);
    frames.disabled = sheet.copy(3 * frameWidth, 0, frameWidth, height);
    return frames;
}
