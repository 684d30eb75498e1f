// Where the preview box draws a picture: scaled to touch the sides of its
// area, proportions kept, centred along the other side.
#pragma once

#include <optional>

struct PictureRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The rectangle, relative to the area's top-left corner; nothing to draw
// when the picture or the area has no width or height.
std::optional<PictureRect> FitPicture(int pictureWidth, int pictureHeight, int areaWidth, int areaHeight);
