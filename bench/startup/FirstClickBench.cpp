// How soon the program answers the user while it lists the disks, with a
// large NTFS volume beside the demo disks and without it: the real program
// under Wine, started on the demo disks (and a blank disk a Copy Partition
// goes to), and on the same disks with one more, the disk of an NTFS volume
// of many files. Two times of each start:
//   first click: from the start of the process until the main window answers
//     a press of its Data Backup button (the chooser shows); the press is
//     given again every kPressMs from the moment the main window stands, as a
//     user clicks again, and the presses it took are counted;
//   return: a Copy Partition of the demo NTFS volume to the blank disk,
//     from the end of its executor (the Operation Progress dialog gone)
//     through the listing of every disk after it, the box that says the copy
//     is done (OK pressed at once), until the main window answers a press
//     again.
//   bench_first_click RUNS PROGRAM BIG DEMO-MBR DEMO-GPT WORK
// All Unix paths. BIG is the disk of the large volume, WORK a folder for the
// blank disk (made fresh before every start). Every run starts the program
// once each way, the order swapped every run; prints every start and the
// medians, and the median of the run-by-run ratios (with the large disk over
// without it).
#include <windows.h>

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
constexpr DWORD kPressMs = 250;
constexpr double kQuietMs = 500;
using bench::kDataBackupButton;
constexpr int kCopyPartitionRadio = 1107;
constexpr int kCopyPartitionList = 1102;
constexpr int kCopyPartitionNext = 1104;
constexpr int kCopyPartitionMessage = 32808;
constexpr LONGLONG kBlankDiskBytes = 256LL << 20;
constexpr int kTargetDisk = 2;  // after the two demo disks

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "bench_first_click: %s\n", what.c_str());
    std::exit(1);
}

struct Start {
    double firstClick = -1;  // ms from the start of the process
    int presses = 0;
    double returned = -1;  // ms from the executor's end
};

class Session {
public:
    Session(const std::string& program, const std::vector<std::string>& disks)
        : start_(NowMs()), program_(bench::StartProgram(program, disks, Fail)) {}
    ~Session() {
        if (window_) ::PostMessageA(window_, WM_CLOSE, 0, 0);
        program_->WaitForExit(kPageMs);
    }

    Start Run() {
        Start result;
        window_ = ui::WaitForMainWindow(*program_, kWaitMs);
        if (!window_) Fail("no main window");
        double answered = 0;
        result.presses = AnswerPress(answered);
        result.firstClick = answered - start_;
        const double executorEnded = CopyPartition();
        AnswerPress(answered);
        result.returned = answered - executorEnded;
        return result;
    }

private:
    // Presses Data Backup until the chooser shows (the moment goes to
    // `answered`), then closes it: the presses it took.
    int AnswerPress(double& answered) {
        const HWND button = ::GetDlgItem(window_, kDataBackupButton);
        int presses = 0;
        HWND chooser = nullptr;
        while (!chooser) {
            if (++presses > 1000) Fail("the main window answers no press");
            ui::Press(button);
            PollUntil([&] { return (chooser = ShownWindow("Data Backup")) != nullptr; }, kPressMs, 2);
        }
        answered = NowMs();
        // Presses given while the window was busy wait in its queue, and each
        // opens the chooser again once it closes: each is closed in turn,
        // until none has come for kQuietMs.
        double quietSince = NowMs();
        const bool quiet = PollUntil(
            [&] {
                if (const HWND again = ShownWindow("Data Backup")) {
                    ui::Press(::GetDlgItem(again, IDCANCEL));
                    quietSince = NowMs();
                }
                return NowMs() - quietSince > kQuietMs;
            },
            kPageMs, 20);
        if (!quiet) Fail("the chooser stays");
        return presses;
    }

