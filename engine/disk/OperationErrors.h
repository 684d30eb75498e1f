// The report a failed partition operation leaves for the executor: its lines
// in g_strErrorText (each ended by "\r\n"), its heading and caption, and the
// shared failure flag. Also the detail status line a step shows while it runs.
#pragma once

#include <string>
#include <string_view>

#include "engine/common/ProgressState.h"

// The report's lines; the failure flag is the file-system libraries'
// g_bOperationFailed.
extern std::string g_strErrorText;
// The heading and caption of the report (the system error behind a failed
// disk write is g_dwLastWriteError, shared with the file-system libraries).
// Written by the executor thread; no window shows them, and whoever reads them
// does so only after the busy flag has cleared, once the thread writes nothing
// more, so they need no lock.
extern std::string g_strErrorTitle;
extern std::string g_strErrorCaption;

// Puts the out-of-memory text in the report, sets the failure flag and ends
// the process; used where a record cannot be allocated.
[[noreturn]] void FatalOutOfMemory();

namespace diskengine {

// Adds one line to the report and sets the failure flag.
void appendErrorLine(std::string_view line);
// Makes `line` the whole report and sets the failure flag.
void setErrorLine(std::string_view line);
// Heading, replaced report line and caption of a failed step at once.
void reportFailure(std::string_view title, std::string_view line, std::string_view caption);

// Shows `text` as the detail status for as long as the object lives; every
// way out of a step empties it again.
class DetailStatus {
public:
    explicit DetailStatus(std::string_view text) { g_strDetailStatus.set(text); }
    DetailStatus(const DetailStatus&) = delete;
    DetailStatus& operator=(const DetailStatus&) = delete;
    ~DetailStatus() { g_strDetailStatus.set(""); }
};

}  // namespace diskengine
