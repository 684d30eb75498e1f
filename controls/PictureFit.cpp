#include "controls/PictureFit.h"

std::optional<PictureRect> FitPicture(int pictureWidth, int pictureHeight, int areaWidth, int areaHeight) {
    if (pictureWidth <= 0 || pictureHeight <= 0 || areaWidth <= 0 || areaHeight <= 0) return std::nullopt;
    const float w = static_cast<float>(pictureWidth);
    const float h = static_cast<float>(pictureHeight);
    const float scaleX = static_cast<float>(areaWidth) / w;
    const float scaleY = static_cast<float>(areaHeight) / h;
    PictureRect rect;
    float scale = scaleX;
    if (scaleY < scaleX) {
        scale = scaleY;
        rect.x = static_cast<int>((static_cast<float>(areaWidth) - w * scale) / 2);
    } else {
        rect.y = static_cast<int>((static_cast<float>(areaHeight) - h * scale) / 2);
    }
    rect.width = static_cast<int>(w * scale);
    rect.height = static_cast<int>(h * scale);
    return rect;
}
