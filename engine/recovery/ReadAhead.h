// A thread that reads the next blocks of a copy while the copy writes the ones
// before: one job at a time, posted by the copying thread, which waits for it
// before it uses what the job read. Made at the first job, ended with its
// owner. Where no thread can be had, a job runs on the poster's thread.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class ReadAhead {
public:
    ReadAhead() = default;
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Starts `job`; the job before it must have been waited for.
    void post(std::function<void()> job);
    // Returns once the job posted last has run (at once when none is under way).
    void wait();

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::function<void()> job_;
    bool pending_ = false;  // a job is posted and not yet done
    bool closing_ = false;
    std::thread thread_;  // last: it starts once the rest is in place
};
