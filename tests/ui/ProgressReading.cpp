#include "ProgressReading.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <utility>

#include "ProgramDriver.h"
#include "ProgressDialogIds.h"
#include "RemoteControls.h"
#include "ScreenProgress.h"

namespace ui {

namespace {

using namespace progress;

// The dialog's footer: its height and its colour.
constexpr int kFooterHeight = 50;
constexpr COLORREF kFooter = RGB(220, 220, 220);
constexpr DWORD kFramePeriodMs = 50;
// How often a frame's dialog is read for one moment's texts.
constexpr int kReadingAttempts = 8;
// Half the last place of a percentage shown to a tenth.
constexpr double kLabelRounding = 0.05;
constexpr std::size_t kFaultsKept = 5;
// The Finished counts kept as what the screen may show, and the frames of
// the dialog of which one at least shows one of them.
constexpr std::size_t kCountsKept = 4;
constexpr int kFramesShowingACount = 5;

int BarPosition(HWND dialog, int id) { return static_cast<int>(::SendDlgItemMessageA(dialog, id, PBM_GETPOS, 0, 0)); }

std::string LabelText(HWND dialog, int id) {
    char text[64] = {};
    ::SendDlgItemMessageA(dialog, id, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    return text;
}

// "n   /   total" into its two numbers.
bool ParseFinished(const std::string& text, std::int64_t& done, std::int64_t& total) {
    long long n = 0, t = 0;
    if (std::sscanf(text.c_str(), "%lld / %lld", &n, &t) != 2) return false;
    done = n;
    total = t;
    return true;
}

// The parts of the dialog that make it whole, bottom to top.
struct DialogPart {
    int id;
    const char* name;
};
constexpr DialogPart kDialogParts[] = {
    {kPicture, "the picture"},
    {kLog, "the log"},
    {kCurrentLabel, "\"Current progress\""},
    {kCurrentPercent, "the current percentage"},
    {kTotalLabel, "\"Total progress\""},
    {kTotalPercent, "the total percentage"},
    {kCurrentBar, "the current bar"},
    {kTotalBar, "the total bar"},
    {IDCANCEL, "Cancel"},
};

RECT ScreenRectOf(HWND control) {
    RECT r{};
    ::GetWindowRect(control, &r);
    return r;
}

// Whether the screen shows a control painted: something drawn on it (text,
// a frame, a picture), not one colour over all of it, and not the black of
// a window whose pixels nothing has drawn yet. Robust to the faces the
// system gives the controls and to a pixel's offset.
bool ShowsPainted(const ScreenGrab& screen, const RECT& r) {
    std::map<COLORREF, int> colours;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) ++colours[screen.At(x, y)];
    const int area = (r.right - r.left) * (r.bottom - r.top);
    int most = 0;
    for (const auto& [colour, count] : colours) most = std::max(most, count);
    const int black = colours.count(RGB(0, 0, 0)) ? colours[RGB(0, 0, 0)] : 0;
    return area - most >= 10 && black * 2 < area && colours.count(CLR_INVALID) == 0;
}

// Whether the screen shows the dialog at all: its footer, left of Cancel, in
// the footer's own colour (what was on the screen before is never that).
bool FooterShown(HWND dialog, const ScreenGrab& screen) {
    RECT client{};
    ::GetClientRect(dialog, &client);
    ::MapWindowPoints(dialog, nullptr, reinterpret_cast<POINT*>(&client), 2);
    const RECT cancel = ScreenRectOf(::GetDlgItem(dialog, IDCANCEL));
    const RECT band{client.left + 5, client.bottom - kFooterHeight + 5, cancel.left - 5, client.bottom - 5};
    if (band.right <= band.left || band.bottom <= band.top) return false;
    int footer = 0;
    for (int y = band.top; y < band.bottom; ++y)
        for (int x = band.left; x < band.right; ++x)
            if (screen.At(x, y) == kFooter) ++footer;
    return footer * 10 >= (band.right - band.left) * (band.bottom - band.top) * 9;
}

HCURSOR CursorShown() { return ::GetCursor(); }

// The cursor the program shows once it has answered the pointer's move to
// where it stands: the same three times in a row.
HCURSOR SteadyCursor() {
    HCURSOR seen = nullptr;
    int steady = 0;
    WaitUntil(
        [&] {
            const HCURSOR now = CursorShown();
            steady = now && now == seen ? steady + 1 : 0;
            seen = now;
            return steady >= 3;
        },
        5000);
    return seen;
}

// The cursor the program shows while nothing runs: the one it sets over a
// box's caption once the pointer stands there.
HCURSOR IdleCursorOver(HWND box) {
    RECT r{};
    ::GetWindowRect(box, &r);
    ::SetCursorPos((r.left + r.right) / 2, r.top + ::GetSystemMetrics(SM_CYCAPTION) / 2 + 2);
    return SteadyCursor();
}

// The pointer rests, while the work runs, on the main window (the owner of
// `box`) near its bottom left corner, where no dialog of the work stands:
// what the program shows there when the work is done is not mended by a
// window that goes from under the pointer.
void RestPointerBeside(HWND box) {
    const HWND owner = ::GetWindow(box, GW_OWNER);
    if (!owner) return;
    RECT r{};
    ::GetWindowRect(owner, &r);
    ::SetCursorPos(r.left + 40, r.bottom - 12);
    SteadyCursor();
}

// The cursor the program shows where the pointer stands (`shown`), and the
// one a move of the pointer gives there (off by a pixel and back): the
// user's. Read with the program's input shared.
::testing::AssertionResult CursorIsTheUsersHere(HCURSOR shown) {
    // A program the pointer has not yet met has set no cursor at all.
    if (!shown) return ::testing::AssertionSuccess();
    POINT at{};
    ::GetCursorPos(&at);
    ::SetCursorPos(at.x + 1, at.y);
    ::SetCursorPos(at.x, at.y);
    const HCURSOR user = SteadyCursor();
    if (shown == user) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the program shows cursor " << shown
                                         << " where a move of the pointer gives " << user << " (at " << at.x << ", "
                                         << at.y << ")";
}

// "42.5%", "100 %": the number.
double ShownPercent(const std::string& text) { return std::atof(text.c_str()); }

// What one frame's dialog says, read by messages: the operation's name and
// device, the count, the bars and their percentages.
struct FrameReading {
    std::string title, device, finished, remaining, totalPercent, currentPercent;
    int totalBar = 0, currentBar = 0;
};

// The count read before and after the rest: when it did not change, no tick
// of the dialog came in between, and the reading is of one moment.
bool ReadFrame(HANDLE process, HWND dialog, FrameReading& r) {
    // The rows no tick changes are read outside the moment: the shorter it
    // is, the likelier no tick falls in it, however fast the count moves.
    r.title = ProgressLogCell(process, dialog, kTitleRow, 0);
    r.device = ProgressLogCell(process, dialog, kDeviceRow, 1);
    const std::string before = ProgressLogCell(process, dialog, kFinishedRow, 1);
    r.remaining = ProgressLogCell(process, dialog, kRemainingRow, 1);
    // The total bar before the current one: a tick of the dialog between two
    // readings moves the later one on, never the earlier back.
    r.totalBar = BarPosition(dialog, kTotalBar);
    r.totalPercent = LabelText(dialog, kTotalPercent);
    r.currentBar = BarPosition(dialog, kCurrentBar);
    r.currentPercent = LabelText(dialog, kCurrentPercent);
    r.finished = ProgressLogCell(process, dialog, kFinishedRow, 1);
    return r.finished == before;
}

// The total line as the dialog draws it from the count `done` of `total`:
// its bar the percentage cut to a whole, its label the percentage to a tenth
// (to a hundredth for the deep scan), or "100 %" past the total.
bool TotalLineShowsCount(const FrameReading& r, std::int64_t done, std::int64_t total) {
    return r.totalBar == static_cast<int>(PercentOf(done, total)) &&
           r.totalPercent == PercentTextOf(done, total, DecimalsOf(r.totalPercent));
}

// A bar and its percentage label agree: the bar is the percentage cut to a
// whole, the label the same percentage rounded to its last place.
bool BarShowsPercent(int bar, const std::string& label) {
    const double shown = ShownPercent(label);
    return bar <= shown + kLabelRounding && bar > shown - 1.0 - kLabelRounding;
}

}  // namespace

ScreenGrab::ScreenGrab(const RECT& area) : area_(area), width_(area.right - area.left) {
    const int height = area.bottom - area.top;
    if (width_ <= 0 || height <= 0) return;
    const Canvas canvas(width_, height);
    HDC screen = ::GetDC(nullptr);
    if (::BitBlt(canvas.dc(), 0, 0, width_, height, screen, area.left, area.top, SRCCOPY)) pixels_ = canvas.Raw();
    ::ReleaseDC(nullptr, screen);
}

COLORREF ScreenGrab::At(int x, int y) const {
    if (pixels_.empty() || x < area_.left || x >= area_.right || y < area_.top || y >= area_.bottom) return CLR_INVALID;
    const std::uint32_t p = pixels_[static_cast<std::size_t>(y - area_.top) * width_ + (x - area_.left)];
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

bool ScreenGrab::Save(const std::string& path) const {
    if (pixels_.empty()) return false;
    const int height = static_cast<int>(pixels_.size() / width_);
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = width_;
    header.biHeight = -height;
    header.biPlanes = 1;
    header.biBitCount = 32;
    const DWORD bytes = static_cast<DWORD>(pixels_.size() * sizeof(std::uint32_t));
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof header;
    file.bfSize = file.bfOffBits + bytes;
    // The screen leaves the fourth byte 0: written opaque.
    std::vector<std::uint32_t> opaque(pixels_);
    for (std::uint32_t& p : opaque) p |= 0xFF000000u;
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    const bool written = std::fwrite(&file, sizeof file, 1, out) == 1 &&
                         std::fwrite(&header, sizeof header, 1, out) == 1 &&
                         std::fwrite(opaque.data(), bytes, 1, out) == 1;
    return std::fclose(out) == 0 && written;
}

std::vector<std::string> UnpaintedParts(HWND dialog, const ScreenGrab& screen) {
    std::vector<std::string> missing;
    if (!FooterShown(dialog, screen)) {
        for (const DialogPart& part : kDialogParts) missing.push_back(part.name);
        return missing;
    }
    for (const DialogPart& part : kDialogParts) {
        // A control repaints whenever its value changes; what counts is that
        // the screen shows it painted.
        const HWND control = ::GetDlgItem(dialog, part.id);
        if (!control || !::IsWindowVisible(control) || !ShowsPainted(screen, ScreenRectOf(control)))
            missing.push_back(part.name);
    }
    return missing;
}

ProgressFrames::ProgressFrames(HANDLE process, HWND answered, std::function<bool()> ended, Rules rules)
    : process_(process),
      programId_(::GetProcessId(process)),
      answered_(answered),
      ended_(std::move(ended)),
      rules_(rules) {
    if (!answered) rules_.busyBetween = false;
    std::promise<void> ready;
    std::future<void> started = ready.get_future();
    grabber_ = std::thread([this, &ready] { Watch(ready); });
    started.wait();
}

void ProgressFrames::Watch(std::promise<void>& ready) {
    // The cursor is a window thread's own: the program's is read here by
    // sharing its window thread's input.
    const DWORD programThread = answered_ ? ::GetWindowThreadProcessId(answered_, nullptr) : 0;
    const bool attached = programThread && ::AttachThreadInput(::GetCurrentThreadId(), programThread, TRUE);
    if (attached) {
        idleCursor_ = IdleCursorOver(answered_);
        RestPointerBeside(answered_);
    }
    ready.set_value();
    // Once the results show, the work is over: the cursor is the user's in
    // that first frame, without a move of the pointer.
    if (Grab() && attached) {
        if (const auto user = CursorIsTheUsersHere(CursorShown()); !user)
            Fault("the results show: " + std::string(user.message()));
    }
    if (attached) ::AttachThreadInput(::GetCurrentThreadId(), programThread, FALSE);
}

ProgressFrames::~ProgressFrames() { Stop(); }

::testing::AssertionResult ProgressFrames::Stop() {
    stop_ = true;
    if (grabber_.joinable()) grabber_.join();
    if (answered_ && !idleCursor_) return ::testing::AssertionFailure() << "the program showed no cursor over the box";
    // A reading of the screen's count that never succeeds checks nothing.
    if (rules_.readCounts && dialogFrames_ >= kFramesShowingACount && countsSeenOnScreen_ == 0)
        Fault("in " + std::to_string(dialogFrames_.load()) +
              " frames the screen never showed a Finished count the dialog was read to hold");
    if (faults_.empty())
        return ::testing::AssertionSuccess() << frames_ << " frames, " << dialogFrames_ << " with the dialog";
    auto failure = ::testing::AssertionFailure();
    failure << faults_.size() << " faults in " << frames_ << " frames (" << dialogFrames_ << " with the dialog, "
            << busyFrames_ << " with the busy cursor):";
    for (std::size_t i = 0; i < faults_.size() && i < kFaultsKept; ++i) failure << "\n  " << faults_[i];
    return failure;
}

bool ProgressFrames::Grab() {
    for (;;) {
        // Looked for before a stop: the one who stops has seen the results.
        if (ended_ && !(answered_ && ::IsWindowVisible(answered_)) && ended_()) return true;
        if (stop_.load()) return false;
        CheckFrame();
        ::Sleep(kFramePeriodMs);
    }
}

void ProgressFrames::CheckFrame() {
    // Until the program takes the answer its box stands: nothing has begun.
    if (answered_ && ::IsWindow(answered_) && ::IsWindowVisible(answered_)) return;
    ++frames_;
    HWND dialog = ::FindWindowA(nullptr, "Operation Progress");
    DWORD owner = 0;
    if (dialog) ::GetWindowThreadProcessId(dialog, &owner);
    const HCURSOR cursor = CursorShown();
    const bool busy = cursor != idleCursor_ && cursor != nullptr;
    if (busy) ++busyFrames_;
    // The cursor is read before the screen: a dialog the screen does not show
    // yet had not taken the pointer then either.
    if (dialog && owner == programId_ && ::IsWindowVisible(dialog)) return CheckDialog(dialog, busy);
    // The results may have come between the check before this frame and
    // its cursor: the cursor is the user's again then, and the work is over.
    if (rules_.busyBetween && !busy && !(ended_ && ended_()))
        Fault("frame " + std::to_string(frames_) + ": no dialog and no busy cursor");
}

void ProgressFrames::CheckDialog(HWND dialog, bool busy) {
    RECT frame{};
    ::GetWindowRect(dialog, &frame);
    // The count just before the frame, which the screen may show.
    if (rules_.readCounts) NoteCount(ProgressLogCell(process_, dialog, kFinishedRow, 1));
    const ScreenGrab screen(frame);
    const std::vector<std::string> missing = UnpaintedParts(dialog, screen);
    FrameReading reading;
    bool oneMoment = false;
    for (int attempt = 0; rules_.readCounts && !oneMoment && attempt < kReadingAttempts; ++attempt)
        oneMoment = ReadFrame(process_, dialog, reading);
    if (oneMoment) NoteCount(reading.finished);
    const std::string& finished = reading.finished;
    const std::string& totalPercent = reading.totalPercent;
    const std::string& currentPercent = reading.currentPercent;
    const int totalBar = reading.totalBar, currentBar = reading.currentBar;
    // A dialog that closed meanwhile (its controls go first) tells nothing.
    if (!::IsWindow(dialog) || !::IsWindowVisible(dialog) || !::GetDlgItem(dialog, IDCANCEL)) return;
    const std::string at = "frame " + std::to_string(frames_) + ": ";
    const bool absent = missing.size() == std::size(kDialogParts);
    if (!missing.empty() && !absent) {
        std::string parts;
        for (const std::string& part : missing) parts += (parts.empty() ? "" : ", ") + part;
        Fault(at + "the dialog shows without " + parts + SaveFault(screen));
    }
    if (absent && rules_.busyBetween && !busy) Fault(at + "the dialog not yet shown, no busy cursor");
    if (!absent) ++dialogFrames_;
    if (missing.empty()) CheckScreen(dialog, screen, at);
    std::int64_t done = 0, total = 0;
    const bool counted = ParseFinished(finished, done, total);
    if (counted && done > total) Fault(at + "Finished " + finished);
    if (!absent && rules_.readCounts) {
        if (reading.title.empty() || reading.title == "Unknown Operation")
            Fault(at + "no operation named: \"" + reading.title + "\"");
        if (reading.device.empty()) Fault(at + "no device");
        if (!oneMoment) Fault(at + "no reading of one moment in " + std::to_string(kReadingAttempts) + " tries");
        else if (!counted) Fault(at + "no count: \"" + finished + "\"");
        else if (!TotalLineShowsCount(reading, done, total))
            Fault(at + "Finished " + finished + " beside " + totalPercent + " (bar " + std::to_string(totalBar) + ")");
        else if (total > 0 && done >= total && !reading.remaining.empty() && reading.remaining != "0:0:0")
            Fault(at + "Finished " + finished + " with Time Remaining " + reading.remaining);
    }
    if (absent || !rules_.readCounts || !oneMoment) return;
    const std::string lines = "Current progress " + currentPercent + " (bar " + std::to_string(currentBar) +
                              ") beside Total progress " + totalPercent + " (bar " + std::to_string(totalBar) + ")";
    if (!BarShowsPercent(currentBar, currentPercent)) Fault(at + lines);
    else if (rules_.barsCountAlike && (totalBar != currentBar || totalPercent != currentPercent)) Fault(at + lines);
}

void ProgressFrames::NoteCount(const std::string& finished) {
    if (!recentCounts_.empty() && recentCounts_.back() == finished) return;
    recentCounts_.push_back(finished);
    if (recentCounts_.size() > kCountsKept) recentCounts_.erase(recentCounts_.begin());
}

void ProgressFrames::CheckScreen(HWND dialog, const ScreenGrab& screen, const std::string& at) {
    if (!screenReader_ || screenReader_->dialog() != dialog)
        screenReader_ = std::make_unique<ScreenProgressReader>(process_, dialog);
    const std::optional<ScreenProgress> read = screenReader_->Read(screen);
    // What was read of a dialog that closed meanwhile may be of another place.
    if (!read || !::IsWindow(dialog) || !::IsWindowVisible(dialog) || !::GetDlgItem(dialog, IDCANCEL)) return;
    const ScreenProgress& shown = *read;
    // The operation's name heads the log from the dialog's first frame: no
    // frame shows the bars beside a blank log. The log's place is asked of
    // the program once; a dialog of this process is not asked (see Rules).
    if ((rules_.readCounts || programId_ != ::GetCurrentProcessId()) &&
        !screenReader_->ShowsLogText(screen, kTitleRow, 0))
        Fault(at + "the screen shows the bars beside a log without its rows" + SaveFault(screen));
    const auto lineWhole = [&](const char* name, const ScreenBar& bar, const std::optional<std::string>& percent) {
        if (!percent) {
            Fault(at + "the screen shows no whole " + name + " percentage" + SaveFault(screen));
            return false;
        }
        if (BarShowsPercentText(bar, *percent)) return true;
        Fault(at + "the screen shows the " + name + " bar filled " + std::to_string(bar.filled) + " of " +
              std::to_string(bar.width) + " pixels beside " + *percent + SaveFault(screen));
        return false;
    };
    const bool total = lineWhole("total", shown.totalBar, shown.totalPercent);
    const bool current = lineWhole("current", shown.currentBar, shown.currentPercent);
    if (total && current && rules_.barsCountAlike && *shown.totalPercent != *shown.currentPercent)
        Fault(at + "the screen shows Current progress " + *shown.currentPercent + " beside Total progress " +
              *shown.totalPercent + SaveFault(screen));
    if (!total || !rules_.readCounts) return;
    // Newest first: the count the screen shows, if it shows one read lately.
    for (auto count = recentCounts_.rbegin(); count != recentCounts_.rend(); ++count) {
        std::int64_t done = 0, all = 0;
        if (!ParseFinished(*count, done, all) || !screenReader_->ShowsFinished(screen, *count)) continue;
        ++countsSeenOnScreen_;
        if (PercentTextOf(done, all, DecimalsOf(*shown.totalPercent)) != *shown.totalPercent)
            Fault(at + "the screen shows Finished " + *count + " beside " + *shown.totalPercent + SaveFault(screen));
        return;
    }
}

void ProgressFrames::Fault(const std::string& what) { faults_.push_back(what); }

std::string ProgressFrames::SaveFault(const ScreenGrab& screen) {
    const char* folder = std::getenv("VELMARIS_ARTIFACTS_UNIX");
    if (!folder || savedFrames_ >= 3) return "";
    ++savedFrames_;
    const std::string name = "progress-frame-fault-" + std::to_string(::GetTickCount()) + ".bmp";
    const std::string path = WindowsPath(std::string(folder) + "/" + name);
    return screen.Save(path) ? " (picture: " + name + ")" : "";
}

::testing::AssertionResult CursorIsTheUsers(HWND window) {
    const DWORD programThread = ::GetWindowThreadProcessId(window, nullptr);
    if (!programThread || !::AttachThreadInput(::GetCurrentThreadId(), programThread, TRUE))
        return ::testing::AssertionFailure() << "the program's input cannot be shared";
    // Just after the input is shared, this thread may read the program's
    // cursor of a moment before: it is read once it stands still.
    const ::testing::AssertionResult user = CursorIsTheUsersHere(SteadyCursor());
    ::AttachThreadInput(::GetCurrentThreadId(), programThread, FALSE);
    return user;
}

std::string ProgressLogCell(HANDLE process, HWND dialog, int row, int column) {
    return RemoteList(process, ::GetDlgItem(dialog, kLog)).Text(row, column);
}

bool ReadProgress(HANDLE process, HWND dialog, ProgressReading& reading) {
    // A tick of the dialog runs whole between two of these sent messages: a
    // Finished row that reads the same before and after saw no tick change
    // the counts in between.
    return WaitUntil(
               [&] {
                   if (!::IsWindow(dialog)) return true;
                   const std::string before = ProgressLogCell(process, dialog, kFinishedRow, 1);
                   reading.totalBar = BarPosition(dialog, kTotalBar);
                   reading.currentBar = BarPosition(dialog, kCurrentBar);
                   reading.totalPercent = LabelText(dialog, kTotalPercent);
                   reading.currentPercent = LabelText(dialog, kCurrentPercent);
                   reading.finished = ProgressLogCell(process, dialog, kFinishedRow, 1);
                   return reading.finished == before && ParseFinished(reading.finished, reading.done, reading.total);
               },
               30000) &&
           ::IsWindow(dialog);
}

std::vector<ProgressReading> ReadProgressAtMoments(HANDLE process, HWND dialog, std::size_t count, DWORD milliseconds) {
    std::vector<ProgressReading> readings;
    WaitUntil(
        [&] {
            ProgressReading reading;
            if (!ReadProgress(process, dialog, reading)) return true;
            const bool midway = reading.done > 0 && reading.done < reading.total;
            if (midway && (readings.empty() || readings.back().done != reading.done)) readings.push_back(reading);
            return readings.size() >= count;
        },
        milliseconds);
    return readings;
}

::testing::AssertionResult ProgressAgrees(const ProgressReading& r) {
    const std::string text = PercentTextOf(r.done, r.total, 1);
    if (r.totalPercent != text || r.totalBar != static_cast<int>(PercentOf(r.done, r.total)) ||
        !BarShowsPercent(r.currentBar, r.currentPercent))
        return ::testing::AssertionFailure()
               << "Finished " << r.finished << " (" << text << "), total bar " << r.totalBar << " and label "
               << r.totalPercent << ", current bar " << r.currentBar << " and label " << r.currentPercent;
    return ::testing::AssertionSuccess();
}

}  // namespace ui
