#pragma once

#include <QPixmap>

#include <array>

// The frames of a sheet, in their order from the left.
enum class Face { Normal, Hovered, Pressed, Disabled };

// One image with four equal frames side by side, left to right: normal,
// hovered, pressed, disabled. A width that is not a multiple of four loses
// its rightmost columns.
class SpriteSheet
{
public:
    SpriteSheet() = default;
    explicit SpriteSheet(const QPixmap &sheet);

    const QPixmap &face(Face face) const;

private:
    std::array<QPixmap, 4> m_frames;
};
