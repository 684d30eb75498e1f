// How a test sees a worker's start and end as the window does, and checks
// that the end it saw was the worker's last move.
//
// Every engine worker signals its end through one flag (a busy flag cleared,
// a done flag set), after it has stored what it leaves for the window. The
// window acts the moment it sees the flag: it reads the result, and may start
// the next worker, which raises the flag again.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>

#include "platform/System.h"
#include "tests/support/BoundedWait.h"

namespace testsupport {

// The three ways a run meets a stop request: none; raised right after the
// starter returned, before the worker did anything; raised after the worker
// ended (and then the same run is made again, and must run to its end).
enum class StopCase { None, BeforeStart, AfterEnd };

inline const char* stopCaseName(StopCase stop) {
    switch (stop) {
        case StopCase::None: return "no stop";
        case StopCase::BeforeStart: return "stop before start";
        case StopCase::AfterEnd: return "stop after end";
    }
    return "";
}

// Waits until every thread the engine started has returned.
inline void waitForWorkerThreads(const char* what) {
    const std::string wait = std::string("the threads of ") + what + " to return";
    waitOrDie(wait.c_str(), [] { return platform::RunningThreadsForTest() == 0; });
}

// Starts a worker with its threads held until `beforeRun` has run: what the
// test does there happens before the worker's first step.
inline void startHeld(const std::function<void()>& start, const std::function<void()>& beforeRun) {
    platform::HoldThreadStartsForTest(true);
    start();
    beforeRun();
    platform::HoldThreadStartsForTest(false);
}

// Waits until `flag` shows the worker's end (`ended`), lets `atEnd` read what
// the window reads at that moment, then raises the flag again as the next
// start would and waits for the worker's thread to return: a worker that
// touches the flag after its end fails the test.
template <typename T>
void expectSingleEnd(const char* what, std::atomic<T>& flag, T ended, T raised,
                     const std::function<void()>& atEnd = {}) {
    waitOrDie(what, [&] { return flag.load() == ended; });
    if (atEnd) atEnd();
    flag.store(raised);
    waitForWorkerThreads(what);
    EXPECT_EQ(flag.load(), raised) << what << " signalled its end a second time";
    flag.store(ended);
}

// The same for a busy flag, which a worker clears when it ends.
inline void expectSingleEnd(const char* what, std::atomic<bool>& busy, const std::function<void()>& atEnd = {}) {
    expectSingleEnd<bool>(what, busy, false, true, atEnd);
}

}  // namespace testsupport
