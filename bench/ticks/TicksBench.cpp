// How long a user waits for a tick in the main window, measured on the real
// program under Wine: the program is started on a disk made by
// tests/ui/make-tick-disk.sh, Fast Scan lists the volume, and a box is
// clicked (posted, as the window tests click) in the tree or the list. A
// tick counts as done once the box shows its new state, the size text has
// changed (the file list is refilled and ticked before it is written) and
// the tree, the list, the size text and the window have nothing left to
// paint. The program's processor time (user and system, every thread) is
// taken over each tick too: that is its own work, where the wall time adds
// what Wine's server and the X server do for its windows.
//   bench_ticks RUNS REFERENCE IMAGE PROGRAM [PROGRAM...]
// Every run starts each program given once on each of the two disks, the
// order of the programs and of the disks swapped every run. REFERENCE holds
// only what the ticks touch (one folder of 50 files), IMAGE a large result
// around the same folder. Prints for every session and kind of tick the
// median wall time of its clicks and their mean processor time (counted in
// the system's ticks, too coarse for a median of single clicks); then per
// program and kind the medians over the runs on each disk and the median of
// the runs' ratios of the wall times IMAGE / REFERENCE (1: the tick costs
// what it touches, whatever the result holds); and, given more than one
// program, the median of the runs' ratios of each program's times on IMAGE
// to the first program's. Times in milliseconds, with the machine's load.
// IMAGE, REFERENCE and PROGRAM are Unix paths.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ProgramDriver.h"
#include "RemoteControls.h"
#include "bench/WineBench.h"

namespace {

using bench::Load;
using bench::Median;
using bench::NowMs;

constexpr int kFastScan = 1000;
constexpr int kTree = 1004;
constexpr int kList = 1005;
constexpr int kSizeText = 1039;
constexpr DWORD kWaitMs = 120000;
// Ticks and unticks of each kind per session.
constexpr int kClicksPerKind = 4;

// One click's times, or a session's figures of one kind of tick.
struct Cost {
    double wall = 0;
    double cpu = 0;
};

// Polls `done` as often as the system lets this thread run; false after
// kWaitMs.
template <typename Done>
bool PollUntil(Done done) {
    return bench::PollUntil(done, kWaitMs);
}

class Session {
public:
    Session(const std::string& program, const std::string& image) {
        ui::StartOptions options;
        options.program = ui::WindowsPath(program);
        options.images = {ui::WindowsPath(image)};
        program_ = std::make_unique<ui::RunningProgram>(options);
        if (program_->started()) window_ = ui::WaitForMainWindow(*program_, 120000);
    }

    bool Ready() {
        return window_ && Scan() && (top_ = tree().Root()) && (group_ = tree().Find(top_, "Group 00")) && Open(group_) &&
               (folder_ = tree().Find(group_, "Folder 0000")) && Show(folder_);
    }

    // Each kind of tick, kClicksPerKind times, alternately ticking and
    // unticking; the times in milliseconds.
    std::map<std::string, std::vector<Cost>> Measure() {
        std::map<std::string, std::vector<Cost>> clicks;
        for (int i = 0; i < kClicksPerKind; ++i) clicks["folder of 50 files"].push_back(TickInTree(folder_));
        for (int i = 0; i < kClicksPerKind; ++i) clicks["whole volume"].push_back(TickInTree(top_));
        Show(folder_);
        for (int i = 0; i < kClicksPerKind; ++i) clicks["one file in the list"].push_back(TickInList(3));
        return clicks;
    }

private:
    ui::RemoteTree tree() const { return ui::RemoteTree(program_->handle(), ::GetDlgItem(window_, kTree)); }
    ui::RemoteList list() const { return ui::RemoteList(program_->handle(), ::GetDlgItem(window_, kList)); }
    std::string SizeText() const { return ui::WindowText(::GetDlgItem(window_, kSizeText)); }

