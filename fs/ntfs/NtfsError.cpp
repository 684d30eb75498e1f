/*
 * Turns a failed NTFS operation into one NtfsError code, and that code into a name, a message or a
 * log entry through a single table. Two sources feed the code: the global g_ntfs_errno, and the
 * read and write failures recorded for the device. A recorded device failure outranks most errno
 * values, since a refused read can make sound data look corrupt. Ask for the code soon after the
 * failure, before other work can change g_ntfs_errno.
 */
#include "fs/ntfs/NtfsError.h"

#include "fs/FsErrorLog.h"
#include "fs/FsErrorTable.h"
#include "fs/ntfs/NtfsLibDevice.h"
#include "fs/ntfs/NtfsLibWrite.h"

namespace ntfs {

namespace {

using Row = fslog::ErrorRow<NtfsError>;

// In the order of NtfsError.
constexpr Row kErrors[] = {
    {NtfsError::None, "None", ""},
    {NtfsError::InvalidArgument, "InvalidArgument",
     "The new size of the partition is incorrect.Please specify another one."},
    {NtfsError::NotNtfs, "NotNtfs", "Error: the volume is not a valid NTFS partition!\n"},
    {NtfsError::ReadFailed, "ReadFailed", fslog::kUnreadableDiskText},
    {NtfsError::WriteFailed, "WriteFailed", "Write destination device failed in move ntfs volume."},
    {NtfsError::Corrupt, "Corrupt", "Check cluster allocation error. " FSLOG_CHECK_ADVICE},
    {NtfsError::NoSpace, "NoSpace", "The new size of the partition is too small.Please specify another one."},
    {NtfsError::TooBig, "TooBig", "The new size of the partition is too big.Please specify another one."},
    {NtfsError::Dirty, "Dirty",
     "The NTFS volume is marked dirty: it waits for a file-system check. Check it first, or force the resize."},
    {NtfsError::Unclean, "Unclean",
     "The volume was not shut down cleanly. Please start Windows and shut it down properly."},
    {NtfsError::ReadOnly, "ReadOnly", "Refusing to write to a read-only volume.\n"},
    {NtfsError::NoMemory, "NoMemory", "Can not get more memory."},
    {NtfsError::OutsideDisk, "OutsideDisk", "Can't have a partition outside the disk!"},
};

}  // namespace

std::string_view NtfsErrorName(NtfsError code) { return fslog::RowOf(kErrors, code).name; }

const char* NtfsErrorText(NtfsError code) { return fslog::RowOf(kErrors, code).text; }

NtfsError ntfs_log_error(NtfsError code) { return fslog::LogRow(kErrors, code); }

// Codes without a case of their own end as Corrupt, so an unfamiliar value still counts as a
// failure.
NtfsError NtfsErrorFromErrno(int code) {
    switch (code) {
        case 0: return NtfsError::None;
        case kErrInvalid: return NtfsError::InvalidArgument;
        case kErrNotPermitted: return NtfsError::ReadOnly;
        case kErrNoMemory: return NtfsError::NoMemory;
        case kErrNoSpace: return NtfsError::NoSpace;
        // An inode stays busy when its write-back failed.
        case kErrBusy: return NtfsError::WriteFailed;
        // kErrIo, kErrNotFound, kErrRange, kErrOverflow, kErrNotSupported,
        // kErrExists: records or attributes that are not what they must be.
        default: return NtfsError::Corrupt;
    }
}

NtfsError ntfs_mount_error(const ntfs_device& dev) {
    if (!dev.valid()) return NtfsError::InvalidArgument;
    // The mount only reads: any read the disk refused is why it failed.
    if (ntfs_device_failures_seen(dev).read) return NtfsError::ReadFailed;
    // This must come before ntfs_last_error, which would turn the same kErrInvalid into
    // InvalidArgument, whose text speaks of a wrong partition size.
    if (g_ntfs_errno == kErrInvalid) return NtfsError::NotNtfs;
    return ntfs_last_error(dev);
}

NtfsError ntfs_mount_failure(const ntfs_device& dev, const char* message) {
    // Taken before logging, so that nothing the logging does can alter the state the code is read
    // from.
    const NtfsError why = ntfs_mount_error(dev);
    fslog::LogMessage("%s", message);
    // Only a refused read adds its own table text to the log; for other codes the caller's message
    // stands alone.
    if (why == NtfsError::ReadFailed) ntfs_log_error(why);
    return why;
}

NtfsError ntfs_device_failure_or(const ntfs_device& dev, NtfsError otherwise) {
    switch (otherwise) {
        // These codes pass through even if the device has failures on record: TooBig stays TooBig
        // after a failed read, while Corrupt becomes ReadFailed.
        case NtfsError::None:
        case NtfsError::InvalidArgument:
        case NtfsError::TooBig:
        case NtfsError::OutsideDisk:
        case NtfsError::NoMemory:
        case NtfsError::ReadOnly: return otherwise;
        default: break;
    }
    const ntfs_device_failures seen = ntfs_device_failures_seen(dev);
    // Write is tested first, so a device with both kinds of failure gives WriteFailed.
    if (seen.write) return NtfsError::WriteFailed;
    if (seen.read) return NtfsError::ReadFailed;
    return otherwise;
}

NtfsError ntfs_last_error(const ntfs_device& dev) {
    const NtfsError code = NtfsErrorFromErrno(g_ntfs_errno);
    // An errno of 0 maps to None, which ntfs_device_failure_or would return untouched as success;
    // Corrupt replaces it first, so the result is never None.
    return ntfs_device_failure_or(dev, code == NtfsError::None ? NtfsError::Corrupt : code);
}

}  // namespace ntfs
