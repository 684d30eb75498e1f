/*
 * Formats each failure message into one fixed buffer, adds it to a log of bounded size and raises
 * the global failure flag. One mutex guards the buffer and the log for writing, reading and
 * clearing, and readers receive copies.
 */
#include "fs/FsErrorLog.h"

#include <cstdarg>
#include <cstdio>
#include <deque>
#include <mutex>

std::atomic<std::uint8_t> g_bOperationFailed{0};
std::atomic<std::uint32_t> g_dwLastWriteError{0};

namespace fslog {

namespace {

// A walk over a damaged volume can fail once per cluster: the log keeps its
// first messages (where the trouble began) and its latest ones (where it
// ended), and counts what it left out between them.
constexpr std::size_t kHeadBytes = 32 * 1024;
constexpr std::size_t kTailBytes = 32 * 1024;

class BoundedLog {
public:
    void append(const std::string& line) {
        // Once a line has gone to the tail the head stays closed, even to shorter lines that would
        // fit, so the text keeps its order.
        if (omitted_ == 0 && tail_.empty() && head_.size() + line.size() <= kHeadBytes) {
            head_ += line;
            return;
        }
        tail_.push_back(line);
        tailBytes_ += line.size();
        // Drops whole lines, oldest first, but keeps the newest even if it alone exceeds the
        // limit.
        while (tailBytes_ > kTailBytes && tail_.size() > 1) {
            tailBytes_ -= tail_.front().size();
            tail_.pop_front();
            ++omitted_;
        }
    }
    std::string text() const {
        std::string all = head_;
        if (omitted_ != 0) all += "... " + std::to_string(omitted_) + " more messages left out ...\r\n";
        for (const std::string& line : tail_) all += line;
        return all;
    }
    // Also resets the omitted count, which reopens the head.
    void clear() { *this = BoundedLog(); }

private:
    std::string head_;
    std::deque<std::string> tail_;
    std::size_t tailBytes_ = 0;
    std::size_t omitted_ = 0;
};

std::mutex g_logMutex;
char g_szErrorMessage[kErrorMessageBytes] = {};
BoundedLog g_strErrorLog;

}  // namespace

void LogMessage(const char* format, ...) {
    std::lock_guard<std::mutex> lock(g_logMutex);
    va_list args;
    va_start(args, format);
    // Cuts a message that is too long for the buffer and still terminates it.
    std::vsnprintf(g_szErrorMessage, sizeof g_szErrorMessage, format, args);
    va_end(args);
    g_strErrorLog.append(std::string(g_szErrorMessage) + "\r\n");
    g_bOperationFailed = 1;
}

std::string ErrorLogText() {
    std::lock_guard<std::mutex> lock(g_logMutex);
    return g_strErrorLog.text();
}

std::string LastErrorMessage() {
    std::lock_guard<std::mutex> lock(g_logMutex);
    // The string is built from the buffer before the lock is released.
    return g_szErrorMessage;
}

// Clears the texts only; g_bOperationFailed keeps its value.
void ClearErrorLog() {
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_strErrorLog.clear();
    g_szErrorMessage[0] = '\0';
}

}  // namespace fslog
