/*
 * Turns a FatError into its name or log text through one table indexed by the code's numeric
 * value, so a new enumerator needs its row at the same position; a value past the end reads as
 * None. Separately, a per-thread flag records refused reads: reset it, run a step that only reads,
 * and ask for the code if that step fails.
 */
#include "fs/fat/FatError.h"

#include "fs/FsErrorTable.h"

namespace fat {

namespace {

using Row = fslog::ErrorRow<FatError>;

// In the order of FatError.
constexpr Row kErrors[] = {
    {FatError::None, "None", ""},
    {FatError::InvalidArgument, "InvalidArgument", "Can't have the end before the start!"},
    {FatError::NotFat, "NotFat", "File system has an invalid signature for a FAT file systems."},
    {FatError::Unsupported, "Unsupported", "Filesystem is FAT12, which is unsupported."},
    {FatError::ReadFailed, "ReadFailed",
     fslog::kUnreadableDiskText},
    {FatError::WriteFailed, "WriteFailed", "Write sector error."},
    {FatError::Corrupt, "Corrupt",
     "The FATs don't match.  If you don't know what this means, then select cancel, run scandisk on the file "
     "system, and then come back."},
    {FatError::NoSpace, "NoSpace", "You need more free space to shrink this partition to this size."},
    {FatError::NoLabelRoom, "NoLabelRoom", "The root directory has no room for a volume label."},
    {FatError::NoMemory, "NoMemory", "Out of memory."},
    {FatError::OutsideDisk, "OutsideDisk", "Can't have a partition outside the disk!"},
};

}  // namespace

std::string_view FatErrorName(FatError code) { return fslog::RowOf(kErrors, code).name; }

const char* FatErrorText(FatError code) { return fslog::RowOf(kErrors, code).text; }

FatError fat_log_error(FatError code) { return fslog::LogRow(kErrors, code); }

namespace {

// Kept until the next reset: a later read that succeeds does not undo a
// failed one.
thread_local bool t_readFailed = false;

}  // namespace

// Clears the calling thread's flag alone, so the reset must run on the thread that does the
// reading.
void fat_read_failure_reset() { t_readFailed = false; }

void fat_note_read_failure() { t_readFailed = true; }

// Asking does not clear the flag: after one refused read, Corrupt becomes ReadFailed on each call
// until the next reset.
FatError fat_read_failure(FatError otherwise) { return t_readFailed ? FatError::ReadFailed : otherwise; }

}  // namespace fat
