// Drives the real program from outside, as a user would: starts it on disk
// images, finds its windows by caption, presses buttons and reads texts.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

namespace ui {

struct StartOptions {
    std::string program;                       // Windows path of the executable
    std::vector<std::string> images;           // Windows paths, disk 0 first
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
    // The exit code, or STILL_ACTIVE when it has not ended within the time.
    DWORD WaitForExit(DWORD milliseconds);
    // A visible top-level window of the program with this caption, or null.
    HWND FindTopWindow(const std::string& caption, bool visibleOnly = true) const;
    HWND WaitForTopWindow(const std::string& caption, DWORD milliseconds) const;

private:
    PROCESS_INFORMATION process_{};
};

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
// Saves the whole screen as a PNG through ImageMagick's import.
bool SaveScreenshot(const std::string& unixPngPath);

}  // namespace ui
