#include "fs/FsErrorLog.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

std::atomic<std::uint8_t> g_bOperationFailed{0};
std::atomic<std::uint32_t> g_dwLastWriteError{0};

namespace fslog {

namespace {

std::mutex g_logMutex;
char g_szErrorMessage[kErrorMessageBytes] = {};
std::string g_strErrorLog;

}  // namespace

void LogMessage(const char* format, ...) {
    std::lock_guard<std::mutex> lock(g_logMutex);
    va_list args;
    va_start(args, format);
    std::vsnprintf(g_szErrorMessage, sizeof g_szErrorMessage, format, args);
    va_end(args);
    g_strErrorLog += g_szErrorMessage;
    g_strErrorLog += "\r\n";
    g_bOperationFailed = 1;
}

std::string ErrorLogText() {
    std::lock_guard<std::mutex> lock(g_logMutex);
    return g_strErrorLog;
}

std::string LastErrorMessage() {
    std::lock_guard<std::mutex> lock(g_logMutex);
    return g_szErrorMessage;
}

void ClearErrorLog() {
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_strErrorLog.clear();
    g_szErrorMessage[0] = '\0';
}

}  // namespace fslog
