// The copies as users run them: the real program under Wine copies a disk
// (Disk Copy) and a partition (Copy Partition) through its wizards, timed
// from the press of OK on the "NOTE!" question to the box that says the copy
// is done; the reference is Wine's own `cmd /c copy /b` of the same bytes
// into a new file, then a flush of that file, as our copy flushes its target.
//   bench_wine_copy RUNS PROGRAM SOURCE PARTITION WORK
// SOURCE is the disk of bench/diskcopy/make-disk.sh, PARTITION the bytes of
// its first partition (2048 for 1638400 sectors) as a file of their own, WORK
// a folder for the copies; all Unix paths, PROGRAM too. Every run copies
// the disk and the partition once each way, the order of the two sides
// swapped every run. The disk copy lands on a blank disk of the same size,
// the partition in the free space of a disk with an empty MBR; both targets
// are made fresh (sparse) before every run, as the reference's new file is.
// Prints every run's times with the machine's load, then the medians and
// the median of the run-by-run ratios reference / ours (1 or more: as fast as
// Wine's own copy). The reference's time is that of the whole cmd process
// less the median start and end of `cmd /c rem` measured in the same runs.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ProgramDriver.h"
#include "RemoteControls.h"
#include "bench/WineBench.h"
#include "bench/WineWizard.h"

namespace {

using bench::Load;
using bench::Median;
using bench::NowMs;
using bench::PollUntil;
using bench::ShownWindow;

constexpr DWORD kWaitMs = 600000;
constexpr DWORD kPageMs = bench::kWizardPageMs;
constexpr LONGLONG kDiskBytes = 2LL << 30;

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "bench_wine_copy: %s\n", what.c_str());
    std::exit(1);
}

// While the copy runs, the bench looks for the program's windows by caption
// alone, one request to Wine's server each, every kCopyPollMs: walking every
// window and reading its caption (FindTopWindow) would cost the program's
// processors and Wine's server hundreds of requests a second, which the
// reference does not pay. The program's windows are the only ones of this
// prefix.
constexpr DWORD kCopyPollMs = 20;

// A fresh sparse disk of kDiskBytes, with an empty MBR when `mbr`.
void MakeBlankDisk(const std::string& path, bool mbr) {
    if (!bench::MakeBlankDisk(path, kDiskBytes, mbr)) Fail("cannot make " + path);
}

// One whole process of Wine's own, its time in milliseconds.
double RunCommand(const std::string& command) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::string line = command;
    const double start = NowMs();
    if (!::CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                          &process))
        Fail("cannot run " + command);
    ::WaitForSingleObject(process.hProcess, INFINITE);
    const double ms = NowMs() - start;
    DWORD code = 1;
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    if (code != 0) Fail(command + " ended with " + std::to_string(code));
    return ms;
}

// The reference: copy /b into a new file, then the file flushed.
double ReferenceCopy(const std::string& from, const std::string& to) {
    ::DeleteFileA(to.c_str());
    const double start = NowMs();
    RunCommand("cmd /c copy /b \"" + from + "\" \"" + to + "\" >nul");
    HANDLE file = ::CreateFileA(to.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE || !::FlushFileBuffers(file)) Fail("cannot flush " + to);
    ::CloseHandle(file);
    const double ms = NowMs() - start;
    ::DeleteFileA(to.c_str());
    return ms;
}

// Where one copy through the program spent its time, in milliseconds from
// the press of OK.
struct ProgramCopy {
    double progressShown = -1;  // the Operation Progress dialog is up
    double progressGone = -1;   // the executor has ended
    double done = -1;           // the box that says so
};

class Session {
public:
    Session(const std::string& program, const std::vector<std::string>& disks)
        : program_(bench::StartProgram(program, disks, Fail)) {
        window_ = ui::WaitForMainWindow(*program_, kWaitMs);
        if (!window_) Fail("no main window");
    }
    ~Session() {
        ::PostMessageA(window_, WM_CLOSE, 0, 0);
        program_->WaitForExit(kPageMs);
    }

    ProgramCopy CopyDisk() {
        const HWND wizard = OpenWizard(1106, "Disk Copy");
        ui::RemoteList disks(program_->handle(), ::GetDlgItem(wizard, 1098));
        ClickRow(wizard, disks, [&] { return disks.FindRow(1, "0"); }, 1112, "Please click Next.");
        PressNext(wizard, 1100);
        ClickRow(wizard, disks, [&] { return disks.FindRow(1, "1"); }, 1112,
                 "All data from the source disk will be copied there. During copy operation, destination disk "
                 "content will be deleted.");
        PressNext(wizard, 1100);
        if (!PollUntil([&] { return ui::WindowText(::GetDlgItem(wizard, 1100)) == "Finish"; }, kPageMs))
            Fail("Disk Copy: no Finish page");
        return Finish(wizard, 1100, "Disk copy completed.");
    }

    ProgramCopy CopyPartition() {
        const HWND wizard = OpenWizard(1107, "Copy Partition");
        ui::RemoteList rows(program_->handle(), ::GetDlgItem(wizard, 1102));
        ClickRow(wizard, rows, [&] { return RowOf(rows, 0, 1, "NTFS"); }, 32808, "Please click Next");
        PressNext(wizard, 1104);
        ClickRow(wizard, rows, [&] { return RowOf(rows, 1, 6, "Unallocated"); }, 32808, "Please click Next.");
        PressNext(wizard, 1104);
        if (!PollUntil([&] { return ui::WindowText(::GetDlgItem(wizard, 32808)) == "Please click Finish to continue."; },
                       kPageMs))
            Fail("Copy Partition: no Finish page");
        return Finish(wizard, 1104, "Copy partition finished.");
    }

private:
    HWND OpenWizard(int radio, const char* caption) {
        const HWND wizard = bench::OpenDataBackupWizard(*program_, window_, radio, caption, Fail);
        ::Sleep(300);
        return wizard;
    }

