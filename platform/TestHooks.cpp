#include "platform/TestHooks.h"

namespace platform {

ScriptedMessageBoxes::ScriptedMessageBoxes(std::vector<int> answers) : answers_(answers.begin(), answers.end()) {
    previous_ = SetMessageBoxHook([this](const MessageBoxCall& call) { return answer(call); });
}

ScriptedMessageBoxes::~ScriptedMessageBoxes() { SetMessageBoxHook(std::move(previous_)); }

std::vector<MessageBoxCall> ScriptedMessageBoxes::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

int ScriptedMessageBoxes::answer(const MessageBoxCall& call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(call);
    if (answers_.empty()) return FirstButtonAnswer(call.flags);
    const int next = answers_.front();
    answers_.pop_front();
    return next;
}

ExitTrap::ExitTrap() {
    previous_ = SetExitProcessHook([](std::uint32_t code) { throw ProcessExitRequested{code}; });
}

ExitTrap::~ExitTrap() { SetExitProcessHook(std::move(previous_)); }

}  // namespace platform
