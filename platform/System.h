// System services the engines use: text conversion, comparison, worker
// threads, version and folders, clocks, and the two hooks through which tests
// see what a user would see (message boxes) and how the program would end
// (process exit).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/FileTime.h"
#include "platform/Win32Error.h"

namespace platform {

// ---- Text ---------------------------------------------------------------

// WideCharToMultiByte(CP_OEMCP, 0, ...): UTF-16 to the OEM code page (437
// with the disk images and on Linux, the system's own on Windows); a
// character the code page lacks becomes '?'. Unpaired surrogates also give '?'.
std::string Utf16ToOem(std::u16string_view text);

// WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, ...): UTF-16 to the ANSI
// code page, the one the windows draw their texts in (1252 on Linux, the
// system's own on Windows and that of Wine's locale under Wine). A character
// the code page lacks becomes '?', never a look-alike; `whole`, when given,
// says whether every character was kept.
std::string Utf16ToAnsi(std::u16string_view text, bool* whole = nullptr);

// CompareStringA results.
inline constexpr int kCstrLessThan = 1;
inline constexpr int kCstrEqual = 2;
inline constexpr int kCstrGreaterThan = 3;

// CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, a, -1, b, -1) for
// OEM/ANSI texts: letters compare without regard to case.
int CompareStringIgnoreCase(std::string_view a, std::string_view b);

// ---- Worker threads ------------------------------------------------------

// The C run time's thread start: runs `work` on a new detached thread. When
// no thread results, returns false with the reason as the last error
// (kErrorNotEnoughMemory, kErrorCommitmentLimit, ...).
bool StartThread(std::function<void()> work);

// Tests: makes every StartThread fail with `error` until reset with
// kErrorSuccess.
void FailThreadStartsForTest(Win32Error error);

// Tests: while held, a thread that StartThread started waits before its work,
// so that a test can act between a starter's return and the worker's first
// step; releasing lets every waiting thread go on.
void HoldThreadStartsForTest(bool hold);

// Tests: the threads StartThread started whose work has not returned yet.
// Zero once every worker has made its last move.
int RunningThreadsForTest();

// Sleep(milliseconds).
void Sleep(std::uint32_t milliseconds);

// Tests: every Sleep calls `sleep` instead (an instant one keeps the fixed
// pauses of the partition operations out of a test's time); an empty function
// restores the real pause.
void OverrideSleepForTest(std::function<void(std::uint32_t)> sleep);

// ---- System facts --------------------------------------------------------

// The fields of OSVERSIONINFOEXA that the program reads.
struct OsVersionInfo {
    std::uint32_t MajorVersion = 0;
    std::uint32_t MinorVersion = 0;
    std::uint32_t BuildNumber = 0;
    std::uint32_t PlatformId = 0;  // 2: VER_PLATFORM_WIN32_NT
    std::string CSDVersion;        // "Service Pack 3"
    std::uint16_t ServicePackMajor = 0;
    std::uint16_t ServicePackMinor = 0;
};

// GetVersionExA. Natively it reports Windows 7 SP1 (6.1.7601); a test can
// put another answer in place, or none (the call then fails with
// kErrorInvalidParameter).
bool GetVersionExA(OsVersionInfo& info);
void OverrideOsVersionForTest(std::optional<OsVersionInfo> info);
void FailOsVersionForTest();
void ResetOsVersionForTest();

// GetSystemDirectoryA ("C:\Windows\system32" natively) and GetModuleFileNameA
// of the program itself (a Windows-style path natively too:
// "C:\Program Files\Velmaris\VelmarisRecovery.exe" unless a test sets it).
std::string GetSystemDirectoryA();
std::string GetModuleFileNameA();
void OverrideSystemDirectoryForTest(std::optional<std::string> path);
void OverrideModuleFileNameForTest(std::optional<std::string> path);

// The upper-case drive letters of the two paths above.
char SystemDrive();
char ProgramDrive();

// GetLocalTime.
SystemTime GetLocalTime();

// GetTickCount64: milliseconds from a fixed point, never going back.
std::uint64_t GetTickCount64();

// ---- Message boxes -------------------------------------------------------

// MessageBoxA styles and answers.
inline constexpr std::uint32_t kMbOk = 0x0;
inline constexpr std::uint32_t kMbOkCancel = 0x1;
inline constexpr std::uint32_t kMbYesNoCancel = 0x3;
inline constexpr std::uint32_t kMbYesNo = 0x4;
inline constexpr std::uint32_t kMbIconHand = 0x10;
inline constexpr std::uint32_t kMbIconQuestion = 0x20;
inline constexpr std::uint32_t kMbIconExclamation = 0x30;
inline constexpr std::uint32_t kMbIconAsterisk = 0x40;
// The second button (Cancel, No) is the one Enter presses.
inline constexpr std::uint32_t kMbDefButton2 = 0x100;
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdAbort = 3;
inline constexpr int kIdRetry = 4;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

struct MessageBoxCall {
    void* owner = nullptr;  // the owner window (HWND), null for none
    std::string text;
    std::string caption;
    std::uint32_t flags = 0;
};

// MessageBoxA(owner, text, caption, flags), through the installed hook.
// Without a hook: the real box on Windows; natively the call is written to
// the standard error and answered with the box's first button.
int MessageBoxA(void* owner, std::string_view text, std::string_view caption, std::uint32_t flags);

// The answer of a box whose first button is pressed (OK, Abort, Yes, Retry).
int FirstButtonAnswer(std::uint32_t flags);

using MessageBoxHook = std::function<int(const MessageBoxCall&)>;
// Installs `hook` (an empty function restores the default) and returns the
// one it replaces.
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);

// ---- Process exit --------------------------------------------------------

// ExitProcess(code), through the installed hook. A hook that returns is
// followed by the real exit, so this never returns; a test's hook throws.
[[noreturn]] void ExitProcess(std::uint32_t exitCode);

using ExitProcessHook = std::function<void(std::uint32_t exitCode)>;
ExitProcessHook SetExitProcessHook(ExitProcessHook hook);

}  // namespace platform
