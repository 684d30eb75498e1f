// The report a failed partition operation leaves for the executor: its lines
// in g_strErrorText (each ended by "\r\n"), its heading and caption, and the
// shared failure flag. Also the detail status line a step shows while it runs.
#pragma once

#include <string_view>

#include "engine/common/ProgressState.h"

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
