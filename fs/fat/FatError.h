// Why an entry point of the FAT maintenance library failed. The entry points
// (open for the size queries, check, resize, label, format) answer one of
// these codes; the text of a code is what the library writes to the error
// log for it, so a caller branches on the code and the user still reads the
// same message.
//
// Inside the library a failing function still answers 0 with its message
// logged; the entry points name the code from the step that failed and, for
// a transfer, from what the device reported.
#pragma once

#include <cstdint>
#include <string_view>

namespace fat {

enum class FatError : std::uint8_t {
    None,
    InvalidArgument,  // the request itself cannot be carried out
    NotFat,           // the boot sector does not describe a FAT file system
    Unsupported,      // FAT12
    ReadFailed,       // the device moved nothing on a read
    WriteFailed,      // the device moved nothing on a write
    Corrupt,          // the file system's own tables disagree
    NoSpace,          // what the file system holds does not fit the size asked for
    NoLabelRoom,      // the root directory has no entry left for the label
    NoMemory,
    OutsideDisk,  // the range does not lie wholly on the disk
};

// The enumerator's name ("ReadFailed").
std::string_view FatErrorName(FatError code);
// The message the library logs for the code ("" for None).
const char* FatErrorText(FatError code);
// Writes the code's text to the error log and answers the code.
FatError fat_log_error(FatError code);

// Before a step that only reads: forget the reads that failed before it.
void fat_read_failure_reset();
// Noted by the device layer, on this thread, for every read the disk refused.
void fat_note_read_failure();
// The code of a step that only reads and just failed: ReadFailed when the
// disk refused a read since the reset (a disk that cannot be read is no
// damaged file system), else `otherwise`.
FatError fat_read_failure(FatError otherwise);

}  // namespace fat
