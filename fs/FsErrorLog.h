// The shared error log: one formatted message at a time, appended with "\r\n"
// to a log that nothing in the file-system libraries reads back, and the one
// failure flag that the libraries and the partition operations all set. The log
// is bounded: past 64 KiB it keeps its first and its latest messages.
//
// The disk engine's workers and the windows may both touch the log, so the
// texts are reached only through these functions, which hold one lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// Set by every logged message and by every failed partition operation; the
// libraries never clear it.
extern std::atomic<std::uint8_t> g_bOperationFailed;

// The Win32 error of the last raw sector write that moved nothing (the
// maintenance libraries clear it before each such write; the partition
// writers set it when a layout write fails).
extern std::atomic<std::uint32_t> g_dwLastWriteError;

// What a message about a damaged file system advises. The maintenance
// library's check is reached by no command of the program, so the check it
// points to is the system's own. A macro, so that messages written as one
// literal can end with it.
#define FSLOG_CHECK_ADVICE                                                                                           \
    "No command of this program checks a volume: check it with the system's own disk checker (chkdsk /f), then try " \
    "again."

namespace fslog {

inline constexpr std::size_t kErrorMessageBytes = 1024;
inline constexpr const char* kCheckAdvice = FSLOG_CHECK_ADVICE;

// Formats `format` (printf style) into the message buffer, appends it and
// "\r\n" to the log, and sets the failure flag.
void LogMessage(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

std::string ErrorLogText();      // g_strErrorLog
std::string LastErrorMessage();  // g_szErrorMessage
void ClearErrorLog();            // a partition operation starts

}  // namespace fslog
