/*
 * Reads a progress dialog back from a grab of the screen, by its pixels alone where text and bars
 * are concerned. Text is recognised by drawing candidates on an off-screen canvas with the font,
 * colours and layout of the control, then comparing the pictures: percentages by fingerprint in a
 * table, log cells pixel for pixel. The reader finds the controls through the dialog's window, and
 * one read yields both bars and both percentages. The free functions at the end relate counts,
 * percentage texts and bar lengths to each other, so that a reading can be checked.
 */
#include "ScreenProgress.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>

#include "ProgressDialogIds.h"
#include "ProgressReading.h"
#include "RemoteControls.h"

namespace ui {

namespace {

using namespace progress;

// The panel behind the labels, and how the log draws a cell's text.
constexpr COLORREF kPanel = RGB(248, 248, 248);
constexpr UINT kCellFormat = DT_END_ELLIPSIS | DT_SINGLELINE | DT_VCENTER | DT_EXPANDTABS;
constexpr int kCellInset = 5;

RECT ClientOnScreen(HWND window) {
    RECT r{};
    ::GetClientRect(window, &r);
    ::MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// An FNV-style hash taken over whole pixels in order; the mask drops the top byte, which holds no
// colour. The picture's size is not hashed, so fingerprints are compared only within a table made
// for one width and height.
std::uint64_t Fingerprint(const std::vector<COLORREF>& pixels) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const COLORREF p : pixels) hash = (hash ^ (p & 0xFFFFFF)) * 1099511628211ull;
    return hash;
}

// Goes row by row from the top, right and bottom edges excluded. Canvas::Pixels yields the same
// order, without which neither fingerprints nor direct comparisons would match.
std::vector<COLORREF> ScreenPixels(const ScreenGrab& screen, const RECT& r) {
    std::vector<COLORREF> pixels;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) pixels.push_back(screen.At(x, y));
    return pixels;
}

// How a static of this style lays out its text, as the dialog's labels do.
UINT LabelFormat(LONG_PTR style) {
    // The flags have to reproduce the label's own layout: text shifted by a single pixel gives
    // another fingerprint and is not found.
    UINT format = DT_EXPANDTABS | DT_WORDBREAK;
    switch (style & SS_TYPEMASK) {
        case SS_CENTER: format |= DT_CENTER; break;
        case SS_RIGHT: format |= DT_RIGHT; break;
        default: format |= DT_LEFT; break;
    }
    if (style & SS_NOPREFIX) format |= DT_NOPREFIX;
    return format;
}

// The labels' font, as the dialog makes it.
HFONT LabelFont() {
    // Made once and kept for the life of the process, so callers must not delete it. The positive
    // height asks for a cell height of 15, not a character height.
    static const HFONT font = ::CreateFontA(15, 0, 0, 0, FW_LIGHT, 0, 0, 0, DEFAULT_CHARSET, OUT_CHARACTER_PRECIS,
                                            CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, "Arial");
    return font;
}

// The percentages a label may show, drawn once for each size and layout of
// label: what each looks like -> its text. The hundredths (the deep scan's)
// are drawn only once a label shows none of the tenths.
class PercentPictures {
public:
    std::optional<std::string> Find(int width, int height, UINT format, std::uint64_t shown) {
        // Held while drawing too, so that two threads cannot fill the same table at once.
        std::lock_guard lock(mutex_);
        Table& table = tables_[{width, height, format}];
        if (table.pictures.empty()) Draw(table, width, height, format, "%.1f%%", 1000);
        if (const auto found = table.pictures.find(shown); found != table.pictures.end()) return found->second;
        if (table.hundredths) return std::nullopt;
        // Set before drawing, so a picture that matches nothing costs the 10,001 extra drawings
        // once per table, and afterwards only a lookup.
        table.hundredths = true;
        Draw(table, width, height, format, "%.2f%%", 10000);
        if (const auto found = table.pictures.find(shown); found != table.pictures.end()) return found->second;
        return std::nullopt;
    }

private:
    struct Table {
        std::unordered_map<std::uint64_t, std::string> pictures;
        bool hundredths = false;
    };

