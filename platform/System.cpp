// The hooks and test overrides of the system services, common to both builds.
#include "platform/System.h"

#include <cctype>
#include <condition_variable>
#include <mutex>

#include "platform/SystemBackend.h"

namespace platform {
namespace {

// The process-wide settings of this file, behind one lock.
struct SystemSettings {
    std::mutex mutex;
    MessageBoxHook messageBox;
    ExitProcessHook exitProcess;
    Win32Error threadStartFailure = kErrorSuccess;
    bool versionOverridden = false;
    std::optional<OsVersionInfo> version;
    std::optional<std::string> systemDirectory;
    std::optional<std::string> moduleFileName;
    std::function<void(std::uint32_t)> sleep;
    // Threads held before their work (tests), and the threads whose work
    // has not returned yet.
    bool holdThreads = false;
    std::condition_variable threadsReleased;
    int runningThreads = 0;
};

SystemSettings& settings() {
    static SystemSettings s;
    return s;
}

char driveOf(const std::string& path) {
    if (path.size() < 2 || path[1] != ':') return 0;
    return static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
}

// A started thread's whole life: held while a test holds thread starts,
// then the work; it counts as running until the work has returned and what
// it captured is gone.
void RunStartedThread(std::function<void()> work) {
    auto& s = settings();
    {
        std::unique_lock lock(s.mutex);
        s.threadsReleased.wait(lock, [&s] { return !s.holdThreads; });
    }
    work();
    work = nullptr;
    std::lock_guard lock(s.mutex);
    --s.runningThreads;
}

}  // namespace

bool StartThread(std::function<void()> work) {
    auto& s = settings();
    {
        std::lock_guard lock(s.mutex);
        if (s.threadStartFailure != kErrorSuccess) {
            SetLastError(s.threadStartFailure);
            return false;
        }
        ++s.runningThreads;
    }
    if (backend::startDetachedThread([work = std::move(work)]() mutable { RunStartedThread(std::move(work)); }))
        return true;
    const Win32Error error = GetLastError();
    {
        std::lock_guard lock(s.mutex);
        --s.runningThreads;
    }
    SetLastError(error);
    return false;
}

void FailThreadStartsForTest(Win32Error error) {
    auto& s = settings();
    std::lock_guard lock(s.mutex);
    s.threadStartFailure = error;
}

void HoldThreadStartsForTest(bool hold) {
    auto& s = settings();
    {
        std::lock_guard lock(s.mutex);
        s.holdThreads = hold;
    }
    s.threadsReleased.notify_all();
}

int RunningThreadsForTest() {
    auto& s = settings();
    std::lock_guard lock(s.mutex);
    return s.runningThreads;
}

bool GetVersionExA(OsVersionInfo& info) {
    std::optional<OsVersionInfo> version;
    {
        auto& s = settings();
        std::lock_guard lock(s.mutex);
        version = s.versionOverridden ? s.version : backend::osVersion();
    }
    if (!version) {
        SetLastError(kErrorInvalidParameter);
        return false;
    }
    info = *version;
    return true;
}

void OverrideOsVersionForTest(std::optional<OsVersionInfo> info) {
    auto& s = settings();
    std::lock_guard lock(s.mutex);
    s.versionOverridden = true;
    s.version = std::move(info);
}

void FailOsVersionForTest() { OverrideOsVersionForTest(std::nullopt); }

void ResetOsVersionForTest() {
    auto& s = settings();
    std::lock_guard lock(s.mutex);
    s.versionOverridden = false;
    s.version.reset();
}

std::string GetSystemDirectoryA() {
    auto& s = settings();
    std::lock_guard lock(s.mutex);
    return s.systemDirectory ? *s.systemDirectory : backend::systemDirectory();
}

std::string GetModuleFileNameA() {
    auto& s = settings();
    std::lock_guard lock(s.mutex);
    return s.moduleFileName ? *s.moduleFileName : backend::moduleFileName();
}

void OverrideSystemDirectoryForTest(std::optional<std::string> path) {
    auto& s = settings();
    std::lock_guard lock(s.mutex);
    s.systemDirectory = std::move(path);
}

void OverrideModuleFileNameForTest(std::optional<std::string> path) {
    auto& s = settings();
    std::lock_guard lock(s.mutex);
    s.moduleFileName = std::move(path);
}

void Sleep(std::uint32_t milliseconds) {
    std::function<void(std::uint32_t)> sleep;
    {
        auto& s = settings();
        std::lock_guard lock(s.mutex);
        sleep = s.sleep;
    }
    if (sleep) return sleep(milliseconds);
    backend::sleep(milliseconds);
}

void OverrideSleepForTest(std::function<void(std::uint32_t)> sleep) {
    auto& s = settings();
    std::lock_guard lock(s.mutex);
    s.sleep = std::move(sleep);
}

char SystemDrive() { return driveOf(GetSystemDirectoryA()); }
char ProgramDrive() { return driveOf(GetModuleFileNameA()); }

int MessageBoxA(void* owner, std::string_view text, std::string_view caption, std::uint32_t flags) {
    const MessageBoxCall call{owner, std::string(text), std::string(caption), flags};
    MessageBoxHook hook;
    {
        auto& s = settings();
        std::lock_guard lock(s.mutex);
        hook = s.messageBox;
    }
    return hook ? hook(call) : backend::showMessageBox(call);
}

int FirstButtonAnswer(std::uint32_t flags) {
    switch (flags & 0xF) {
        case 0x2: return kIdAbort;  // MB_ABORTRETRYIGNORE
        case 0x3:                   // MB_YESNOCANCEL
        case 0x4: return kIdYes;    // MB_YESNO
        case 0x5: return kIdRetry;  // MB_RETRYCANCEL
        default: return kIdOk;
    }
}

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook) {
    auto& s = settings();
    std::lock_guard lock(s.mutex);
    std::swap(s.messageBox, hook);
    return hook;
}

void ExitProcess(std::uint32_t exitCode) {
    ExitProcessHook hook;
    {
        auto& s = settings();
        std::lock_guard lock(s.mutex);
        hook = s.exitProcess;
    }
    if (hook) hook(exitCode);
    backend::exitProcess(exitCode);
}

ExitProcessHook SetExitProcessHook(ExitProcessHook hook) {
    auto& s = settings();
    std::lock_guard lock(s.mutex);
    std::swap(s.exitProcess, hook);
    return hook;
}

}  // namespace platform
