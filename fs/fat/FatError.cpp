#include "fs/fat/FatError.h"

#include "fs/FsErrorTable.h"
#include "platform/Win32Error.h"

namespace fat {

namespace {

using Row = fslog::ErrorRow<FatError>;

// In the order of FatError.
constexpr Row kErrors[] = {
    {FatError::None, "None", ""},
    {FatError::InvalidArgument, "InvalidArgument", "Can't have the end before the start!"},
    {FatError::NotFat, "NotFat", "File system has an invalid signature for a FAT file systems."},
    {FatError::Unsupported, "Unsupported", "Filesystem is FAT12, which is unsupported."},
    {FatError::ReadFailed, "ReadFailed", "Read sector error."},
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

void fat_read_failure_reset() { platform::SetLastError(platform::kErrorSuccess); }

FatError fat_read_failure(FatError otherwise) {
    // Every read clears the thread's last error first and leaves the
    // device's error there when it moved nothing.
    return platform::GetLastError() != platform::kErrorSuccess ? FatError::ReadFailed : otherwise;
}

}  // namespace fat
