// What the screen shows of the "Operation Progress" dialog's numbers, read
// from the pixels of one frame: how far each bar is filled, which percentage
// each label shows, and whether the "Finished" count shows a given text. A
// percentage or a count is recognised by drawing the candidate text the way
// the dialog draws it (the same font, colours and place) and comparing every
// pixel.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ui {

class ScreenGrab;

// A picture drawn in memory: a 32-bit bitmap, top row first, in a device
// context of its own.
class Canvas {
public:
    Canvas(int width, int height);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    HDC dc() const { return dc_; }
    RECT area() const { return {0, 0, width_, height_}; }
    // The pixels as the bitmap holds them (blue in the lowest byte), and as
    // colours; none when the bitmap could not be made.
    std::vector<std::uint32_t> Raw() const;
    std::vector<COLORREF> Pixels() const;

private:
    int width_, height_;
    HDC dc_;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
    void* bits_ = nullptr;
};

struct ScreenBar {
    int filled = 0;     // pixels of the bar's colour from its left end
    int width = 0;      // the inside of the bar
    int tolerance = 0;  // a block of a bar drawn in blocks, and a pixel
};

// The parts of one dialog as the screen shows them.
struct ScreenProgress {
    ScreenBar totalBar, currentBar;
    std::optional<std::string> totalPercent, currentPercent;  // none: no percentage shows whole
};

class ScreenProgressReader {
public:
    // The dialog of `process` (the program, or this process).
    ScreenProgressReader(HANDLE process, HWND dialog);
    ScreenProgressReader(const ScreenProgressReader&) = delete;
    ScreenProgressReader& operator=(const ScreenProgressReader&) = delete;
    ~ScreenProgressReader();

    HWND dialog() const { return dialog_; }
    // Nothing while the dialog's controls are not all there.
    std::optional<ScreenProgress> Read(const ScreenGrab& screen) const;
    // Whether the screen shows the "Finished" count as `finished`.
    bool ShowsFinished(const ScreenGrab& screen, const std::string& finished) const;
    // Whether the screen shows a value row of the log (its second column,
    // not bold) as `value`.
    bool ShowsLogValue(const ScreenGrab& screen, int row, const std::string& value) const;
    // Whether the screen shows some text in a cell of the log: not the bare
    // background of a list drawn without its rows.
    bool ShowsLogText(const ScreenGrab& screen, int row, int column) const;

private:
    HANDLE process_;
    HWND dialog_;
    HFONT listFont_ = nullptr;
    // The places of the log's value cells asked so far, in the log's client
    // coordinates.
    mutable std::map<std::pair<int, int>, RECT> cells_;
    // A cell's place on the screen (asked of the log once).
    RECT CellOnScreen(int row, int column) const;
};

// Whether a bar shows the percentage a label shows ("42.5%", "42.50%", "100 %"):
// the dialog sets the bar to the percentage cut to a whole.
bool BarShowsPercentText(const ScreenBar& bar, const std::string& percent);

// A count's percentage of a total as the dialog computes it, held to 0..100.
float PercentOf(std::int64_t done, std::int64_t total);
// The percentage the dialog shows for a count of a total, to `decimals`
// places ("100 %" past the total).
std::string PercentTextOf(std::int64_t done, std::int64_t total, int decimals);
// The places after the point of a shown percentage.
int DecimalsOf(const std::string& percent);

}  // namespace ui
