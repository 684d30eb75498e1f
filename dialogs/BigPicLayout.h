// Where the "View As Image" viewer stands and how large it is: fitted to the
// picture and centred in the work area, or filling the work area when the
// picture is not smaller than it.
#pragma once

struct WorkArea {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

struct BigPicPlacement {
    int x = 0;  // the window's outer rectangle, screen coordinates
    int y = 0;
    int width = 0;
    int height = 0;
    int pictureWidth = 0;  // the picture control, from the client's corner
    int pictureHeight = 0;
};

// Sides below this are raised to it, also for a picture that did not load.
inline constexpr int kBigPicMinSide = 100;
// What the frame and the caption add to the picture's size.
inline constexpr int kBigPicFrameWidth = 8;
inline constexpr int kBigPicFrameHeight = 24;

BigPicPlacement PlaceBigPicture(int pictureWidth, int pictureHeight, const WorkArea& work);