    // The demo NTFS volume into the blank disk's free space; the moment the
    // executor ended.
    double CopyPartition() {
        const HWND wizard =
            bench::OpenDataBackupWizard(*program_, window_, kCopyPartitionRadio, "Copy Partition", Fail);
        ui::RemoteList rows(program_->handle(), ::GetDlgItem(wizard, kCopyPartitionList));
        // The source's row by its file system (column 1), the target's by its kind (column 6).
        const auto rowOf = [&rows](int disk, int column, const char* text) {
            return [&rows, disk, column, text] { return bench::WizardRowOf(rows, disk, column, text); };
        };
        bench::ClickWizardRow(wizard, rows, rowOf(0, 1, "NTFS"), kCopyPartitionMessage, "Please click Next", Fail);
        bench::PressWizardNext(wizard, kCopyPartitionNext, Fail);
        bench::ClickWizardRow(wizard, rows, rowOf(kTargetDisk, 6, "Unallocated"), kCopyPartitionMessage,
                              "Please click Next.", Fail);
        bench::PressWizardNext(wizard, kCopyPartitionNext, Fail);
        if (!PollUntil([&] { return Message(wizard) == "Please click Finish to continue."; }, kPageMs))
            Fail("Copy Partition: no Finish page");
        bench::PressWizardNext(wizard, kCopyPartitionNext, Fail);
        const HWND note = program_->WaitForTopWindow("NOTE!", kPageMs);
        if (!note) Fail("no NOTE! question");
        ui::Press(::GetDlgItem(note, IDOK));
        double ended = -1;
        bool progressSeen = false;
        HWND box = nullptr;
        PollUntil(
            [&] {
                if (ShownWindow("Operation Progress")) return progressSeen = true, false;
                if (progressSeen && ended < 0) ended = NowMs();
                if (!(box = ShownWindow("Info"))) return false;
                if (ended < 0) ended = NowMs();  // the progress dialog came and went unseen
                return true;
            },
            kWaitMs, 5);
        std::string text;
        for (const std::string& line : ui::ChildTexts(box, "Static")) text += line;
        if (!box || text != "Copy partition finished.") Fail("the copy ended with \"" + text + "\"");
        ui::Press(::GetDlgItem(box, IDOK));
        PollUntil([&] { return !::IsWindow(wizard); }, kPageMs);
        return ended;
    }

    static std::string Message(HWND wizard) { return ui::WindowText(::GetDlgItem(wizard, kCopyPartitionMessage)); }

    double start_ = 0;
    std::unique_ptr<ui::RunningProgram> program_;
    HWND window_ = nullptr;
};

void Report(const char* what, const std::vector<double>& alone, const std::vector<double>& beside) {
    std::vector<double> ratios;
    for (std::size_t k = 0; k < alone.size(); ++k) ratios.push_back(beside[k] / alone[k]);
    std::sort(ratios.begin(), ratios.end());
    std::printf("%s: demo disks alone %.0f ms, with the large disk beside them %.0f ms, ratio %.2f (%.2f-%.2f)\n",
                what, Median(alone), Median(beside), Median(ratios), ratios.front(), ratios.back());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: bench_first_click RUNS PROGRAM BIG DEMO-MBR DEMO-GPT WORK\n");
        return 2;
    }
    const int runs = std::max(1, std::atoi(argv[1]));
    const std::string program = ui::WindowsPath(argv[2]), big = ui::WindowsPath(argv[3]);
    const std::string blank = ui::WindowsPath(argv[6]) + "\\blank.img";
    const std::vector<std::string> demo{ui::WindowsPath(argv[4]), ui::WindowsPath(argv[5]), blank};
    std::printf("load %s at the start; %d runs, the first side swapped every run\n", Load().c_str(), runs);
    std::vector<double> clickAlone, clickBeside, returnAlone, returnBeside;
    for (int run = 0; run < runs; ++run) {
        for (int side = 0; side < 2; ++side) {
            const bool beside = (side == 0) == (run % 2 == 0);
            std::vector<std::string> disks = demo;
            if (beside) disks.push_back(big);
            if (!bench::MakeBlankDisk(blank, kBlankDiskBytes, true)) Fail("cannot make " + blank);
            const Start s = Session(program, disks).Run();
            (beside ? clickBeside : clickAlone).push_back(s.firstClick);
            (beside ? returnBeside : returnAlone).push_back(s.returned);
            std::printf("run %d %s: first click answered %.0f ms (%d presses), return after Copy Partition %.0f ms "
                        "(load %s)\n",
                        run + 1, beside ? "with the large disk" : "demo disks alone", s.firstClick, s.presses,
                        s.returned, Load().c_str());
            std::fflush(stdout);
        }
    }
    ::DeleteFileA(blank.c_str());
    Report("first click", clickAlone, clickBeside);
    Report("return after Copy Partition", returnAlone, returnBeside);
    std::printf("load %s at the end\n", Load().c_str());
    return 0;
}
