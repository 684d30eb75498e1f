/*
 * Collects a failed step's report in three shared strings. Lines either pile up or replace what
 * was there, and both ways raise the failure flag, which nothing here lowers again.
 */
#include "engine/disk/OperationErrors.h"

#include <string>

#include "fs/FsErrorLog.h"

std::string g_strErrorText;
std::string g_strErrorTitle;
std::string g_strErrorCaption;

namespace diskengine {
namespace {
constexpr std::string_view kLineEnd = "\r\n";
}  // namespace

void appendErrorLine(std::string_view line) {
    g_strErrorText.append(line).append(kLineEnd);
    g_bOperationFailed = 1;
}

void setErrorLine(std::string_view line) {
    g_strErrorText.assign(line).append(kLineEnd);
    g_bOperationFailed = 1;
}

// Goes through setErrorLine, so earlier lines are lost; lines appended afterwards follow this one.
void reportFailure(std::string_view title, std::string_view line, std::string_view caption) {
    g_strErrorTitle.assign(title);
    setErrorLine(line);
    g_strErrorCaption.assign(caption);
}

}  // namespace diskengine
