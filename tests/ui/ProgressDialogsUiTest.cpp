// The progress and wait dialogs on a real desktop (Wine under a virtual
// display), each run modally on this thread while a test worker moves the
// shared progress state and an observer thread reads what the dialog shows.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ProgramDriver.h"
#include "ProgressReading.h"
#include "ScreenProgress.h"
#include "controls/ListMakeSure.h"
#include "dialogs/DLGMultyProcess.h"
#include "dialogs/DLGReading.h"
#include "dialogs/DLGRecoverProgress.h"
#include "dialogs/DLGRecoverWait.h"
#include "dialogs/DLGReload.h"
#include "dialogs/DialogProgressState.h"
#include "dialogs/ModelessCreate.h"
#include "engine/common/ProgressState.h"
#include "engine/disk/DiskEngineTables.h"
#include "platform/TestHooks.h"
#include "res/Resource.h"

namespace {

constexpr DWORD kWaitMs = 15000;
constexpr const char* kCaption = "Operation Progress";

bool WaitUntil(const std::function<bool()>& condition, DWORD milliseconds) {
    for (DWORD waited = 0;; waited += 20) {
        if (condition()) return true;
        if (waited >= milliseconds) return false;
        ::Sleep(20);
    }
}

HWND WaitForWindow(const char* caption) {
    HWND found = nullptr;
    WaitUntil([&] { return (found = ::FindWindowA(nullptr, caption)) != nullptr && ::IsWindowVisible(found); },
              kWaitMs);
    return found;
}

// A log cell, asked of the dialog the way its list asks.
std::string LogCell(HWND dialog, int row, int column) {
    ListCell cell;
    cell.m_nItem = row;
    cell.m_nSubItem = column;
    ::SendMessageA(dialog, WM_LIST_GETCELL, reinterpret_cast<WPARAM>(::GetDlgItem(dialog, IDC_MP_LOG)),
                   reinterpret_cast<LPARAM>(&cell));
    return cell.m_strText.str();
}

std::string LogRow(HWND dialog, int row) { return LogCell(dialog, row, 0) + "|" + LogCell(dialog, row, 1); }

std::string ItemText(HWND dialog, int id) { return ui::WindowText(::GetDlgItem(dialog, id)); }

int BarPosition(HWND dialog, int id) { return static_cast<int>(::SendDlgItemMessageA(dialog, id, PBM_GETPOS, 0, 0)); }

void StartOperation(int code) {
    g_nOperationCode = code;
    g_bWorkerBusy = true;
    g_bStopRequested = false;
    g_bStepAborted = false;
    g_nWorkCounter = 0;
    g_nProgressTotal = 0;
    g_nProgressDone = 0;
    g_nProgressRange = 0;
    g_nFilesFound = 0;
    g_bPanelPainted = true;
    for (SharedText* text :
         {&g_strStatus, &g_strRemaining, &g_strElapsedTime, &g_strElapsedLabel, &g_strDetailStatus, &g_szCurrentFile})
        text->set("");
}

std::string Artifact(const char* name) {
    const char* folder = std::getenv("VELMARIS_ARTIFACTS_UNIX");
    return std::string(folder ? folder : "/tmp") + "/" + name;
}

// Runs the dialog modally here while `observe` runs on its own thread.
INT_PTR RunObserved(CDialog& dialog, const std::function<void()>& observe) {
    std::thread observer(observe);
    const INT_PTR result = dialog.DoModal();
    observer.join();
    return result;
}

// A deep scan's worker: keeps the progress state moving until told to end,
// then clears the busy flag.
class TestWorker {
public:
    explicit TestWorker(std::function<void(int)> step)
        : thread_([this, step] {
              for (int tick = 0; !finish_.load() && !g_bStopRequested.load(); ++tick) {
                  step(tick);
                  ::Sleep(20);
              }
              // A stop is obeyed only when the test lets the worker go (or after a
              // long while): a dialog that waited for it would be seen waiting.
              for (int waited = 0; g_bStopRequested.load() && !finish_.load() && waited < 20000; waited += 20)
                  ::Sleep(20);
              g_bWorkerBusy = false;
          }) {}
    ~TestWorker() {
        finish_ = true;
        thread_.join();
    }
    void Finish() { finish_ = true; }

private:
    std::atomic<bool> finish_{false};
    std::thread thread_;
};

}  // namespace

