#pragma once

#include <QPixmap>

// One image with four equal frames side by side, left to right: normal,
// hovered, pressed, disabled. A width that is not a multiple of four loses
// its rightmost columns.
struct SpriteSheet
{
    QPixmap normal;
    QPixmap hovered;
    QPixmap pressed;
    QPixmap disabled;

    static SpriteSheet cut(const QPixmap &sheet);
};