    static void Draw(Table& table, int width, int height, UINT format, const char* pattern, int steps) {
        Canvas canvas(width, height);
        ::SelectObject(canvas.dc(), LabelFont());
        ::SetTextColor(canvas.dc(), ::GetSysColor(COLOR_WINDOWTEXT));
        ::SetBkMode(canvas.dc(), TRANSPARENT);
        HBRUSH panel = ::CreateSolidBrush(kPanel);
        const auto draw = [&](const std::string& text) {
            RECT area = canvas.area();
            ::FillRect(canvas.dc(), &area, panel);
            ::DrawTextA(canvas.dc(), text.c_str(), static_cast<int>(text.size()), &area, format);
            // The first text stored for a picture stays; drawing the same picture again changes
            // nothing.
            table.pictures.emplace(Fingerprint(canvas.Pixels()), text);
        };
        // Both ends are included: with 1000 steps, step 505 gives "50.5%" and step 1000 gives
        // "100.0%".
        for (int step = 0; step <= steps; ++step) {
            char text[32] = {};
            std::snprintf(text, sizeof text, pattern, step * 100.0 / steps);
            draw(text);
        }
        // The form PercentTextOf gives when the count has passed its total, which the patterns
        // above never produce.
        draw("100 %");
        ::DeleteObject(panel);
    }

    std::mutex mutex_;
    std::map<std::tuple<int, int, UINT>, Table> tables_;
};

PercentPictures& Percents() {
    static PercentPictures pictures;
    return pictures;
}

std::optional<std::string> ReadPercent(const ScreenGrab& screen, HWND label) {
    RECT size{};
    ::GetClientRect(label, &size);
    const UINT format = LabelFormat(::GetWindowLongPtrA(label, GWL_STYLE));
    const std::uint64_t shown = Fingerprint(ScreenPixels(screen, ClientOnScreen(label)));
    return Percents().Find(size.right, size.bottom, format, shown);
}

// A bar drawn inside a one-pixel frame, in blocks or whole, from the left.
ScreenBar ReadBar(const ScreenGrab& screen, HWND control) {
    RECT inside = ClientOnScreen(control);
    ::InflateRect(&inside, -1, -1);
    ScreenBar bar;
    bar.width = inside.right - inside.left;
    // The slack in pixels follows the bar's height: an inner height of 12 allows 14.
    bar.tolerance = inside.bottom - inside.top + 2;
    const COLORREF colour = ::GetSysColor(COLOR_HIGHLIGHT);
    const int y = (inside.top + inside.bottom) / 2;
    // Runs to the right end without stopping at gaps, so the last highlighted pixel counts even
    // when the bar is in blocks. With the left edge at 100 and the last such pixel at 149, 50 are
    // filled; with none, the field keeps its initial value.
    for (int x = inside.left; x < inside.right; ++x)
        if (screen.At(x, y) == colour) bar.filled = x - inside.left + 1;
    return bar;
}

INT_PTR CALLBACK NoHandling(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// The font the dialog's template gives its controls ("Arial", 9 points):
// taken from a dialog made here from a template that names the same.
HFONT TemplateFont() {
    // A dialog template must start on a DWORD boundary. The zeros also mean no controls and no
    // visible style, so the dialog never shows.
    alignas(DWORD) WORD words[64] = {};
    auto* dialog = reinterpret_cast<DLGTEMPLATE*>(words);
    dialog->style = DS_SETFONT | WS_POPUP;
    dialog->cx = 10;
    dialog->cy = 10;
    WORD* at = reinterpret_cast<WORD*>(reinterpret_cast<char*>(words) + sizeof(DLGTEMPLATE));
    *at++ = 0;  // no menu
    *at++ = 0;  // the dialog class
    *at++ = 0;  // no title
    *at++ = 9;  // points
    for (const wchar_t c : std::wstring(L"Arial")) *at++ = static_cast<WORD>(c);
    *at = 0;
    const HWND made = ::CreateDialogIndirectParamA(nullptr, dialog, nullptr, &NoHandling, 0);
    if (!made) return nullptr;
    LOGFONTA font{};
    // This font belongs to the dialog, so its description is copied out before the window is
    // destroyed and a new font is made from it, which the caller must delete.
    const auto given = reinterpret_cast<HFONT>(::SendMessageA(made, WM_GETFONT, 0, 0));
    const bool read = given && ::GetObjectA(given, sizeof font, &font) != 0;
    ::DestroyWindow(made);
    return read ? ::CreateFontIndirectA(&font) : nullptr;
}

}  // namespace

