// What the executor of a queued disk operation leaves for the wizard that
// started it, beside the shared progress state.
//
// The counters and the result are atomics the progress dialog may poll. The
// texts and disk numbers of a failure are written by the executor's thread
// and read by the window only after the busy flag has cleared (the thread
// writes nothing once it has cleared the flag), so plain strings suffice.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "fs/FsProgress.h"

// 0 while the operation runs (or when it was refused before it began), 1
// success, 2 failure.
extern std::atomic<std::int32_t> g_nOperationResult;
// The second progress pair of a copy (its count, g_nCopyProgress, is the
// file-system libraries' own).
extern std::atomic<std::uint64_t> g_nCopyProgressRange;
// The disks of a failed operation, -1 otherwise.
extern std::atomic<std::int32_t> g_nOpSourceDisk;
extern std::atomic<std::int32_t> g_nOpTargetDisk;
// What was refused: "Copy disk" and "Hard disk N".
extern std::string g_strOpName;
extern std::string g_strOpTarget;
// A successful operation's own word on its outcome, for the wizard to show in
// place of its success text (a recovery that found every chosen partition in
// the table already); empty when the success text says it.
extern std::string g_strOperationNote;
