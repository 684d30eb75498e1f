/*
 * Starts the tested program as a separate process and works it from outside through window
 * messages. The constructor of RunningProgram builds the child's environment and command line, and
 * the window searches then go by the process id it got, so windows of other processes never match.
 * Waiting is done by polling: search, sleep, search again until a limit. Clicks and keys are
 * posted, so a caller must wait for their effect before it reads a result. The free functions
 * beside the class read captions, positions and focus, copy disk images and take screenshots.
 */
#include "ProgramDriver.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ui {

namespace {

constexpr DWORD kPollMs = 20;

// Carried through EnumWindows as its LPARAM. The match pointer is borrowed from the caller, which
// is enough because EnumWindows returns only after the last callback.
struct WindowSearch {
    DWORD process;
    bool visibleOnly;
    const std::function<bool(HWND)>* match;
    HWND found;
};

// TRUE asks for the next window and FALSE ends the enumeration, so found holds the first match, or
// stays null when nothing matched.
BOOL CALLBACK MatchTopWindow(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<WindowSearch*>(param);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    if (owner != search->process) return TRUE;
    if (search->visibleOnly && !::IsWindowVisible(window)) return TRUE;
    if (!(*search->match)(window)) return TRUE;
    search->found = window;
    return FALSE;
}

// Builds the ANSI block CreateProcess expects: name=value entries, each ended by a NUL, with one
// more NUL after the last. Images are joined by semicolons, so {a.img, b.img} becomes
// "a.img;b.img".
std::string BuildEnvironment(const StartOptions& options) {
    std::string block;
    for (char *env = ::GetEnvironmentStringsA(), *p = env; *p; p += std::strlen(p) + 1) {
        const std::string entry(p);
        // Inherited values of these two are dropped, so the child sees only what the options give
        // it. rfind with position 0 tests for a prefix.
        if (entry.rfind("VELMARIS_DISK_IMAGES=", 0) == 0 || entry.rfind("VELMARIS_TEST_OS_VERSION=", 0) == 0) continue;
        block += entry;
        block.push_back('\0');
    }
    std::string images;
    for (const std::string& image : options.images) images += (images.empty() ? "" : ";") + image;
    block += "VELMARIS_DISK_IMAGES=" + images;
    block.push_back('\0');
    for (const auto& [name, value] : options.environment) {
        block += name + "=" + value;
        block.push_back('\0');
    }
    block.push_back('\0');
    return block;
}

// A test that sets a variable of the test hooks runs the program's test
// build, the only one that reads them. The benchmarks, built without the test
// build, time the shipped program and set none.
std::string ProgramOf(const StartOptions& options) {
#ifdef VELMARIS_TEST_PROGRAM
    // One variable with the prefix is enough to switch programs. The macro holds a Unix path and
    // is converted here, while options.program is used as given.
    for (const auto& variable : options.environment)
        if (variable.first.rfind("VELMARIS_TEST_", 0) == 0) return WindowsPath(VELMARIS_TEST_PROGRAM);
#endif
    return options.program;
}

}  // namespace

RunningProgram::RunningProgram(const StartOptions& options) {
    // The quotes keep a path with spaces together, since CreateProcess takes the program from the
    // command line here.
    std::string command = "\"" + ProgramOf(options) + "\"";
    std::string environment = BuildEnvironment(options);
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    // A failed start leaves the handles null, which is how the destructor knows there is nothing
    // to end or close.
    if (!::CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, environment.data(), nullptr, &startup,
                          &process_))
        process_ = {};
}

RunningProgram::~RunningProgram() {
    if (!process_.hProcess) return;
    // A wait of zero only asks whether the process still runs. After a kill, the second wait gives
    // it up to five seconds to be gone before the handles are closed.
    if (::WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
        ::TerminateProcess(process_.hProcess, 1);
        ::WaitForSingleObject(process_.hProcess, 5000);
    }
    ::CloseHandle(process_.hThread);
    ::CloseHandle(process_.hProcess);
}

// STILL_ACTIVE (259) stands for a timeout, so a program that exits with 259 looks the same as one
// still running.
DWORD RunningProgram::WaitForExit(DWORD milliseconds) {
    if (::WaitForSingleObject(process_.hProcess, milliseconds) != WAIT_OBJECT_0) return STILL_ACTIVE;
    DWORD code = STILL_ACTIVE;
    ::GetExitCodeProcess(process_.hProcess, &code);
    return code;
}