TEST(OperationProgressDialog, ShowsRowsPercentagesTimesAndLogThenClosesWhenTheWorkerFinishes) {
    StartOperation(6);
    TestWorker worker([](int tick) {
        g_nProgressTotal = 1000;
        g_nWorkCounter = std::min(tick * 25, 425);
        g_nProgressRange = 200;
        g_nProgressDone = std::min(tick * 5, 50);
        g_nFilesFound = tick < 17 ? tick * 700 : 12345;
        g_strStatus.set(" \t  Scanning");
        g_strRemaining.set("0:1:30");
    });
    struct {
        bool shown = false;
        std::string rows[11];
        std::string totalPercent, currentPercent;
        int totalBar = -1, currentBar = -1, rowCount = -1;
        bool cancelEnabled = false;
        bool screenshot = false;
        // What the screen shows, read from its pixels.
        std::optional<std::string> shownTotal, shownCurrent;
        bool shownCount = false, totalBarAgrees = false, currentBarAgrees = false;
    } seen;
    CDLGMultyProcess dialog(nullptr);
    dialog.SetDeviceVolume("E");
    const INT_PTR result = RunObserved(dialog, [&] {
        HWND w = WaitForWindow(kCaption);
        if (w) {
            seen.shown = WaitUntil(
                [&] {
                    return LogCell(w, 8, 1) == "12,345 files found" && LogCell(w, 5, 1) == "425   /   1000" &&
                           ItemText(w, IDC_MP_TOTAL_PERCENT) == "42.50%" && LogCell(w, 6, 1).rfind("0:0:", 0) == 0;
                },
                kWaitMs);
            for (int row = 0; row <= 10; ++row) seen.rows[row] = LogRow(w, row);
            seen.totalPercent = ItemText(w, IDC_MP_TOTAL_PERCENT);
            seen.currentPercent = ItemText(w, IDC_MP_CURRENT_PERCENT);
            seen.totalBar = BarPosition(w, IDC_MP_TOTAL_BAR);
            seen.currentBar = BarPosition(w, IDC_MP_CURRENT_BAR);
            seen.rowCount = static_cast<int>(::SendDlgItemMessageA(w, IDC_MP_LOG, LVM_GETITEMCOUNT, 0, 0));
            seen.cancelEnabled = ::IsWindowEnabled(::GetDlgItem(w, IDCANCEL)) != FALSE;
            seen.screenshot = ui::SaveScreenshot(Artifact("operation-progress.png"));
            // The dialog stands still: the screen shows what it holds.
            const ui::ScreenProgressReader reader(::GetCurrentProcess(), w);
            WaitUntil(
                [&] {
                    RECT frame{};
                    ::GetWindowRect(w, &frame);
                    const ui::ScreenGrab screen(frame);
                    const std::optional<ui::ScreenProgress> shown = reader.Read(screen);
                    if (!shown) return false;
                    seen.shownTotal = shown->totalPercent;
                    seen.shownCurrent = shown->currentPercent;
                    seen.totalBarAgrees = ui::BarShowsPercentText(shown->totalBar, "42.50%");
                    seen.currentBarAgrees = ui::BarShowsPercentText(shown->currentBar, "25.00%");
                    seen.shownCount = reader.ShowsFinished(screen, "425   /   1000");
                    return seen.shownCount && seen.totalBarAgrees && seen.currentBarAgrees;
                },
                kWaitMs);
        }
        worker.Finish();
    });
    EXPECT_EQ(result, IDOK);
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.rows[0], "|");
    EXPECT_EQ(seen.rows[1], "Scanning|");
    EXPECT_EQ(seen.rows[2], " \t  Device:|E:\\");
    EXPECT_EQ(seen.rows[3], "|");
    EXPECT_EQ(seen.rows[5], " \t  Finished:|425   /   1000");
    EXPECT_EQ(seen.rows[6].rfind(" \t  Elapsed Time:|0:0:", 0), 0u) << seen.rows[6];
    EXPECT_EQ(seen.rows[7], " \t  Time Remaining:|0:1:30");
    EXPECT_EQ(seen.rows[8], " \t  Deep Scan:|12,345 files found");
    EXPECT_EQ(seen.rows[9].rfind(" \t  Scanning|", 0), 0u) << seen.rows[9];
    EXPECT_EQ(seen.rows[9].find_first_not_of('>', std::string(" \t  Scanning|").size()), std::string::npos);
    EXPECT_EQ(seen.rows[10], "|");
    EXPECT_EQ(seen.totalPercent, "42.50%");
    EXPECT_EQ(seen.currentPercent, "25.00%");
    EXPECT_EQ(seen.totalBar, 42);
    EXPECT_EQ(seen.currentBar, 25);
    EXPECT_EQ(seen.rowCount, 15);
    EXPECT_EQ(g_nLogBoldRow.load(), 1);
    EXPECT_TRUE(seen.cancelEnabled);
    EXPECT_TRUE(seen.screenshot);
    // The frame reader reads the screen as it stands.
    EXPECT_EQ(seen.shownTotal, std::optional<std::string>("42.50%"));
    EXPECT_EQ(seen.shownCurrent, std::optional<std::string>("25.00%"));
    EXPECT_TRUE(seen.totalBarAgrees);
    EXPECT_TRUE(seen.currentBarAgrees);
    EXPECT_TRUE(seen.shownCount) << "the Finished count is not recognised on the screen";
    EXPECT_FALSE(g_bStopRequested.load());
    EXPECT_EQ(::FindWindowA(nullptr, kCaption), nullptr);
}

// What the log showed when its first paint came, seen on the window thread.
struct FirstLogPaint {
    bool seen = false;
    int rows = -1;
    std::string heading, finished;
};
FirstLogPaint g_firstLogPaint;

