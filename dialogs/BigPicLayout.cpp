#include "dialogs/BigPicLayout.h"

#include <algorithm>

BigPicPlacement PlaceBigPicture(int pictureWidth, int pictureHeight, const WorkArea& work) {
    const int w = std::max(pictureWidth, kBigPicMinSide);
    const int h = std::max(pictureHeight, kBigPicMinSide);
    if (w < work.width && h < work.height) {
        // Centred in the work area, wherever its corner lies (a task bar at
        // the top or on the left moves it).
        return {work.left + work.width / 2 - w / 2,
                work.top + work.height / 2 - h / 2,
                w + kBigPicFrameWidth,
                h + kBigPicFrameHeight,
                w,
                h};
    }
    return {work.left, work.top, work.width, work.height, work.width, work.height};
}
