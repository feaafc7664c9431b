#pragma once

#include <QPixmap>

#include <array>

// The frames of a sheet, in their order from the left.
enum class Face { Normal, Hovered, Pressed, Disabled };

// One image with four equal frames side by side, left to right: normal,
// hovered, pressed, disabled. A width that is not a multiple of four loses
// its rightmost columns. Frames are cut in logical pixels and keep the
// sheet's device pixel ratio, so that a sheet drawn for scale 2 gives the
// same frames as its plain drawing, with twice the pixels.
class SpriteSheet
{
public:
    SpriteSheet() = default;
    explicit SpriteSheet(const QPixmap &sheet);

    const QPixmap &face(Face face) const;

    // The size a pixmap takes on screen, in logical pixels.
    static QSize logicalSize(const QPixmap &pixmap);

private:
    std::array<QPixmap, 4> m_frames;
};