// The dialog paints itself whole before it shows: its first paints are sent,
// not taken from the queue.
LRESULT CALLBACK WatchLogPaint(int code, WPARAM wp, LPARAM lp) {
    const auto* msg = reinterpret_cast<const CWPSTRUCT*>(lp);
    if (code == HC_ACTION && msg->message == WM_PAINT && !g_firstLogPaint.seen &&
        ::GetDlgCtrlID(msg->hwnd) == IDC_MP_LOG) {
        const HWND dialog = ::GetParent(msg->hwnd);
        g_firstLogPaint.seen = true;
        g_firstLogPaint.rows = static_cast<int>(::SendMessageA(msg->hwnd, LVM_GETITEMCOUNT, 0, 0));
        g_firstLogPaint.heading = LogCell(dialog, 1, 0);
        g_firstLogPaint.finished = LogRow(dialog, 5);
    }
    return ::CallNextHookEx(nullptr, code, wp, lp);
}

// A scan well under way when its dialog opens: the log's rows stand beside
// the bars from the first paint on, and the log is never erased before it
// is painted again (it paints in one copy).
TEST(OperationProgressDialog, TheLogShowsWithTheBarsFromTheFirstPaintAndIsNeverErased) {
    StartOperation(1);
    g_nProgressTotal = 1000;
    g_nWorkCounter = 474;
    TestWorker worker([](int) { g_strStatus.set(" \t  Reading files"); });
    g_firstLogPaint = {};
    const HHOOK hook = ::SetWindowsHookExA(WH_CALLWNDPROC, &WatchLogPaint, nullptr, ::GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    COLORREF afterErase = 0;
    LRESULT erased = 0;
    CDLGMultyProcess dialog(nullptr);
    RunObserved(dialog, [&] {
        HWND w = WaitForWindow(kCaption);
        if (w && WaitUntil([&] { return LogCell(w, 1, 0) == "Scanning file system"; }, kWaitMs)) {
            const HWND log = ::GetDlgItem(w, IDC_MP_LOG);
            HDC screen = ::GetDC(nullptr);
            HDC memory = ::CreateCompatibleDC(screen);
            HBITMAP bitmap = ::CreateCompatibleBitmap(screen, 8, 8);
            const HGDIOBJ old = ::SelectObject(memory, bitmap);
            ::SetPixel(memory, 2, 2, RGB(1, 2, 3));
            erased = ::SendMessageA(log, WM_ERASEBKGND, reinterpret_cast<WPARAM>(memory), 0);
            afterErase = ::GetPixel(memory, 2, 2);
            ::SelectObject(memory, old);
            ::DeleteObject(bitmap);
            ::DeleteDC(memory);
            ::ReleaseDC(nullptr, screen);
        }
        worker.Finish();
    });
    ::UnhookWindowsHookEx(hook);
    ASSERT_TRUE(g_firstLogPaint.seen);
    EXPECT_EQ(g_firstLogPaint.rows, 15);
    EXPECT_EQ(g_firstLogPaint.heading, "Scanning file system");
    EXPECT_EQ(g_firstLogPaint.finished, " \t  Finished:|474   /   1000");
    EXPECT_NE(erased, 0);
    EXPECT_EQ(afterErase, RGB(1, 2, 3)) << "the log was erased";
}

// What the window's picture holds of the log's heading each time the log's
// frame has been painted, seen on the window thread as the paint returns.
struct LogFramePaints {
    int painted = 0;
    int headingBlank = 0;
};
LogFramePaints g_logFramePaints;

LRESULT CALLBACK WatchLogFramePaint(int code, WPARAM wp, LPARAM lp) {
    const auto* msg = reinterpret_cast<const CWPRETSTRUCT*>(lp);
    if (code == HC_ACTION && msg->message == WM_NCPAINT && ::GetDlgCtrlID(msg->hwnd) == IDC_MP_LOG) {
        ++g_logFramePaints.painted;
        RECT cell{LVIR_BOUNDS, 0, 0, 0};
        ::SendMessageA(msg->hwnd, LVM_GETSUBITEMRECT, 1, reinterpret_cast<LPARAM>(&cell));
        // Read back from the window itself: what the screen takes next.
        HDC dc = ::GetDC(msg->hwnd);
        const COLORREF background = ::GetSysColor(COLOR_WINDOW);
        int drawn = 0;
        for (int y = cell.top; y < cell.bottom; ++y)
            for (int x = cell.left; x < cell.right; ++x) drawn += ::GetPixel(dc, x, y) != background ? 1 : 0;
        ::ReleaseDC(msg->hwnd, dc);
        if (drawn < 10) ++g_logFramePaints.headingBlank;
    }
    return ::CallNextHookEx(nullptr, code, wp, lp);
}

// A scan's dialog coming up in the middle of the work: the log's frame is
// painted as the dialog shows (before its first picture reaches the screen)
// and whenever it is asked for again, and never over the log's rows, which
// would stand blank beside the bars until the log is painted next.
TEST(OperationProgressDialog, TheLogsFrameIsPaintedAroundItsRows) {
    StartOperation(1);
    g_nProgressTotal = 102108;
    g_nWorkCounter = 24400;
    TestWorker worker([](int) {});
    g_logFramePaints = {};
    const HHOOK hook = ::SetWindowsHookExA(WH_CALLWNDPROCRET, &WatchLogFramePaint, nullptr, ::GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    CDLGMultyProcess dialog(nullptr);
    RunObserved(dialog, [&] {
        HWND w = WaitForWindow(kCaption);
        if (w && WaitUntil([&] { return LogCell(w, 1, 0) == "Scanning file system"; }, kWaitMs))
            ::SendMessageA(::GetDlgItem(w, IDC_MP_LOG), WM_NCPAINT, 1, 0);
        worker.Finish();
    });
    ::UnhookWindowsHookEx(hook);
    EXPECT_GE(g_logFramePaints.painted, 2);
    EXPECT_EQ(g_logFramePaints.headingBlank, 0) << "of " << g_logFramePaints.painted << " paints of the log's frame";
}

// A scan's step moving its counts, watched on the screen twenty times a
// second: the dialog stands whole in every frame, from its first on
// (picture, log, labels, bars and Cancel). (Its counts are watched in the
// program's own windows, by the scan tests.)
TEST(OperationProgressDialog, StandsWholeInEveryFrame) {
    StartOperation(1);
    g_nProgressTotal = 4000;
    g_nProgressRange = 4000;
    TestWorker worker([](int tick) { ReportDone(g_nWorkCounter, std::min<std::uint64_t>(tick * 20, 4000)); });
    ui::ProgressFrames frames(::GetCurrentProcess(), nullptr, {}, {false, false, false});
    CDLGMultyProcess dialog(nullptr);
    RunObserved(dialog, [&] {
        WaitUntil([&] { return frames.DialogFrames() >= 10; }, kWaitMs);
        worker.Finish();
    });
    const int shown = frames.DialogFrames();
    EXPECT_TRUE(frames.Stop());
    EXPECT_GE(shown, 10);
}

// What one frame of a save's dialog shows against the save's step n, whose
// reports (the file, then the estimate, then the count) each name n: the
// total line reads the count, the Finished row shows it, and the file and
// the time remaining are step n's or, where the tick came between the
// worker's writes, the next step's in the order it writes them. Empty when
// the frame is of one reading.
std::string OneReadingFault(const ui::ScreenProgressReader& reader, const ui::ScreenGrab& screen, std::uint64_t files) {
    const std::optional<ui::ScreenProgress> shown = reader.Read(screen);
    if (!shown || !shown->totalPercent) return "no whole total percentage";
    const std::string& percent = *shown->totalPercent;
    if (!ui::BarShowsPercentText(shown->totalBar, percent))
        return "the total bar filled " + std::to_string(shown->totalBar.filled) + " of " +
               std::to_string(shown->totalBar.width) + " beside " + percent;
    const auto n = static_cast<std::uint64_t>(std::llround(std::atof(percent.c_str()) * files / 100.0));
    const std::string count = std::to_string(n) + "   /   " + std::to_string(files);
    if (!reader.ShowsLogValue(screen, 5, count)) return "Finished is not " + count + " beside " + percent;
    const auto fileOf = [](std::uint64_t step) { return "C:\\out\\file " + std::to_string(step) + ".bin"; };
    const auto timeOf = [](std::uint64_t step) { return "0:0:" + std::to_string(step); };
    const bool nextFile = reader.ShowsLogValue(screen, 10, fileOf(n + 1));
    if (!nextFile && !reader.ShowsLogValue(screen, 10, fileOf(n))) return "the file is not step " + count + "'s";
    if (reader.ShowsLogValue(screen, 7, timeOf(n + 1)) ? !nextFile : !reader.ShowsLogValue(screen, 7, timeOf(n)))
        return "the time remaining is not of the reading of " + count + " and its file";
    return "";
}

// A save under way on crowded processors or not, watched on the screen
// twenty times a second: in every frame the log's rows stand beside the
// bars, and the bars, the percentage, the Finished count, the time remaining
// and the file being recovered are of one reading of the worker.
TEST(OperationProgressDialog, EveryFrameOfASaveShowsOneReading) {
    constexpr std::uint64_t kFiles = 1000;
    constexpr std::uint64_t kSteps = 250;
    StartOperation(2);
    g_nProgressTotal = kFiles;
    g_nProgressRange = 4;
    std::atomic<std::uint64_t> step{0};
    TestWorker worker([&](int tick) {
        const std::uint64_t n = std::min<std::uint64_t>(static_cast<std::uint64_t>(tick) + 1, kFiles - 1);
        g_szCurrentFile.set("C:\\out\\file " + std::to_string(n) + ".bin");
        g_strRemaining.set("0:0:" + std::to_string(n));
        g_nProgressDone = n % 4;
        g_nWorkCounter = n;
        step = n;
    });
    int frames = 0, whole = 0;
    std::vector<std::string> faults;
    CDLGMultyProcess dialog(nullptr);
    dialog.SetDeviceVolume("E");
    RunObserved(dialog, [&] {
        const HWND w = WaitForWindow(kCaption);
        if (!w) return worker.Finish();
        const ui::ScreenProgressReader reader(::GetCurrentProcess(), w);
        RECT frame{};
        ::GetWindowRect(w, &frame);
        // The places of the log's cells, asked once before the frames. A
        // message this process sends the dialog lets the system show what it
        // has painted so far: the frames begin once a tick has run after them
        // (the percentage moved on, read without a message).
        const auto percent = [&] {
            wchar_t text[32] = {};
            ::InternalGetWindowText(::GetDlgItem(w, IDC_MP_TOTAL_PERCENT), text, 32);
            return std::wstring(text);
        };
        for (const int row : {5, 7, 10}) reader.ShowsLogValue(ui::ScreenGrab(frame), row, "");
        const std::wstring asked = percent();
        WaitUntil([&] { return percent() != asked; }, kWaitMs);
        while (step.load() < kSteps && ::IsWindowVisible(w)) {
            const ui::ScreenGrab screen(frame);
            const std::vector<std::string> missing = ui::UnpaintedParts(w, screen);
            ++frames;
            std::string fault;
            if (!missing.empty() && missing.size() < 9) fault = "the dialog shows without " + missing.front();
            else if (missing.empty() && (fault = OneReadingFault(reader, screen, kFiles)).empty()) ++whole;
            if (!fault.empty() && faults.size() < 5) {
                const std::string name = "one-reading-fault-" + std::to_string(frames) + ".bmp";
                screen.Save(ui::WindowsPath(Artifact(name.c_str())));
                faults.push_back("frame " + std::to_string(frames) + ": " + fault + " (" + name + ")");
            }
            ::Sleep(50);
        }
        worker.Finish();
    });
    for (const std::string& fault : faults) ADD_FAILURE() << fault;
    EXPECT_GE(whole, 10) << frames << " frames";
}

TEST(OperationProgressDialog, CancelSetsTheStopFlagsAndEndsWithoutWaitingForTheWorker) {
    StartOperation(2);
    std::atomic<bool> busyWhenEnded{false};
    {
        TestWorker worker([](int tick) {
            g_nProgressTotal = 10;
            g_nWorkCounter = tick % 10;
            g_szCurrentFile.set("report.doc");
        });
        bool pressed = false;
        CDLGMultyProcess dialog(nullptr);
        const INT_PTR result = RunObserved(dialog, [&] {
            HWND w = WaitForWindow(kCaption);
            if (!w) return worker.Finish();
            WaitUntil([&] { return LogCell(w, 10, 1) == "report.doc"; }, kWaitMs);
            HWND cancel = ::GetDlgItem(w, IDCANCEL);
            pressed = cancel && ::IsWindowEnabled(cancel);
            ui::Press(cancel);
        });
        busyWhenEnded = g_bWorkerBusy.load();
        EXPECT_TRUE(pressed);
        EXPECT_EQ(result, IDCANCEL);
    }
    EXPECT_TRUE(g_bStopRequested.load());
    EXPECT_TRUE(g_bStepAborted.load());
    EXPECT_TRUE(busyWhenEnded.load());  // the dialog did not wait for the worker
}

// A disk operation's dialog (a copy's) takes Cancel, or Esc as its key, as a
// request: the worker is asked to stop, and the dialog stands, its Cancel
// switched off, until the worker has ended, so that what it left is known;
// then it answers Cancel.
TEST(OperationProgressDialog, ADiskOperationsCancelOrEscStandsUntilTheWorkerHasEnded) {
    for (const bool byKey : {false, true}) {
        SCOPED_TRACE(byKey ? "Esc" : "Cancel");
        StartOperation(9);
        bool stoodStopping = false;
        std::atomic<bool> busyWhenEnded{true};
        INT_PTR result = 0;
        {
            TestWorker worker([](int tick) {
                g_nProgressTotal = 100;
                g_nWorkCounter = tick % 100;
            });
            CDLGMultyProcess dialog(nullptr);
            dialog.EndWithWorker();
            result = RunObserved(dialog, [&] {
                HWND w = WaitForWindow(kCaption);
                if (!w) return worker.Finish();
                const HWND cancel = ::GetDlgItem(w, IDCANCEL);
                if (byKey) EXPECT_TRUE(ui::TypeKey(w, VK_ESCAPE));
                else ui::Press(cancel);
                stoodStopping =
                    WaitUntil([&] { return g_bStopRequested.load() && !::IsWindowEnabled(cancel); }, kWaitMs) &&
                    ::IsWindowVisible(w) && ui::WindowText(cancel) == "Stopping...";
                worker.Finish();
            });
            busyWhenEnded = g_bWorkerBusy.load();
        }
        EXPECT_TRUE(stoodStopping);
        EXPECT_EQ(result, IDCANCEL);
        EXPECT_FALSE(busyWhenEnded.load()) << "the dialog ended before the worker";
    }
}

namespace {

// Runs `act` on the thread that creates it (the dialog's) when another thread
// asks: between two of the dialog's messages, so that all it does happens at
// one instant of the dialog's loop.
class OnDialogThread {
public:
    explicit OnDialogThread(std::function<void()> act) : act_(std::move(act)) {
        WNDCLASSA type{};
        type.lpfnWndProc = &OnDialogThread::Procedure;
        type.hInstance = ::GetModuleHandleA(nullptr);
        type.lpszClassName = "VelmarisOnDialogThread";
        ::RegisterClassA(&type);
        window_ =
            ::CreateWindowExA(0, type.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, type.hInstance, nullptr);
        ::SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    OnDialogThread(const OnDialogThread&) = delete;
    OnDialogThread& operator=(const OnDialogThread&) = delete;
    ~OnDialogThread() { ::DestroyWindow(window_); }
    // From another thread: returns once `act` has run.
    void Run() const { ::SendMessageA(window_, WM_APP, 0, 0); }

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wp, LPARAM lp) {
        if (message != WM_APP) return ::DefWindowProcA(window, message, wp, lp);
        reinterpret_cast<OnDialogThread*>(::GetWindowLongPtrA(window, GWLP_USERDATA))->act_();
        return 0;
    }

    std::function<void()> act_;
    HWND window_ = nullptr;
};

}  // namespace

// A Cancel the user began as a disk operation's worker ended: held down when
// the dialog sees the end, its release decides (on the button a Cancel, off
// it none); a click that reached the queue while the dialog took in the end
// is a Cancel too. The dialog's answer is what the message after it says.
TEST(OperationProgressDialog, ACancelBegunAsTheWorkerEndsIsACancel) {
    struct Case {
        const char* what;
        bool held;
        bool releasedOnCancel;
        INT_PTR result;
    } cases[] = {
        {"held, released on Cancel", true, true, IDCANCEL},
        {"held, released off Cancel", true, false, IDOK},
        {"clicked, still in the queue", false, true, IDCANCEL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartOperation(8);
        g_nProgressTotal = 100;
        g_nWorkCounter = 100;
        HWND cancel = nullptr;
        LPARAM on = 0, off = 0;
        // The worker's end and the dialog's tick at one instant, the press
        // begun or queued just before.
        OnDialogThread atTheEnd([&] {
            if (c.held) {
                ::SendMessageA(cancel, WM_LBUTTONDOWN, MK_LBUTTON, on);
            } else {
                ::PostMessageA(cancel, WM_LBUTTONDOWN, MK_LBUTTON, on);
                ::PostMessageA(cancel, WM_LBUTTONUP, 0, on);
            }
            g_bWorkerBusy = false;
            ::SendMessageA(::GetParent(cancel), WM_TIMER, 1, 0);
        });
        CDLGMultyProcess dialog(nullptr);
        dialog.EndWithWorker();
        const INT_PTR result = RunObserved(dialog, [&] {
            const HWND w = WaitForWindow(kCaption);
            if (!w) {
                g_bWorkerBusy = false;
                return;
            }
            cancel = ::GetDlgItem(w, IDCANCEL);
            RECT r{};
            ::GetClientRect(cancel, &r);
            on = MAKELPARAM(r.right / 2, r.bottom / 2);
            off = MAKELPARAM(r.right + 40, r.bottom / 2);
            // The pointer where the press is: a move the system makes up
            // while the button holds the mouse finds it on the button still.
            POINT centre{r.right / 2, r.bottom / 2};
            ::ClientToScreen(cancel, &centre);
            ::SetCursorPos(centre.x, centre.y);
            atTheEnd.Run();
            if (c.held) ::PostMessageA(cancel, WM_LBUTTONUP, 0, c.releasedOnCancel ? on : off);
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(g_bStopRequested.load(), c.result == IDCANCEL);
    }
}

// The file-system scans can be stopped as every other operation: their
// Cancel is usable from the start, and so is the close box.
TEST(OperationProgressDialog, ScansCanBeCancelledFromTheStartAndByTheCloseBox) {
    for (int code : {1, 3}) {
        StartOperation(code);
        TestWorker worker([](int) {});
        bool cancelEnabled = false;
        CDLGMultyProcess dialog(nullptr);
        const INT_PTR result = RunObserved(dialog, [&] {
            HWND w = WaitForWindow(kCaption);
            if (!w) return worker.Finish();
            cancelEnabled = ::IsWindowEnabled(::GetDlgItem(w, IDCANCEL)) != FALSE;
            ::PostMessageA(w, WM_CLOSE, 0, 0);
        });
        EXPECT_TRUE(cancelEnabled) << code;
        EXPECT_EQ(result, IDCANCEL) << code;
        EXPECT_TRUE(g_bStopRequested.load()) << code;
        EXPECT_TRUE(g_bStepAborted.load()) << code;
    }
}

TEST(OperationProgressDialog, AnHonouredCloseCancelsAndFreesTheLabelFont) {
    StartOperation(7);
    HGDIOBJ font = nullptr;
    INT_PTR result = 0;
    {
        TestWorker worker([](int) {});
        CDLGMultyProcess dialog(nullptr);
        result = RunObserved(dialog, [&] {
            HWND w = WaitForWindow(kCaption);
            if (!w) return worker.Finish();
            font = reinterpret_cast<HGDIOBJ>(::SendDlgItemMessageA(w, IDC_MP_TOTAL_LABEL, WM_GETFONT, 0, 0));
            ::PostMessageA(w, WM_CLOSE, 0, 0);
        });
    }
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_TRUE(g_bStopRequested.load());
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(::GetObjectType(font), 0u);
}

TEST(OperationProgressDialog, AZeroTotalReadsAsNothingDoneUntilTheCounterMoves) {
    StartOperation(5);
    struct {
        std::string before, after, unknownRow;
        int barBefore = -1, barAfter = -1;
    } seen;
    CDLGMultyProcess dialog(nullptr);
    const INT_PTR result = RunObserved(dialog, [&] {
        HWND w = WaitForWindow(kCaption);
        if (w) {
            WaitUntil([&] { return ItemText(w, IDC_MP_TOTAL_PERCENT) == "0.0%"; }, kWaitMs);
            seen.before = ItemText(w, IDC_MP_TOTAL_PERCENT);
            seen.barBefore = BarPosition(w, IDC_MP_TOTAL_BAR);
            g_nWorkCounter = 5;
            WaitUntil([&] { return ItemText(w, IDC_MP_TOTAL_PERCENT) == "100 %"; }, kWaitMs);
            seen.after = ItemText(w, IDC_MP_TOTAL_PERCENT);
            seen.barAfter = BarPosition(w, IDC_MP_TOTAL_BAR);
        }
        g_bWorkerBusy = false;
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(seen.before, "0.0%");
    EXPECT_EQ(seen.barBefore, 0);
    EXPECT_EQ(seen.after, "100 %");
    EXPECT_EQ(seen.barAfter, 100);
}

TEST(OperationProgressDialog, AWorkerDoneBeforeTheFirstTickStillWritesTheHeadingAndEnds) {
    StartOperation(0);
    g_bWorkerBusy = false;
    g_nLogBoldRow = 4;
    CDLGMultyProcess dialog(nullptr);
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(g_nLogBoldRow.load(), 4);  // an unknown operation changes no bold row
    StartOperation(9);
    g_bWorkerBusy = false;
    EXPECT_EQ(dialog.DoModal(), IDOK);  // the same object runs again
    EXPECT_EQ(g_nLogBoldRow.load(), 1);
}

// The size of a dialog and the place of its bar as the dialog is first
// shown, seen on the window thread.
struct FirstShow {
    bool seen = false;
    SIZE size{};
    int barTop = -1;
};
FirstShow g_firstShow;

LRESULT CALLBACK WatchFirstShow(int code, WPARAM wp, LPARAM lp) {
    const auto* call = reinterpret_cast<const CWPSTRUCT*>(lp);
    if (code == HC_ACTION && call->message == WM_WINDOWPOSCHANGING && !g_firstShow.seen &&
        (reinterpret_cast<const WINDOWPOS*>(call->lParam)->flags & SWP_SHOWWINDOW) &&
        !(::GetWindowLongA(call->hwnd, GWL_STYLE) & WS_CHILD)) {
        g_firstShow.seen = true;
        RECT frame{}, bar{};
        ::GetWindowRect(call->hwnd, &frame);
        g_firstShow.size = {frame.right - frame.left, frame.bottom - frame.top};
        ::GetWindowRect(::GetDlgItem(call->hwnd, IDC_PROGRESS_BAR), &bar);
        ::MapWindowPoints(nullptr, call->hwnd, reinterpret_cast<POINT*>(&bar), 2);
        g_firstShow.barTop = bar.top;
    }
    return ::CallNextHookEx(nullptr, code, wp, lp);
}

// The dialog is laid out before it first shows, so no frame shows the
// template's arrangement; once a second it steps the notice of a file whose
// clusters are being gathered.
TEST(ScanProgressDialog, StepsTheClusterNoticeOnceASecondPaintsItsBannerAndDragsByItsClientArea) {
    StartOperation(2);
    g_nProgressTotal = 100;
    g_szCurrentFile.set("Getting all cluster link of the file ...");
    TestWorker worker([](int) {
        g_nWorkCounter = 40;
        // Would overwrite the notice if the poll copied it over the label.
        g_strElapsedLabel.set("Elapsed Time: 0:0:1");
    });
    const std::string notice = "Getting all cluster link of the file ";
    struct {
        bool shown = false, stepped = false, stopVisible = false;
        COLORREF grey = 0, white = 0;
        LRESULT hit = 0;
    } seen;
    CDLGRecoverProgress dialog(nullptr);
    g_firstShow = {};
    HHOOK hook = ::SetWindowsHookExA(WH_CALLWNDPROC, WatchFirstShow, nullptr, ::GetCurrentThreadId());
    const INT_PTR result = RunObserved(dialog, [&] {
        HWND w = WaitForWindow("Recovering files ...( 40 % ) - 40/100");
        if (w) {
            seen.shown = WaitUntil([&] { return ItemText(w, IDC_PROGRESS_ELAPSED) == notice + "..."; }, kWaitMs);
            seen.stepped = WaitUntil([&] { return ItemText(w, IDC_PROGRESS_ELAPSED) == notice + ",p ..."; }, kWaitMs) &&
                           WaitUntil([&] { return ItemText(w, IDC_PROGRESS_ELAPSED) == notice + ",pl ..."; }, kWaitMs);
            seen.stopVisible = ::IsWindowVisible(::GetDlgItem(w, IDCANCEL)) != FALSE;
            HDC dc = ::GetDC(w);
            seen.grey = ::GetPixel(dc, 200, 50);
            seen.white = ::GetPixel(dc, 200, 51);
            ::ReleaseDC(w, dc);
            POINT inside{250, 20};
            ::ClientToScreen(w, &inside);
            seen.hit = ::SendMessageA(w, WM_NCHITTEST, 0, MAKELPARAM(inside.x, inside.y));
        }
        worker.Finish();
    });
    ::UnhookWindowsHookEx(hook);
    EXPECT_EQ(result, IDOK);
    ASSERT_TRUE(g_firstShow.seen);
    EXPECT_EQ(g_firstShow.size.cx, 500);
    EXPECT_EQ(g_firstShow.size.cy, 150);
    EXPECT_EQ(g_firstShow.barTop, 53);
    EXPECT_TRUE(seen.shown);
    EXPECT_TRUE(seen.stepped);
    EXPECT_TRUE(seen.stopVisible);
    EXPECT_EQ(seen.grey, RGB(160, 160, 164));
    EXPECT_EQ(seen.white, RGB(255, 255, 255));
    EXPECT_EQ(seen.hit, HTCAPTION);
}

TEST(WaitDialogs, ReloadEndsOnceTheRescanIsDone) {
    g_bRescanDone = 1;
    CDLGReload early(nullptr);
    EXPECT_EQ(early.DoModal(), IDOK);

    g_bRescanDone = 0;
    RECT frame{};
    std::string caption;
    CDLGReload reload(nullptr);
    const INT_PTR result = RunObserved(reload, [&] {
        HWND w = WaitForWindow("Velmaris Data Recovery");
        if (w) {
            ::GetWindowRect(w, &frame);
            caption = ui::WindowText(w);
        }
        g_bRescanDone = 1;
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(caption, "Velmaris Data Recovery");
    EXPECT_EQ(frame.right - frame.left, 400);
    EXPECT_EQ(frame.bottom - frame.top, 202);
}

TEST(WaitDialogs, RecoverWaitHoldsAZeroTotalAtNothingDone) {
    g_bWorkerBusy = true;
    g_nMaintTotal = 0;
    g_nMaintDone = 7;
    int zeroTotal = -1, quarter = -1, over = -1;
    CDLGRecoverWait wait(nullptr);
    const INT_PTR result = RunObserved(wait, [&] {
        HWND w = WaitForWindow("Please wait");
        if (w) {
            ::Sleep(100);
            zeroTotal = BarPosition(w, IDC_WAIT_BAR);
            g_nMaintTotal = 200;
            g_nMaintDone = 50;
            WaitUntil([&] { return BarPosition(w, IDC_WAIT_BAR) == 25; }, kWaitMs);
            quarter = BarPosition(w, IDC_WAIT_BAR);
            g_nMaintDone = 300;
            WaitUntil([&] { return BarPosition(w, IDC_WAIT_BAR) == 100; }, kWaitMs);
            over = BarPosition(w, IDC_WAIT_BAR);
        }
        g_bWorkerBusy = false;
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(zeroTotal, 0);
    EXPECT_EQ(quarter, 25);
    EXPECT_EQ(over, 100);
}

TEST(WaitDialogs, WaitBoxPaintsItsTextAsSoonAsItIsShown) {
    std::unique_ptr<CDLGReading> box = CreateModelessOrExit<CDLGReading>(IDD_READING, nullptr);
    ASSERT_NE(box, nullptr);
    box->MoveWindow(CRect(100, 100, 520, 180));
    box->ShowWindow(SW_SHOW);
    // No message is pumped here: what shows was painted by the show itself.
    HDC dc = ::GetDC(box->m_hWnd);
    RECT c{};
    ::GetClientRect(box->m_hWnd, &c);
    const COLORREF corner = ::GetPixel(dc, 2, 2);
    int textPixels = 0;
    const int middle = (c.bottom + 15) / 2;
    for (int y = middle - 4; y <= middle + 4; ++y)
        for (int x = 0; x < c.right; x += 2)
            if (::GetPixel(dc, x, y) != RGB(238, 238, 238)) ++textPixels;
    ::ReleaseDC(box->m_hWnd, dc);
    box.reset();
    EXPECT_EQ(corner, RGB(238, 238, 238));
    EXPECT_GT(textPixels, 20);
}

TEST(WaitDialogs, AModelessWindowThatCannotBeMadeEndsWithExitCode9) {
    platform::ScriptedMessageBoxes boxes;
    platform::ExitTrap trap;
    std::uint32_t code = 0;
    try {
        CreateModelessOrExit<CDLGReading>(9999, nullptr);  // no such template
    } catch (const platform::ProcessExitRequested& exit) {
        code = exit.exitCode;
    }
    EXPECT_EQ(code, 9u);
    const auto calls = boxes.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text,
              "Can not get more memory,process will exit.Please close some other program and try again.");
    EXPECT_EQ(calls[0].caption, "Error");
}
