/*
 * Runs posted jobs one at a time on a thread made at the first post, handing each over through
 * job_ and pending_ under mutex_.
 */
#include "engine/recovery/ReadAhead.h"

#include <system_error>
#include <utility>

ReadAhead::~ReadAhead() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void ReadAhead::post(std::function<void()> job) {
    if (!thread_.joinable()) {
        try {
            // Throws when the system can give no thread; the job then runs here, and wait() finds
            // nothing pending.
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            job();
            return;
        }
    }
    {
        std::lock_guard lock(mutex_);
        job_ = std::move(job);
        pending_ = true;
    }
    wake_.notify_all();
}

void ReadAhead::wait() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return !pending_; });
}

void ReadAhead::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return pending_ || closing_; });
        if (closing_ && !pending_) return;
        std::function<void()> job = std::move(job_);
        lock.unlock();
        job();
        lock.lock();
        // Cleared only after the job has run, so wait() covers the run too.
        pending_ = false;
        wake_.notify_all();
    }
}
