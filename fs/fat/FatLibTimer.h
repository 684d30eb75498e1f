// The progress timer of the resize code: how far the running stage is, and
// when it should end at the rate so far.
#pragma once

#include <ctime>
#include <functional>
#include <string>

namespace fat {

struct FatProgressTimer {
    float fraction = 0.0f;
    std::time_t start = 0;
    std::time_t now = 0;
    std::time_t predicted_end = 0;
    std::string stage;
    // Called on every change.
    std::function<void(const FatProgressTimer&)> handler;
};

// Every operation does nothing for a missing timer.
void fat_timer_reset(FatProgressTimer* timer);
void fat_timer_update(FatProgressTimer* timer, float fraction);
void fat_timer_set_stage(FatProgressTimer* timer, const char* name);

}  // namespace fat
