// What the Windows benchmarks that drive the program under Wine share: the
// clock, medians, the machine's load, and waits that look again and again.
#pragma once

#include <windows.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace bench {

inline double NowMs() {
    LARGE_INTEGER ticks{}, frequency{};
    ::QueryPerformanceCounter(&ticks);
    ::QueryPerformanceFrequency(&frequency);
    return static_cast<double>(ticks.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// -1 for no values.
inline double Median(std::vector<double> values) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The machine's load over the last minute, as /proc/loadavg gives it.
inline std::string Load() {
    std::ifstream in("Z:\\proc\\loadavg");
    std::string one;
    in >> one;
    return one;
}

// Polls `done` every `pollMs` until it answers true; false after
// `milliseconds`.
template <typename Done>
bool PollUntil(Done done, DWORD milliseconds, DWORD pollMs = 4) {
    const double start = NowMs();
    while (!done()) {
        if (NowMs() - start > milliseconds) return false;
        ::Sleep(pollMs);
    }
    return true;
}

// A top-level window of that caption that shows, found with one request to
// Wine's server: walking every window and reading its caption would cost the
// program being timed its processors.
inline HWND ShownWindow(const char* caption) {
    const HWND window = ::FindWindowA(nullptr, caption);
    return window && ::IsWindowVisible(window) ? window : nullptr;
}

}  // namespace bench
