// Hooks for tests: message boxes answered from a script and recorded, and a
// process exit that becomes an exception the test can catch.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/System.h"

namespace platform {

// While alive, every MessageBoxA is recorded and answered with the next
// scripted answer (the box's first button once the script runs out).
class ScriptedMessageBoxes {
public:
    explicit ScriptedMessageBoxes(std::vector<int> answers = {});
    ScriptedMessageBoxes(const ScriptedMessageBoxes&) = delete;
    ScriptedMessageBoxes& operator=(const ScriptedMessageBoxes&) = delete;
    ~ScriptedMessageBoxes();

    std::vector<MessageBoxCall> calls() const;

private:
    int answer(const MessageBoxCall& call);

    mutable std::mutex mutex_;
    std::deque<int> answers_;
    std::vector<MessageBoxCall> calls_;
    MessageBoxHook previous_;
};

// Thrown by ExitProcess while an ExitTrap is alive.
struct ProcessExitRequested {
    std::uint32_t exitCode;
};

class ExitTrap {
public:
    ExitTrap();
    ExitTrap(const ExitTrap&) = delete;
    ExitTrap& operator=(const ExitTrap&) = delete;
    ~ExitTrap();

private:
    ExitProcessHook previous_;
};

}  // namespace platform
