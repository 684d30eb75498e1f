// System services through the real Windows API.
#include <windows.h>
#include <process.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/SystemBackend.h"
#include "platform/Utf.h"

namespace platform {

Win32Error GetLastError() { return ::GetLastError(); }
void SetLastError(Win32Error error) { ::SetLastError(error); }

namespace {

// WideCharToMultiByte into `page`. A file name fits a buffer on the stack,
// converted in one call: a scan converts one for every record it keeps. A
// code page that needs more room than that is measured first.
std::string narrowed(UINT page, DWORD flags, std::u16string_view text, BOOL* usedDefault) {
    if (text.empty()) return {};
    const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
    const int length = static_cast<int>(text.size());
    char room[1024];
    if (text.size() <= sizeof room / 4) {
        const int written = ::WideCharToMultiByte(page, flags, wide, length, room, sizeof room, nullptr, usedDefault);
        if (written > 0) return std::string(room, static_cast<std::size_t>(written));
    }
    const int size = ::WideCharToMultiByte(page, flags, wide, length, nullptr, 0, nullptr, usedDefault);
    std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) ::WideCharToMultiByte(page, flags, wide, length, out.data(), size, nullptr, usedDefault);
    return out;
}

bool HasUnpairedSurrogate(std::u16string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) ++i;
        else if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i])) return true;
    }
    return false;
}

}  // namespace

std::string Utf16ToOem(std::u16string_view text) { return narrowed(CP_OEMCP, 0, text, nullptr); }

std::string Utf16ToAnsi(std::u16string_view text, bool* whole) {
    // A UTF-8 code page takes no flags and tells of no default character:
    // only an unpaired surrogate is lost there.
    const UINT page = ::GetACP();
    if (page == CP_UTF8) {
        if (whole) *whole = !HasUnpairedSurrogate(text);
        return narrowed(page, 0, text, nullptr);
    }
    BOOL usedDefault = FALSE;
    std::string out = narrowed(page, WC_NO_BEST_FIT_CHARS, text, whole ? &usedDefault : nullptr);
    if (whole) *whole = !usedDefault;
    return out;
}

int CompareStringIgnoreCase(std::string_view a, std::string_view b) {
    return ::CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()), b.data(),
                            static_cast<int>(b.size()));
}

SystemTime GetLocalTime() {
    SYSTEMTIME t{};
    ::GetLocalTime(&t);
    return {t.wYear, t.wMonth, t.wDayOfWeek, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
}

// QueryPerformanceCounter rather than GetTickCount64, which Windows XP lacks.
std::uint64_t GetTickCount64() {
    LARGE_INTEGER frequency{}, counter{};
    ::QueryPerformanceFrequency(&frequency);
    ::QueryPerformanceCounter(&counter);
    if (frequency.QuadPart <= 0) return ::GetTickCount();
    const auto ticks = static_cast<std::uint64_t>(counter.QuadPart),
               perSecond = static_cast<std::uint64_t>(frequency.QuadPart);
    return ticks / perSecond * 1000 + ticks % perSecond * 1000 / perSecond;
}

namespace backend {

int showMessageBox(const MessageBoxCall& call) {
    return ::MessageBoxA(static_cast<HWND>(call.owner), call.text.c_str(), call.caption.c_str(), call.flags);
}

void exitProcess(std::uint32_t exitCode) { ::ExitProcess(exitCode); }

std::optional<OsVersionInfo> osVersion() {
    OSVERSIONINFOEXA info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (!::GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&info))) return std::nullopt;
    return OsVersionInfo{info.dwMajorVersion, info.dwMinorVersion,    info.dwBuildNumber,    info.dwPlatformId,
                         info.szCSDVersion,   info.wServicePackMajor, info.wServicePackMinor};
}

std::string systemDirectory() {
    char path[MAX_PATH + 1] = {};
    const UINT length = ::GetSystemDirectoryA(path, MAX_PATH + 1);
    return std::string(path, length <= MAX_PATH ? length : 0);
}

std::string moduleFileName() {
    char path[MAX_PATH + 1] = {};
    const DWORD length = ::GetModuleFileNameA(nullptr, path, MAX_PATH + 1);
    return std::string(path, length <= MAX_PATH ? length : 0);
}

void sleep(std::uint32_t milliseconds) { ::Sleep(milliseconds); }

namespace {

unsigned __stdcall RunDetachedThread(void* argument) {
    const std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(argument));
    (*work)();
    return 0;
}

}  // namespace

// The C run time's own thread start, as the program has always used it,
// rather than the C++ library's threads, which go through mingw-w64's POSIX
// thread layer and its bookkeeping of detached threads: a worker started that
// way just as the previous one ended was seen (under Wine, on a loaded
// machine) never to begin, and the window waited for its end for ever.
bool startDetachedThread(std::function<void()> work) {
    auto owned = std::make_unique<std::function<void()>>(std::move(work));
    ::SetLastError(ERROR_SUCCESS);
    const std::uintptr_t thread = ::_beginthreadex(nullptr, 0, RunDetachedThread, owned.get(), 0, nullptr);
    if (thread == 0) {
        if (::GetLastError() == ERROR_SUCCESS) ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    (void)owned.release();
    ::CloseHandle(reinterpret_cast<HANDLE>(thread));
    return true;
}

}  // namespace backend
}  // namespace platform
