/*
 * Tracks the progress of a running stage, extrapolates its end from the time spent so far, and
 * passes the timer to its handler after each change. Reset comes first, because updates measure
 * from the start it stores.
 */
#include "fs/fat/FatLibTimer.h"

namespace fat {

namespace {

void notify(FatProgressTimer& timer) {
    timer.now = std::time(nullptr);
    if (timer.predicted_end < timer.now) timer.predicted_end = timer.now;
    if (timer.handler) timer.handler(timer);
}

}  // namespace

void fat_timer_reset(FatProgressTimer* timer) {
    if (timer == nullptr) return;
    timer->start = timer->now = timer->predicted_end = std::time(nullptr);
    timer->stage.clear();
    timer->fraction = 0.0f;
    notify(*timer);
}

void fat_timer_update(FatProgressTimer* timer, float fraction) {
    if (timer == nullptr) return;
    timer->now = std::time(nullptr);
    timer->fraction = fraction;
    // A fraction of 0.25 after 30 seconds predicts an end 120 seconds after the start; 0 would
    // divide by zero, so the prediction stays.
    if (fraction != 0.0f)
        timer->predicted_end = timer->start + static_cast<std::time_t>((timer->now - timer->start) / fraction);
    notify(*timer);
}

void fat_timer_set_stage(FatProgressTimer* timer, const char* name) {
    if (timer == nullptr) return;
    timer->stage = name != nullptr ? name : "";
    notify(*timer);
}

}  // namespace fat