    static int RowOf(const ui::RemoteList& list, int disk, int column, const std::string& text) {
        return bench::WizardRowOf(list, disk, column, text);
    }

    template <typename Find>
    void ClickRow(HWND wizard, const ui::RemoteList& list, Find find, int message, const std::string& expected) {
        bench::ClickWizardRow(wizard, list, find, message, expected, Fail);
    }

    void PressNext(HWND wizard, int next) { bench::PressWizardNext(wizard, next, Fail); }

    ProgramCopy Finish(HWND wizard, int next, const std::string& success) {
        PressNext(wizard, next);
        const HWND note = program_->WaitForTopWindow("NOTE!", kPageMs);
        if (!note) Fail("no NOTE! question");
        ProgramCopy copy;
        const double start = NowMs();
        ui::Press(::GetDlgItem(note, IDOK));
        HWND box = nullptr;
        const bool ended = PollUntil(
            [&] {
                const bool progress = ShownWindow("Operation Progress") != nullptr;
                if (progress && copy.progressShown < 0) copy.progressShown = NowMs() - start;
                if (!progress && copy.progressShown >= 0 && copy.progressGone < 0) copy.progressGone = NowMs() - start;
                if (progress) return false;
                for (const char* caption : {"Info", "Copy disk error!", "Copy partition error!", "Error!"})
                    if ((box = ShownWindow(caption))) return true;
                return false;
            },
            kWaitMs, kCopyPollMs);
        copy.done = NowMs() - start;
        std::string text;
        for (const std::string& line : ui::ChildTexts(box, "Static")) text += line;
        if (!ended || text != success) Fail("the copy ended with \"" + text + "\"");
        ui::Press(::GetDlgItem(box, IDOK));
        PollUntil([&] { return !::IsWindow(wizard); }, kPageMs);
        return copy;
    }

    std::unique_ptr<ui::RunningProgram> program_;
    HWND window_ = nullptr;
};

struct Side {
    std::vector<double> ours, progress, reference;
};

void Report(const char* what, const Side& side) {
    std::vector<double> ratios;
    for (std::size_t k = 0; k < side.ours.size(); ++k) ratios.push_back(side.reference[k] / side.ours[k]);
    std::sort(ratios.begin(), ratios.end());
    std::printf("%s: ours %.2f s (executor %.2f s), Wine's copy /b and flush %.2f s, speed %.2fx (%.2f-%.2f)\n", what,
                Median(side.ours) / 1000, Median(side.progress) / 1000, Median(side.reference) / 1000,
                Median(ratios), ratios.front(), ratios.back());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: bench_wine_copy RUNS PROGRAM SOURCE PARTITION WORK\n");
        return 2;
    }
    const int runs = std::max(1, std::atoi(argv[1]));
    const std::string program = ui::WindowsPath(argv[2]), source = ui::WindowsPath(argv[3]);
    const std::string partition = ui::WindowsPath(argv[4]), work = ui::WindowsPath(argv[5]);
    const std::string target = work + "\\target.img", copied = work + "\\copy-b.bin";
    std::printf("load %s at the start; %d runs, the first side swapped every run\n", Load().c_str(), runs);
    Side disk, part;
    std::vector<double> cmdStart;
    RunCommand("cmd /c rem");  // warm-up of cmd
    for (int run = 0; run < runs; ++run) {
        for (int side = 0; side < 2; ++side) {
            if ((side == 0) == (run % 2 == 0)) {
                MakeBlankDisk(target, false);
                ProgramCopy d = Session(program, {source, target}).CopyDisk();
                MakeBlankDisk(target, true);
                ProgramCopy p = Session(program, {source, target}).CopyPartition();
                disk.ours.push_back(d.done), disk.progress.push_back(d.progressGone);
                part.ours.push_back(p.done), part.progress.push_back(p.progressGone);
                std::printf("run %d ours: disk %.0f ms (progress up %.0f, executor done %.0f), partition %.0f ms "
                            "(progress up %.0f, executor done %.0f) (load %s)\n",
                            run + 1, d.done, d.progressShown, d.progressGone, p.done, p.progressShown, p.progressGone,
                            Load().c_str());
            } else {
                cmdStart.push_back(RunCommand("cmd /c rem"));
                disk.reference.push_back(ReferenceCopy(source, copied));
                part.reference.push_back(ReferenceCopy(partition, copied));
                std::printf("run %d copy /b: disk %.0f ms, partition %.0f ms, cmd alone %.0f ms (load %s)\n", run + 1,
                            disk.reference.back(), part.reference.back(), cmdStart.back(), Load().c_str());
            }
            std::fflush(stdout);
        }
    }
    ::DeleteFileA(target.c_str());
    const double start = Median(cmdStart);
    for (Side* side : {&disk, &part})
        for (double& ms : side->reference) ms -= start;
    Report("Disk Copy of 2 GiB", disk);
    Report("Copy Partition of 800 MiB", part);
    std::printf("load %s at the end\n", Load().c_str());
    return 0;
}
