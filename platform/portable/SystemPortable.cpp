// System services off Windows: the answers a Windows 7 machine with code page
// 437 would give, from the host's clocks.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "platform/SystemBackend.h"
#include "platform/Utf.h"
#include "platform/portable/CodePages.h"

namespace platform {
namespace {

thread_local Win32Error t_lastError = kErrorSuccess;

constexpr std::uint64_t kFileTimeUnixEpoch = 116444736000000000ULL;  // 1970-01-01 in FILETIME units

char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// `text` in a single-byte code page; `whole`, when given, says whether every
// character had a byte there.
template <typename Byte>
std::string narrowed(std::u16string_view text, Byte byteOf, bool* whole) {
    std::string out;
    out.reserve(text.size());
    bool kept = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        // Most names are ASCII: those units are their own bytes.
        if (unit < 0x80) {
            out += static_cast<char>(unit);
            continue;
        }
        if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) ++i;  // one character
        const std::optional<char> byte = byteOf(unit);
        kept = kept && byte.has_value();
        out += byte.value_or('?');
    }
    if (whole) *whole = kept;
    return out;
}

}  // namespace

Win32Error GetLastError() { return t_lastError; }
void SetLastError(Win32Error error) { t_lastError = error; }

std::string Utf16ToOem(std::u16string_view text) { return narrowed(text, portable::cp437Byte, nullptr); }

std::string Utf16ToAnsi(std::u16string_view text, bool* whole) { return narrowed(text, portable::cp1252Byte, whole); }

int CompareStringIgnoreCase(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(upperAscii(a[i])), y = static_cast<unsigned char>(upperAscii(b[i]));
        if (x != y) return x < y ? kCstrLessThan : kCstrGreaterThan;
    }
    if (a.size() == b.size()) return kCstrEqual;
    return a.size() < b.size() ? kCstrLessThan : kCstrGreaterThan;
}

SystemTime GetLocalTime() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto units = std::chrono::duration_cast<std::chrono::microseconds>(now).count() * 10;
    SystemTime time;
    FileTimeToLocalSystemTime(kFileTimeUnixEpoch + static_cast<std::uint64_t>(units), time);
    return time;
}

std::uint64_t GetTickCount64() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

namespace backend {

int showMessageBox(const MessageBoxCall& call) {
    std::fprintf(stderr, "[%s] %s\n", call.caption.c_str(), call.text.c_str());
    return FirstButtonAnswer(call.flags);
}

void exitProcess(std::uint32_t exitCode) { std::exit(static_cast<int>(exitCode)); }

std::optional<OsVersionInfo> osVersion() { return OsVersionInfo{6, 1, 7601, 2, "Service Pack 1", 1, 0}; }

std::string systemDirectory() { return "C:\\Windows\\system32"; }
std::string moduleFileName() { return "C:\\Program Files\\Velmaris\\VelmarisRecovery.exe"; }

void sleep(std::uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

bool startDetachedThread(std::function<void()> work) {
    try {
        std::thread(std::move(work)).detach();
        return true;
    } catch (const std::system_error&) {
        SetLastError(kErrorNotEnoughMemory);
        return false;
    }
}

}  // namespace backend
}  // namespace platform
