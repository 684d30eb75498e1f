// A Fast Scan as users run it: the real program under Wine, started on a disk
// image, lists the deleted files of the volume with the label given. Timed
// from the press of OK in the volume chooser until the tree shows the volume
// and the window is the user's again (no progress dialog, the main window
// enabled). One scan per process: bench/winescan/run.sh runs it in turn with
// the native engine's scan of the same volume.
//   bench_wine_scan PROGRAM IMAGE LABEL
// PROGRAM and IMAGE are Unix paths. Prints "scan-ms: N" and, beside it, when
// the first progress dialog showed and when the last one went, in
// milliseconds from the press.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ProgramDriver.h"
#include "RemoteControls.h"
#include "bench/WineBench.h"

namespace {

using bench::NowMs;
using bench::PollUntil;
using bench::ShownWindow;

constexpr int kFastScan = 1000;
constexpr int kTree = 1004;
constexpr DWORD kWaitMs = 600000;
constexpr DWORD kPageMs = 30000;
// While the scan runs the bench looks for the progress dialog by its caption
// alone, one request to Wine's server, every kScanPollMs; it asks the tree
// only once the dialog is gone. Reading the program's windows more often
// would take the processors the scan runs on.
constexpr DWORD kScanPollMs = 20;

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "bench_wine_scan: %s\n", what.c_str());
    std::exit(1);
}

// The chooser's row of the volume labelled `label` selected; false when it
// is not listed.
bool SelectVolume(const ui::RemoteList& volumes, const std::string& label) {
    int row = -1;
    if (!PollUntil([&] { return (row = volumes.FindRow(1, label)) >= 0; }, kPageMs, 20)) return false;
    volumes.ClickAt(row, 0, 10, 5);
    return PollUntil([&] { return volumes.Selected() == row; }, kPageMs, 20);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_wine_scan PROGRAM IMAGE LABEL\n");
        return 2;
    }
    ui::StartOptions options;
    options.program = ui::WindowsPath(argv[1]);
    options.images = {ui::WindowsPath(argv[2])};
    const std::string label = argv[3];
    ui::RunningProgram program(options);
    if (!program.started()) Fail("the program did not start");
    const HWND window = ui::WaitForMainWindow(program, kWaitMs);
    if (!window) Fail("no main window");

    ui::Press(::GetDlgItem(window, kFastScan));
    const HWND chooser = program.WaitForTopWindow("Devices", kPageMs);
    if (!chooser) Fail("no volume chooser");
    ui::RemoteList volumes(program.handle(), ::FindWindowExA(chooser, nullptr, "SysListView32", nullptr));
    if (!SelectVolume(volumes, label)) Fail("no volume labelled " + label);

    const ui::RemoteTree tree(program.handle(), ::GetDlgItem(window, kTree));
    double progressShown = -1, progressGone = -1;
    const double start = NowMs();
    ui::Press(::GetDlgItem(chooser, IDOK));
    const bool done = PollUntil(
        [&] {
            if (ShownWindow("Operation Progress")) {
                if (progressShown < 0) progressShown = NowMs() - start;
                progressGone = -1;
                return false;
            }
            if (progressShown < 0) return false;
            if (progressGone < 0) progressGone = NowMs() - start;
            return ::IsWindowEnabled(window) && tree.Root() != nullptr;
        },
        kWaitMs, kScanPollMs);
    const double ms = NowMs() - start;
    if (!done) Fail("the scan did not end");
    std::printf("scan-ms: %.0f (progress up at %.0f, gone at %.0f)\n", ms, progressShown, progressGone);
    ::PostMessageA(window, WM_CLOSE, 0, 0);
    program.WaitForExit(kPageMs);
    return 0;
}
