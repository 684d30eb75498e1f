// The maintenance libraries' error log: one formatted message at a time,
// appended with "\r\n" to a log that nothing in the libraries reads back.
//
// The disk engine's workers and the windows may both touch the log, so the
// texts are reached only through these functions, which hold one lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace fslog {

inline constexpr std::size_t kErrorMessageBytes = 1024;

// Set by every logged message; never cleared here.
extern std::atomic<std::uint8_t> g_bOperationFailed;

// Formats `format` (printf style) into the message buffer, appends it and
// "\r\n" to the log, and sets the failure flag.
void LogMessage(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

std::string ErrorLogText();     // g_strErrorLog
std::string LastErrorMessage(); // g_szErrorMessage
void ClearErrorLog();           // a partition operation starts

}  // namespace fslog