    bool Scan() {
        ui::Press(::GetDlgItem(window_, kFastScan));
        HWND chooser = program_->WaitForTopWindow("Devices", kWaitMs);
        if (!chooser) return false;
        ::Sleep(300);
        ui::RemoteList volumes(program_->handle(), ::FindWindowExA(chooser, nullptr, "SysListView32", nullptr));
        for (int r = 0; r < volumes.Count(); ++r) {
            if (volumes.Text(r, 1) != "Ticks") continue;
            volumes.ClickAt(r, 0, 10, 5);
            ::Sleep(300);
            ui::Press(::GetDlgItem(chooser, IDOK));
            return PollUntil([&] {
                const HTREEITEM top = tree().Root();
                return top && tree().FindPrefix(top, "Group") && !program_->FindTopWindow("Operation Progress") &&
                       ::IsWindowEnabled(window_);
            });
        }
        return false;
    }

    bool Open(HTREEITEM folder) {
        return tree().Click(folder, TVHT_ONITEMBUTTON) &&
               PollUntil([&] { return tree().Text(tree().Child(folder)) != "?_?_?_?_?_?_?_?_?_?_?_?_?_?_?_?_?"; });
    }

    bool Show(HTREEITEM folder) {
        return tree().Click(folder, TVHT_ONITEMLABEL) &&
               PollUntil([&] { return list().FindRow(0, "file 000049.txt") >= 0; });
    }

    bool Painted() const {
        for (HWND window : {::GetDlgItem(window_, kTree), ::GetDlgItem(window_, kList), ::GetDlgItem(window_, kSizeText),
                            window_})
            if (::GetUpdateRect(window, nullptr, FALSE)) return false;
        return true;
    }

