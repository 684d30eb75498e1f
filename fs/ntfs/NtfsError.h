// Why an entry point of the NTFS volume library failed. The entry points
// (mount checks, resize, move, label, format) answer one of these codes; the
// text of a code is what the library writes to the error log for it, so a
// caller branches on the code and the user still reads the same message.
//
// Inside the library a failing function still leaves a code in g_ntfs_errno;
// the entry points map it to an NtfsError where they return.
#pragma once

#include <cstdint>
#include <string_view>

#include "fs/ntfs/NtfsLibTypes.h"

namespace ntfs {

enum class NtfsError : std::uint8_t {
    None,
    InvalidArgument,  // the request itself cannot be carried out
    NotNtfs,          // the boot sector does not describe an NTFS volume
    ReadFailed,       // the device moved nothing on a read
    WriteFailed,      // the device moved nothing on a write
    Corrupt,          // the volume's own records or cluster accounting disagree
    NoSpace,          // what the volume holds does not fit the size asked for
    TooBig,           // the size asked for is past the partition
    Dirty,            // the volume waits for a file-system check
    Unclean,          // its journal still holds work
    ReadOnly,         // the library refused to write
    NoMemory,
    OutsideDisk,  // the volume would not lie wholly on the disk
};

// The enumerator's name ("ReadFailed").
std::string_view NtfsErrorName(NtfsError code);
// The message the library logs for the code ("" for None).
const char* NtfsErrorText(NtfsError code);
// Writes the code's text to the error log and answers the code.
NtfsError ntfs_log_error(NtfsError code);

// The code of a g_ntfs_errno value (0: None).
NtfsError NtfsErrorFromErrno(int code);
// Why ntfs_mount(dev, ...) just failed on this thread: a device that moved
// nothing, a boot sector that is not NTFS, or else the code g_ntfs_errno holds.
NtfsError ntfs_mount_error(const ntfs_device& dev);

// An entry point's numeric answer together with its code.
template <typename T>
struct NtfsResult {
    T value{};
    NtfsError error = NtfsError::None;
    bool ok() const { return error == NtfsError::None; }
};

}  // namespace ntfs
