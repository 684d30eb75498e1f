// Pictures for the viewer tests, and what a window shows on the screen.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

// A 24-bit BMP file whose pixel (x, y), counted from the top, is `colour(x, y)`.
bool WriteBmp(const std::string& path, int width, int height, const std::function<COLORREF(int, int)>& colour);

// A fresh folder of the test program's own, removed with the object.
class TempFolder {
public:
    explicit TempFolder(const std::string& tag);
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder();
    std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

private:
    std::string path_;
};

struct ScreenPixels {
    int width = 0;
    int height = 0;
    std::vector<COLORREF> colours;  // top-down rows
    COLORREF At(int x, int y) const { return colours.at(static_cast<size_t>(y * width + x)); }
};

// The client area of `window` as the screen shows it (the part on the
// screen), after its pending paints.
ScreenPixels CaptureClient(HWND window);

// Colours within `tolerance` per channel.
bool Near(COLORREF a, COLORREF b, int tolerance = 8);
