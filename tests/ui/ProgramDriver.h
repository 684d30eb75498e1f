// Drives the real program from outside, as a user would: starts it on disk
// images, finds its windows by caption, presses buttons and reads texts.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>
#include <vector>

namespace ui {

struct StartOptions {
    std::string program;              // Windows path of the executable
    std::vector<std::string> images;  // Windows paths, disk 0 first
    // A variable of the test hooks among these (VELMARIS_TEST_*, see
    // TestBuildMain.cpp) starts the program's test build in place of
    // `program`: the shipped program reads none of them.
    std::vector<std::pair<std::string, std::string>> environment;
};

class RunningProgram {
public:
    explicit RunningProgram(const StartOptions& options);
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;
    ~RunningProgram();

    bool started() const { return process_.hProcess != nullptr; }
    DWORD id() const { return process_.dwProcessId; }
    HANDLE handle() const { return process_.hProcess; }
    // The exit code, or STILL_ACTIVE when it has not ended within the time.
    DWORD WaitForExit(DWORD milliseconds);
    // The first top-level window of the program that `match` accepts, or null.
    HWND FindTopWindowWhere(const std::function<bool(HWND)>& match, bool visibleOnly = true) const;
    // A visible top-level window of the program with this caption, or null.
    HWND FindTopWindow(const std::string& caption, bool visibleOnly = true) const;
    HWND WaitForTopWindow(const std::string& caption, DWORD milliseconds) const;
    // A visible top-level window of the program with a static text child
    // showing `text` (dialogs whose caption is not ours, as the folder browser).
    HWND FindTopWindowShowing(const std::string& text) const;
    // Every top-level window of the program, one line each: caption, class,
    // whether shown, and its static texts (for the message of a failed wait).
    std::string DescribeWindows() const;

private:
    PROCESS_INFORMATION process_{};
};

// Polls `done` until it answers true or the time is up.
template <typename Done>
bool WaitUntil(Done done, DWORD milliseconds) {
    for (DWORD waited = 0;; waited += 50) {
        if (done()) return true;
        if (waited >= milliseconds) return false;
        ::Sleep(50);
    }
}

// Waits until the thread of `window` is between its handlers: a message sent
// to it from here is answered only there (or in a modal loop a handler
// opened). Once a wait has seen a handler's first change, this waits out the
// rest of that handler: the timer tick or the click it served is whole.
bool AwaitHandled(HWND window, DWORD milliseconds);

std::string WindowText(HWND window);
// The texts of the window's children of one class, in Z order.
std::vector<std::string> ChildTexts(HWND window, const std::string& className);
HWND FindChildButton(HWND window, const std::string& text);
// Presses a button without waiting for what it sets off.
void Press(HWND button);
// A child's rectangle in its parent's client coordinates.
RECT ChildRect(HWND parent, int id);
// Converts a Unix path (from the test environment) to a Windows one.
std::string WindowsPath(const std::string& unixPath);
// A fresh temporary folder of this test program's own ("velmaris-<tag>-<pid>").
std::string MakeTempFolder(const std::string& tag);
// Copies the demo disks ($VELMARIS_TEST_DATA/ui) into `folder` and names the
// copies in `options`: the program never sees the shared images.
bool CopyDemoDisks(const std::string& folder, StartOptions& options);
// Copies one more demo disk (such as "damaged.img") and names it last.
bool CopyDemoDisk(const std::string& folder, const std::string& name, StartOptions& options);
// Waits for the main window with its file list, answering the font warning on
// the way (a system without the font).
HWND WaitForMainWindow(const RunningProgram& program, DWORD milliseconds);
// The offset of `dialog`'s centre from `window`'s centre, in pixels (0, 0:
// centred on it).
POINT CentreOffset(HWND dialog, HWND window);
// A key pressed and released in a window of the program, posted.
void PostKey(HWND window, UINT key);
// The active window and the window with the keyboard focus of the thread
// that runs `window` (null when none).
struct Keyboard {
    HWND active = nullptr;
    HWND focus = nullptr;
};
Keyboard KeyboardOf(HWND window);
// A key as the keyboard gives it: posted to the window of `window`'s thread
// that has the focus (to its active window, as a system key, when none has);
// false when no window of that thread is active, so no key would reach it.
bool TypeKey(HWND window, UINT key);
// A key with Alt (or Alt or F10 alone) as the keyboard gives it: system key
// messages posted to the window of `window`'s thread that has the focus (to
// its active window when none has); false when no window of it is active.
bool TypeSystemKey(HWND window, UINT key);
// Saves the whole screen as a PNG through ImageMagick's import.
bool SaveScreenshot(const std::string& unixPngPath);

}  // namespace ui