Canvas::Canvas(int width, int height) : width_(width), height_(height), dc_(::CreateCompatibleDC(nullptr)) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height puts the top row first in memory, the order in which the screen is read.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    // An empty size gets no bitmap, and Raw then returns no pixels.
    if (width > 0 && height > 0) bitmap_ = ::CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
    if (bitmap_) old_ = ::SelectObject(dc_, bitmap_);
}

Canvas::~Canvas() {
    // A bitmap cannot be deleted while it is selected into a device context, so the earlier one
    // goes back first.
    if (bitmap_) {
        ::SelectObject(dc_, old_);
        ::DeleteObject(bitmap_);
    }
    ::DeleteDC(dc_);
}

std::vector<std::uint32_t> Canvas::Raw() const {
    ::GdiFlush();
    // The flush above comes first because GDI may still hold drawing calls in a batch that have
    // not reached the bitmap's memory.
    if (!bits_) return {};
    const auto* p = static_cast<const std::uint32_t*>(bits_);
    return {p, p + static_cast<std::size_t>(width_) * height_};
}

std::vector<COLORREF> Canvas::Pixels() const {
    std::vector<COLORREF> pixels;
    // The bitmap keeps red in the third byte and COLORREF keeps it in the lowest: 0xFF0000 here
    // becomes 0x0000FF.
    for (const std::uint32_t p : Raw()) pixels.push_back(RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
    return pixels;
}

ScreenProgressReader::ScreenProgressReader(HANDLE process, HWND dialog)
    : process_(process), dialog_(dialog), listFont_(TemplateFont()) {}

ScreenProgressReader::~ScreenProgressReader() {
    if (listFont_) ::DeleteObject(listFont_);
}

std::optional<ScreenProgress> ScreenProgressReader::Read(const ScreenGrab& screen) const {
    // A dialog that is closing (its controls go first) shows nothing to read.
    for (const int id : {kTotalBar, kCurrentBar, kTotalPercent, kCurrentPercent}) {
        RECT r{};
        // A control that is gone gives a null handle, for which the call fails, so one test covers
        // missing and empty controls.
        if (!::GetClientRect(::GetDlgItem(dialog_, id), &r) || ::IsRectEmpty(&r)) return std::nullopt;
    }
    ScreenProgress shown;
    shown.totalBar = ReadBar(screen, ::GetDlgItem(dialog_, kTotalBar));
    shown.currentBar = ReadBar(screen, ::GetDlgItem(dialog_, kCurrentBar));
    shown.totalPercent = ReadPercent(screen, ::GetDlgItem(dialog_, kTotalPercent));
    shown.currentPercent = ReadPercent(screen, ::GetDlgItem(dialog_, kCurrentPercent));
    return shown;
}

RECT ScreenProgressReader::CellOnScreen(int row, int column) const {
    const HWND log = ::GetDlgItem(dialog_, kLog);
    // The log never scrolls: a cell's place is asked once.
    auto place = cells_.find({row, column});
    if (place == cells_.end())
        place = cells_.emplace(std::make_pair(row, column), RemoteList(process_, log).CellRect(row, column)).first;
    // The cached place is relative to the log and is mapped anew on each call, so it stays right
    // when the dialog moves.
    RECT cell = place->second;
    ::MapWindowPoints(log, nullptr, reinterpret_cast<POINT*>(&cell), 2);
    return cell;
}

bool ScreenProgressReader::ShowsLogText(const ScreenGrab& screen, int row, int column) const {
    const RECT cell = CellOnScreen(row, column);
    const COLORREF background = ::GetSysColor(COLOR_WINDOW);
    int drawn = 0;
    for (int y = cell.top; y < cell.bottom; ++y)
        for (int x = cell.left; x < cell.right; ++x) drawn += screen.At(x, y) != background ? 1 : 0;
    // Ten differing pixels are needed before the cell counts as holding text, so a few stray ones
    // do not.
    return drawn >= 10;
}

bool ScreenProgressReader::ShowsFinished(const ScreenGrab& screen, const std::string& finished) const {
    return ShowsLogValue(screen, kFinishedRow, finished);
}

// Draws the value as the log would and demands that the whole cell match exactly. Without a list
// font, or for an empty cell, the answer is false.
bool ScreenProgressReader::ShowsLogValue(const ScreenGrab& screen, int row, const std::string& value) const {
    const std::string& finished = value;
    const RECT cell = CellOnScreen(row, 1);
    const int width = cell.right - cell.left, height = cell.bottom - cell.top;
    if (!listFont_ || width <= 0 || height <= 0) return false;
    Canvas canvas(width, height);
    RECT area = canvas.area();
    ::SetBkColor(canvas.dc(), ::GetSysColor(COLOR_WINDOW));
    ::ExtTextOutA(canvas.dc(), 0, 0, ETO_OPAQUE, &area, nullptr, 0, nullptr);
    ::SelectObject(canvas.dc(), listFont_);
    ::SetTextColor(canvas.dc(), ::GetSysColor(COLOR_WINDOWTEXT));
    ::SetBkMode(canvas.dc(), OPAQUE);
    RECT text = area;
    text.left += kCellInset;
    ::DrawTextA(canvas.dc(), finished.c_str(), static_cast<int>(finished.size()), &text, kCellFormat);
    return canvas.Pixels() == ScreenPixels(screen, cell);
}

// Both ends of the rounding range are tried, cut to whole percents. "50.0%" stands for 49.95 to
// 50.05, so on a bar 200 wide either 98 or 100 pixels will do, give or take the tolerance.
bool BarShowsPercentText(const ScreenBar& bar, const std::string& percent) {
    const double shown = percent == "100 %" ? 100.0 : std::atof(percent.c_str());
    // Half the last place shown: the label rounds where the bar cuts.
    const double half = DecimalsOf(percent) == 2 ? 0.005 : 0.05;
    for (const double edge : {shown - half, shown + half}) {
        const double position = std::floor(std::min(100.0, std::max(0.0, edge)));
        if (std::abs(bar.filled - position * bar.width / 100.0) <= bar.tolerance) return true;
    }
    return false;
}

float PercentOf(std::int64_t done, std::int64_t total) {
    // Without a total there is nothing to divide by: any progress counts as complete, none as
    // zero.
    if (total <= 0) return done > 0 ? 100.0f : 0.0f;
    const float p = static_cast<float>(static_cast<double>(done) * 100.0 / static_cast<double>(total));
    return std::min(100.0f, std::max(0.0f, p));
}

std::string PercentTextOf(std::int64_t done, std::int64_t total, int decimals) {
    // Only a count beyond its total takes this form: 5 of 4 gives "100 %", while 4 of 4 gives
    // "100.0%".
    if (done > total) return "100 %";
    char text[32] = {};
    std::snprintf(text, sizeof text, decimals == 2 ? "%.2f%%" : "%.1f%%", static_cast<double>(PercentOf(done, total)));
    return text;
}

int DecimalsOf(const std::string& percent) {
    const std::size_t point = percent.find('.');
    // The 2 stands for the point and the percent sign: "33.33%" has 6 characters with the point at
    // 2, leaving 2 decimals. "100 %" has no point and gives 0.
    return point == std::string::npos ? 0 : static_cast<int>(percent.size() - point - 2);
}

}  // namespace ui
