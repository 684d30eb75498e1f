// What the program's "Operation Progress" dialog shows while a worker runs:
// its "Finished" count, both bars and both percentages, read as one tick of
// the dialog left them, and whether they agree.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ui {

struct ProgressReading {
    std::string finished;  // the "Finished:" row's value, "n   /   total"
    std::int64_t done = 0, total = 0;
    int totalBar = -1, currentBar = -1;
    std::string totalPercent, currentPercent;
};

// A log row of the dialog (column 0 the label, column 1 the value).
std::string ProgressLogCell(HANDLE process, HWND dialog, int row, int column);

// One reading of a consistent moment: the Finished row is read before and
// after the bars and labels, and only a reading it did not change during is
// taken. False when no such moment came while the dialog stood.
bool ReadProgress(HANDLE process, HWND dialog, ProgressReading& reading);

// Readings at `count` moments of the worker, each with a different done
// count strictly between 0 and the total; fewer when the dialog ended first.
std::vector<ProgressReading> ReadProgressAtMoments(HANDLE process, HWND dialog, std::size_t count, DWORD milliseconds);

// The total bar and its percentage show the Finished count ("%.1f%"), and
// the current bar its own percentage.
::testing::AssertionResult ProgressAgrees(const ProgressReading& reading);

// Whether the cursor the program (the thread of `window`) shows where the
// pointer stands is the one a move of the pointer would give it there: not a
// busy cursor that outlived its work.
::testing::AssertionResult CursorIsTheUsers(HWND window);

// The screen as the user sees it, in a rectangle of screen coordinates.
class ScreenGrab {
public:
    explicit ScreenGrab(const RECT& area);
    bool valid() const { return !pixels_.empty(); }
    // The pixel at a screen point of the area, as RGB(r, g, b).
    COLORREF At(int x, int y) const;
    // Writes the grab as a BMP file (Windows path), to show a failure.
    bool Save(const std::string& path) const;

private:
    RECT area_;
    int width_ = 0;
    std::vector<std::uint32_t> pixels_;
};

// What of the Operation Progress dialog's picture, log, labels, percentages,
// bars and Cancel the screen does not show painted (something drawn on each,
// not one colour, not black): empty when the dialog stands whole, every one
// of them when the screen does not show the dialog yet (its footer is not
// there).
std::vector<std::string> UnpaintedParts(HWND dialog, const ScreenGrab& screen);

class ScreenProgressReader;

// Frames of the screen, twenty a second, from the moment the program takes the
// answer to `answered` (a box whose OK starts work: it is gone from the
// screen) until `ended` says the work's results show, or Stop(). In every
// frame the Operation Progress dialog stands
// whole, or (with `busyBetween`) no part of it shows and the program's
// cursor is the busy one; it names its operation and device; no count in the
// dialog is above its total; each line's bar and percentage come from one
// reading, the total line's from its Finished count; and (with
// `barsCountAlike`, where both lines count the same work) the two lines show
// the same. What the screen itself shows is read from its pixels too: each
// bar beside its percentage, the two lines alike where they count the same
// work, and the Finished count (where it shows one the dialog was read to
// hold) beside the total percentage, and the log's rows beside the bars:
// every frame shows one reading. In the
// first frame in which `ended` holds, the cursor is the user's.
class ProgressFrames {
public:
    struct Rules {
        bool busyBetween = true;
        bool barsCountAlike = true;
        // The counts are read by messages to the dialog. A thread of the
        // dialog's own process that waits for an answer lets the system put
        // what that process has painted on the screen there and then, in the
        // middle of a control's painting: the dialog's own tests read no
        // counts.
        bool readCounts = true;
    };
    // `process` is the program's; the pointer is put on `answered` and the
    // cursor the program shows there is taken as its idle one. Without
    // `answered` the frames count from the start (and `busyBetween` is off).
    ProgressFrames(HANDLE process, HWND answered, std::function<bool()> ended, Rules rules);
    ProgressFrames(const ProgressFrames&) = delete;
    ProgressFrames& operator=(const ProgressFrames&) = delete;
    ~ProgressFrames();

    // Stops grabbing; every fault seen, and how many frames showed the dialog.
    ::testing::AssertionResult Stop();
    // Frames so far that showed the dialog (read while it grabs).
    int DialogFrames() const { return dialogFrames_.load(); }

private:
    void Watch(std::promise<void>& ready);
    // Grabs until the results show (true) or Stop() (false).
    bool Grab();
    void CheckFrame();
    void CheckDialog(HWND dialog, bool busy);
    // What the screen shows of the dialog's numbers, against each other and
    // against the Finished counts read lately (NoteCount).
    void CheckScreen(HWND dialog, const ScreenGrab& screen, const std::string& at);
    void NoteCount(const std::string& finished);
    void Fault(const std::string& what);
    // Keeps the picture of a faulty frame among the artifacts; its name.
    std::string SaveFault(const ScreenGrab& screen);

    HANDLE process_;
    DWORD programId_ = 0;
    HWND answered_;
    std::function<bool()> ended_;
    Rules rules_;
    HCURSOR idleCursor_ = nullptr;
    std::atomic<bool> stop_{false};
    int frames_ = 0, busyFrames_ = 0;
    std::atomic<int> dialogFrames_{0};
    std::vector<std::string> faults_;
    int savedFrames_ = 0;
    // The Finished counts read lately, newest last: what the screen may still show.
    std::vector<std::string> recentCounts_;
    int countsSeenOnScreen_ = 0;
    std::unique_ptr<ScreenProgressReader> screenReader_;
    std::thread grabber_;
};

}  // namespace ui
