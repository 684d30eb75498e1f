// Waits of a test for a worker, bounded: a worker that never signals its end
// makes the test program fail at once with the name of the wait, long before
// ctest's own timeout would stop it without a word.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

namespace testsupport {

// Long enough for any worker of the suites on a loaded two-core machine under
// Wine (they end in seconds), well under ctest's 600 s.
inline constexpr std::chrono::seconds kWorkerWaitLimit{120};

// Polls `ended` every millisecond until it holds. On time-out prints
// "wait for <what> did not end within N s" and ends the process: the worker
// still runs and would only disturb the tests after this one.
inline void waitOrDie(const char* what, const std::function<bool()>& ended,
                      std::chrono::seconds limit = kWorkerWaitLimit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ended()) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "\nHANG: wait for %s did not end within %lld s\n", what,
                         static_cast<long long>(limit.count()));
            std::fflush(stderr);
            std::fflush(stdout);
            std::_Exit(3);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace testsupport
