// Reads a running step's counts as the progress dialog does, again and again
// on a thread of its own, for as long as the object lives: the step's counter
// against g_nProgressTotal (the total bar and the "Finished" count) and
// g_nProgressDone against g_nProgressRange (the current bar). No count may
// stand above its total, and where the two count the same work the total bar
// may not run ahead of the current one.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <sstream>
#include <string>
#include <thread>

#include "engine/common/ProgressState.h"

namespace testsupport {

class ProgressWatch {
public:
    enum class Bars { SameWork, OwnWork };

    explicit ProgressWatch(std::string what, std::atomic<std::uint64_t>& counter = g_nWorkCounter,
                           Bars bars = Bars::SameWork)
        : what_(std::move(what)), counter_(counter), bars_(bars), reader_([this] { watch(); }) {}
    ProgressWatch(const ProgressWatch&) = delete;
    ProgressWatch& operator=(const ProgressWatch&) = delete;

    ~ProgressWatch() {
        stop_ = true;
        reader_.join();
        EXPECT_TRUE(fault_.empty()) << what_ << ": " << fault_;
        EXPECT_GT(readings_, 0u) << what_;
    }

private:
    void watch() {
        do {
            // In the dialog's order: the counter and its total, then the
            // current count and its range.
            const std::uint64_t counter = counter_;
            const std::uint64_t total = g_nProgressTotal;
            const std::uint64_t done = g_nProgressDone;
            const std::uint64_t range = g_nProgressRange;
            ++readings_;
            if (fault_.empty()) fault_ = faultIn(counter, total, done, range);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        } while (!stop_.load());
    }

    std::string faultIn(std::uint64_t counter, std::uint64_t total, std::uint64_t done, std::uint64_t range) const {
        std::ostringstream out;
        out << "finished " << counter << " / " << total << ", current " << done << " / " << range;
        if (counter > total) return "a count above its total: " + out.str();
        if (done > range) return "a current count above its range: " + out.str();
        // counter / total > done / range, without dividing (and exactly so
        // for the equal counts of one moment).
        const bool ahead = static_cast<long double>(counter) * static_cast<long double>(range) >
                           static_cast<long double>(done) * static_cast<long double>(total);
        if (bars_ == Bars::SameWork && ahead) return "the total bar ahead of the current one: " + out.str();
        return {};
    }

    std::string what_;
    std::atomic<std::uint64_t>& counter_;
    Bars bars_;
    std::atomic<bool> stop_{false};
    std::uint64_t readings_ = 0;
    std::string fault_;
    std::thread reader_;
};

}  // namespace testsupport
