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
// Why ntfs_mount(dev, ...) just failed: a device that moved nothing, a boot
// sector that is not NTFS, or else the code g_ntfs_errno holds.
NtfsError ntfs_mount_error(const ntfs_device& dev);
// The same for a write operation that could not mount: logs `message`, and
// the words for a disk that cannot be read when that is why.
NtfsError ntfs_mount_failure(const ntfs_device& dev, const char* message);

// The code of a step that failed as `otherwise`, told apart from the disk's
// own failure: when the disk refused a transfer through `dev` (on any thread)
// since the volume was mounted, WriteFailed (a write) or ReadFailed (a read),
// for a disk that cannot be read is no damaged volume. Codes about the
// request itself (InvalidArgument, TooBig, OutsideDisk), NoMemory, ReadOnly
// and None stay.
NtfsError ntfs_device_failure_or(const ntfs_device& dev, NtfsError otherwise);
// The code g_ntfs_errno holds, told apart the same way; Corrupt when it holds
// none.
NtfsError ntfs_last_error(const ntfs_device& dev);

// An entry point's numeric answer together with its code.
template <typename T>
struct NtfsResult {
    T value{};
    NtfsError error = NtfsError::None;
    bool ok() const { return error == NtfsError::None; }
};

}  // namespace ntfs