HWND RunningProgram::FindTopWindowWhere(const std::function<bool(HWND)>& match, bool visibleOnly) const {
    WindowSearch search{process_.dwProcessId, visibleOnly, &match, nullptr};
    ::EnumWindows(MatchTopWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND RunningProgram::FindTopWindow(const std::string& caption, bool visibleOnly) const {
    return FindTopWindowWhere([&](HWND window) { return WindowText(window) == caption; }, visibleOnly);
}

HWND RunningProgram::WaitForTopWindow(const std::string& caption, DWORD milliseconds) const {
    // The search comes before the limit is checked, so even a limit of 0 looks once. The count
    // adds up the sleeps, not the time the searches take. A program that has ended stops the wait
    // early.
    for (DWORD waited = 0;; waited += kPollMs) {
        if (HWND window = FindTopWindow(caption)) return window;
        if (waited >= milliseconds || ::WaitForSingleObject(process_.hProcess, 0) == WAIT_OBJECT_0) return nullptr;
        ::Sleep(kPollMs);
    }
}

HWND RunningProgram::FindTopWindowShowing(const std::string& text) const {
    return FindTopWindowWhere([&](HWND window) {
        const std::vector<std::string> texts = ChildTexts(window, "Static");
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    });
}

std::string RunningProgram::DescribeWindows() const {
    std::vector<HWND> windows;
    // The matcher always answers false, which makes the enumeration visit every window, hidden
    // ones included, instead of stopping at the first.
    FindTopWindowWhere(
        [&](HWND window) {
            windows.push_back(window);
            return false;
        },
        false);
    std::string out;
    for (HWND window : windows) {
        char name[64] = {};
        ::GetClassNameA(window, name, sizeof name);
        out += "[" + WindowText(window) + "] " + name + (::IsWindowVisible(window) ? " shown" : " hidden");
        for (const std::string& text : ChildTexts(window, "Static"))
            if (!text.empty()) out += " | " + text;
        out += "\n";
    }
    if (::WaitForSingleObject(process_.hProcess, 0) == WAIT_OBJECT_0) out += "(the program has ended)\n";
    return out.empty() ? "(no window)\n" : out;
}

std::string WindowText(HWND window) {
    char text[1024] = {};
    ::GetWindowTextA(window, text, sizeof text);
    return text;
}

// Looks at direct children only, in Z order. Class names are compared without regard to case, as
// Windows does.
std::vector<std::string> ChildTexts(HWND window, const std::string& className) {
    std::vector<std::string> texts;
    for (HWND child = ::GetWindow(window, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        char name[64] = {};
        ::GetClassNameA(child, name, sizeof name);
        if (_stricmp(name, className.c_str()) == 0) texts.push_back(WindowText(child));
    }
    return texts;
}

HWND FindChildButton(HWND window, const std::string& text) {
    return ::FindWindowExA(window, nullptr, "Button", text.c_str());
}

// Posted rather than sent: a click that opens a modal dialog would hold a sent message until that
// dialog closed.
void Press(HWND button) { ::PostMessageA(button, BM_CLICK, 0, 0); }

// WM_NULL does nothing, so an answer only shows that the window's thread is taking messages. Sent
// messages overtake posted ones, so true does not prove that an earlier Press was handled.
bool AwaitHandled(HWND window, DWORD milliseconds) {
    DWORD_PTR answer = 0;
    return ::SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL, milliseconds, &answer) != 0;
}

// The rectangle is mapped from screen to parent coordinates as two points, hence the count of 2.
RECT ChildRect(HWND parent, int id) {
    RECT r{};
    ::GetWindowRect(::GetDlgItem(parent, id), &r);
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

std::string WindowsPath(const std::string& unixPath) {
    std::string path = "Z:" + unixPath;
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

// GetTempPath ends its answer with a backslash, so none is added. The process id keeps test
// programs running side by side apart.
std::string MakeTempFolder(const std::string& tag) {
    char temp[MAX_PATH] = {};
    ::GetTempPathA(MAX_PATH, temp);
    const std::string folder = std::string(temp) + "velmaris-" + tag + "-" + std::to_string(::GetCurrentProcessId());
    ::CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}

// The image joins the options only after its copy succeeded. The test works on the copy, and an
// earlier file of that name is overwritten.
bool CopyDemoDisk(const std::string& folder, const std::string& name, StartOptions& options) {
    const char* data = std::getenv("VELMARIS_TEST_DATA");
    const std::string source = WindowsPath(std::string(data ? data : "") + "/ui/");
    const std::string target = folder + "\\" + name;
    if (!::CopyFileA((source + name).c_str(), target.c_str(), FALSE)) return false;
    options.images.push_back(target);
    return true;
}

bool CopyDemoDisks(const std::string& folder, StartOptions& options) {
    return CopyDemoDisk(folder, "mbr.img", options) && CopyDemoDisk(folder, "gpt.img", options);
}

// Centres are halved in whole pixels, so a centred dialog can be one pixel off: edges 0 and 101
// give 50, not 50.5.
POINT CentreOffset(HWND dialog, HWND window) {
    RECT d{}, w{};
    ::GetWindowRect(dialog, &d);
    ::GetWindowRect(window, &w);
    return {(d.left + d.right) / 2 - (w.left + w.right) / 2, (d.top + d.bottom) / 2 - (w.top + w.bottom) / 2};
}

// The low word is the repeat count of 1. Bits 30 and 31 in the release say that the key was down
// and is now going up.
void PostKey(HWND window, UINT key) {
    ::PostMessageA(window, WM_KEYDOWN, key, 1);
    ::PostMessageA(window, WM_KEYUP, key, 0xC0000001);
}

// GetFocus sees only the calling thread's windows, so the other process's thread is asked instead.
// On failure both handles are null.
Keyboard KeyboardOf(HWND window) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!::GetGUIThreadInfo(::GetWindowThreadProcessId(window, nullptr), &info)) return {};
    return {info.hwndActive, info.hwndFocus};
}

bool TypeKey(HWND window, UINT key) {
    const Keyboard keyboard = KeyboardOf(window);
    if (!keyboard.active) return false;
    if (keyboard.focus) {
        PostKey(keyboard.focus, key);
        return true;
    }
    // With no window focused the system hands a key to the active window as
    // a system key, which the dialog manager leaves alone.
    ::PostMessageA(keyboard.active, WM_SYSKEYDOWN, key, 1);
    ::PostMessageA(keyboard.active, WM_SYSKEYUP, key, 0xC0000001);
    return true;
}

bool TypeSystemKey(HWND window, UINT key) {
    const Keyboard keyboard = KeyboardOf(window);
    if (!keyboard.active) return false;
    const HWND target = keyboard.focus ? keyboard.focus : keyboard.active;
    // Bit 29: Alt is down; F10 alone comes without it.
    const LPARAM alt = key == VK_F10 ? 0 : 0x20000000;
    ::PostMessageA(target, WM_SYSKEYDOWN, key, alt | 1);
    ::PostMessageA(target, WM_SYSKEYUP, key, alt | 0xC0000001);
    return true;
}

namespace {

bool PointsToPartitionRecovery(HWND box) {
    for (const std::string& text : ChildTexts(box, "Static"))
        if (text.find(" Partition Recovery ") != std::string::npos) return true;
    return false;
}

}  // namespace

// Boxes that come up during the start are answered on each turn until the main window is ready. An
// "Error!" box that fits neither case is left open.
HWND WaitForMainWindow(const RunningProgram& program, DWORD milliseconds) {
    for (DWORD waited = 0; waited < milliseconds; waited += 50) {
        if (HWND box = program.FindTopWindow("Missing Font File!")) Press(FindChildButton(box, "OK"));
        // The start-up scan's offer to mend a disk's EBR chain is declined:
        // every disk reaches the test as it arrived. Its word where it
        // offers nothing, that Partition Recovery finds the drives, is read.
        if (HWND box = program.FindTopWindow("Error!")) {
            // A Cancel button marks the box as an offer; without one, the text decides whether OK
            // may be pressed.
            if (HWND cancel = ::GetDlgItem(box, IDCANCEL)) Press(cancel);
            else if (PointsToPartitionRecovery(box)) Press(FindChildButton(box, "OK"));
        }
        HWND window = program.FindTopWindow("Velmaris Data Recovery");
        // The caption alone is not enough: the window counts as ready once its control 1005
        // exists.
        if (window && ::GetDlgItem(window, 1005)) return window;
        ::Sleep(50);
    }
    return nullptr;
}

bool SaveScreenshot(const std::string& unixPngPath) {
    const std::string windowsPath = WindowsPath(unixPngPath);
    ::DeleteFileA(windowsPath.c_str());
    // Wine starts a Unix program given by its Unix path, but does not let us
    // wait for it: the picture is done once its file stops growing.
    std::string command = "/usr/bin/import -window root " + unixPngPath;
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!::CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    // Two equal, non-zero sizes 100 ms apart mean the file is finished: 0, 0, 4096, 9000, 9000
    // ends at the fifth reading. The old file was deleted first so that its size cannot pass for
    // the new one. After 300 turns, about 30 seconds, the wait gives up.
    LONGLONG last = -1;
    for (int i = 0; i < 300; ++i) {
        ::Sleep(100);
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (!::GetFileAttributesExA(windowsPath.c_str(), GetFileExInfoStandard, &data)) continue;
        const LONGLONG size = (static_cast<LONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        if (size > 0 && size == last) return true;
        last = size;
    }
    return false;
}

}  // namespace ui