    // From the press until the box shows `state`, the size text has changed
    // and everything is painted.
    double ProcessorMs() const {
        FILETIME created{}, ended{}, kernel{}, user{};
        if (!::GetProcessTimes(program_->handle(), &created, &ended, &kernel, &user)) return 0;
        const auto ms = [](const FILETIME& t) {
            return static_cast<double>((static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e4;
        };
        return ms(kernel) + ms(user);
    }

    template <typename Press, typename Shown>
    Cost Time(Press press, Shown shown) {
        const std::string before = SizeText();
        // What the last tick or a scroll left to paint is not this tick's.
        if (!PollUntil([&] { return Painted(); })) {
            std::fprintf(stderr, "the window never finished painting\n");
            std::exit(1);
        }
        const double start = NowMs();
        const double startCpu = ProcessorMs();
        press();
        if (!PollUntil([&] { return shown() && SizeText() != before; }) || !PollUntil([&] { return Painted(); })) {
            std::fprintf(stderr, "a tick did not show: shown %d, size text \"%s\" (before \"%s\"), painted %d\n",
                         shown() ? 1 : 0, SizeText().c_str(), before.c_str(), Painted() ? 1 : 0);
            std::exit(1);
        }
        return Cost{NowMs() - start, ProcessorMs() - startCpu};
    }

    Cost TickInTree(HTREEITEM item) {
        ::SendMessageA(tree().window(), TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(item));
        POINT box{};
        if (!tree().PointOn(item, TVHT_ONITEMSTATEICON, box)) {
            std::fprintf(stderr, "no box to click\n");
            std::exit(1);
        }
        const int state = tree().CheckState(item) == 3 ? 1 : 3;
        return Time([&] { ui::Click(tree().window(), box); }, [&] { return tree().CheckState(item) == state; });
    }

    Cost TickInList(int row) {
        const RECT cell = list().CellRect(row, 0);
        const int box = cell.bottom - cell.top - 4;
        const POINT at{cell.left + 7 + box / 2, cell.top + 2 + box / 2};
        return Time([&] { ui::Click(list().window(), at); }, [] { return true; });
    }

    std::unique_ptr<ui::RunningProgram> program_;
    HWND window_ = nullptr;
    HTREEITEM top_ = nullptr;
    HTREEITEM group_ = nullptr;
    HTREEITEM folder_ = nullptr;
};

using Costs = std::map<std::string, Cost>;  // kind of tick: the session's figures

Costs MeasureSession(const std::string& program, const std::string& image) {
    Session session(program, image);
    if (!session.Ready()) {
        std::fprintf(stderr, "%s on %s: no result to tick\n", program.c_str(), image.c_str());
        std::exit(1);
    }
    Costs costs;
    for (const auto& [kind, clicks] : session.Measure()) {
        std::vector<double> walls;
        double cpu = 0;
        for (const Cost& click : clicks) {
            walls.push_back(click.wall);
            cpu += click.cpu;
        }
        costs[kind] = Cost{Median(walls), cpu / static_cast<double>(clicks.size())};
    }
    return costs;
}

std::string BaseName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// The median of each figure over the runs, and of the runs' ratios a / b.
struct Summary {
    Cost median;
    Cost ratio;
};

Summary Summarize(const std::vector<Cost>& a, const std::vector<Cost>& b) {
    std::vector<double> walls, cpus, wallRatios, cpuRatios;
    for (std::size_t r = 0; r < a.size(); ++r) {
        walls.push_back(a[r].wall);
        cpus.push_back(a[r].cpu);
        wallRatios.push_back(a[r].wall / b[r].wall);
        if (b[r].cpu > 0) cpuRatios.push_back(a[r].cpu / b[r].cpu);
    }
    return Summary{{Median(walls), Median(cpus)}, {Median(wallRatios), Median(cpuRatios)}};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: bench_ticks RUNS REFERENCE IMAGE PROGRAM [PROGRAM...]\n");
        return 2;
    }
    const int runs = std::max(1, std::atoi(argv[1]));
    const std::vector<std::string> images = {argv[2], argv[3]};
    const std::vector<std::string> programs(argv + 4, argv + argc);
    // [program][image][kind]: one session's figures per run.
    std::vector<std::vector<std::map<std::string, std::vector<Cost>>>> costs(
        programs.size(), std::vector<std::map<std::string, std::vector<Cost>>>(images.size()));
    std::printf("%s against %s, load %s at the start\n", BaseName(images[1]).c_str(), BaseName(images[0]).c_str(),
                Load().c_str());
    for (int run = 0; run < runs; ++run) {
        for (std::size_t p = 0; p < programs.size(); ++p) {
            const std::size_t program = run % 2 ? programs.size() - 1 - p : p;
            for (std::size_t i = 0; i < images.size(); ++i) {
                const std::size_t image = (run + p) % 2 ? images.size() - 1 - i : i;
                for (const auto& [kind, cost] : MeasureSession(programs[program], images[image])) {
                    costs[program][image][kind].push_back(cost);
                    std::printf("run %d, %s, %s, %s: %.1f ms (processor %.1f ms) (load %s)\n", run + 1,
                                programs[program].c_str(), BaseName(images[image]).c_str(), kind.c_str(), cost.wall,
                                cost.cpu, Load().c_str());
                }
                std::fflush(stdout);
            }
        }
    }
    std::printf("medians of %d runs:\n", runs);
    for (std::size_t program = 0; program < programs.size(); ++program) {
        for (const auto& [kind, large] : costs[program][1]) {
            const Summary s = Summarize(large, costs[program][0][kind]);
            const Summary reference = Summarize(costs[program][0][kind], large);
            std::printf("%s, %s: %.1f ms (processor %.1f ms) on %s, %.1f ms (processor %.1f ms) on %s, ratio %.2f\n",
                        programs[program].c_str(), kind.c_str(), s.median.wall, s.median.cpu,
                        BaseName(images[1]).c_str(), reference.median.wall, reference.median.cpu,
                        BaseName(images[0]).c_str(), s.ratio.wall);
        }
    }
    for (std::size_t program = 1; program < programs.size(); ++program) {
        for (const auto& [kind, first] : costs[0][1]) {
            const Summary s = Summarize(costs[program][1][kind], first);
            std::printf("%s against %s on %s, %s: %.2f times the time (processor %.2f times)\n",
                        programs[program].c_str(), programs[0].c_str(), BaseName(images[1]).c_str(), kind.c_str(),
                        s.ratio.wall, s.ratio.cpu);
        }
    }
    std::printf("load %s at the end\n", Load().c_str());
    return 0;
}
