// What the Windows benchmarks that copy through the program's wizards under
// Wine share: blank target disks, the wizards' rows and pages. A step that
// cannot be done ends the benchmark through `fail`, with what it waited for.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ProgramDriver.h"
#include "RemoteControls.h"
#include "bench/WineBench.h"

namespace bench {

using WizardFail = std::function<void(const std::string&)>;

inline constexpr DWORD kWizardPageMs = 30000;
inline constexpr int kWizardClickAttempts = 10;
inline constexpr DWORD kWizardClickAnswerMs = 3000;

// A fresh sparse disk of `bytes`; with `mbr`, sector 0 holds an MBR without
// partitions, so the whole disk is free space.
inline bool MakeBlankDisk(const std::string& path, LONGLONG bytes, bool mbr) {
    ::DeleteFileA(path.c_str());
    HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD done = 0;
    unsigned char sector[512] = {};
    sector[440] = 0x57, sector[441] = 0x43, sector[442] = 0x50, sector[443] = 0x59;  // a disk signature
    sector[510] = 0x55, sector[511] = 0xAA;
    LARGE_INTEGER end{};
    end.QuadPart = bytes;
    const bool made = (!mbr || ::WriteFile(file, sector, sizeof sector, &done, nullptr)) &&
                      ::SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && ::SetEndOfFile(file);
    ::CloseHandle(file);
    return made;
}

// The row of disk `disk`'s records whose column reads `text`, or -1.
inline int WizardRowOf(const ui::RemoteList& list, int disk, int column, const std::string& text) {
    const int name = list.FindRow(0, "Disk " + std::to_string(disk));
    for (int row = name + 1; name >= 0 && row < list.Count(); ++row) {
        if (list.Text(row, 0).rfind("Disk ", 0) == 0) break;
        if (list.Text(row, column) == text) return row;
    }
    return -1;
}

// Clicks the row `find` gives once the list shows it, and waits for the
// wizard's message line (control `message`) to read `expected`. A click that
// comes while the wizard still turns its page is lost: it is given again
// until the message line answers.
template <typename Find>
void ClickWizardRow(HWND wizard, const ui::RemoteList& list, Find find, int message, const std::string& expected,
                    const WizardFail& fail) {
    const auto answered = [&] { return ui::WindowText(::GetDlgItem(wizard, message)) == expected; };
    for (int attempt = 0; attempt < kWizardClickAttempts && !answered(); ++attempt) {
        int row = -1;
        if (!PollUntil([&] { return (row = find()) >= 0; }, kWizardPageMs)) fail("no row for \"" + expected + "\"");
        list.ClickAt(row, 0, 30, 4);
        PollUntil(answered, kWizardClickAnswerMs);
    }
    if (!answered())
        fail("the wizard says \"" + ui::WindowText(::GetDlgItem(wizard, message)) + "\", not \"" + expected + "\"");
}

// The program started on `disks` (Windows paths, disk 0 first).
inline std::unique_ptr<ui::RunningProgram> StartProgram(const std::string& program,
                                                        const std::vector<std::string>& disks,
                                                        const WizardFail& fail) {
    ui::StartOptions options;
    options.program = program;
    options.images = disks;
    auto running = std::make_unique<ui::RunningProgram>(options);
    if (!running->started()) fail("the program did not start");
    return running;
}

inline constexpr int kDataBackupButton = 1095;

// The wizard of the Data Backup chooser's radio `radio`, opened from the
// main window `window` of `program`; its caption is `caption`.
inline HWND OpenDataBackupWizard(const ui::RunningProgram& program, HWND window, int radio, const char* caption,
                                 const WizardFail& fail) {
    ui::Press(::GetDlgItem(window, kDataBackupButton));
    const HWND chooser = program.WaitForTopWindow("Data Backup", kWizardPageMs);
    if (!chooser) fail("no Data Backup chooser");
    ::SendMessageA(::GetDlgItem(chooser, radio), BM_CLICK, 0, 0);
    ui::Press(::GetDlgItem(chooser, IDOK));
    const HWND wizard = program.WaitForTopWindow(caption, kWizardPageMs);
    if (!wizard) fail(std::string("no ") + caption + " wizard");
    return wizard;
}

// Presses the wizard's Next (control `next`) once it takes presses.
inline void PressWizardNext(HWND wizard, int next, const WizardFail& fail) {
    const HWND button = ::GetDlgItem(wizard, next);
    if (!PollUntil([&] { return ::IsWindowEnabled(button) != FALSE; }, kWizardPageMs)) fail("Next stays disabled");
    ui::Press(button);
    ::Sleep(300);
}

}  // namespace bench
