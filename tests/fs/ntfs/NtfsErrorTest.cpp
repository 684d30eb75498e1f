// The NTFS library's error codes: each has its name and its logged text, and
// a device that refuses reads comes back as ReadFailed from the entry points.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "NtfsLibTestSupport.h"
#include "fs/FsErrorLog.h"
#include "fs/ntfs/NtfsEngine.h"
#include "fs/ntfs/NtfsError.h"
#include "fs/ntfs/NtfsLabel.h"
#include "platform/DeviceFaults.h"
#include "tests/support/ErrorTableCheck.h"
#include "tests/support/TempFolderRemoval.h"

namespace {

using namespace ntfs;

// The name expected for each code, handed as a whole to the table check together with the
// functions that give name, text and log line. A code added to the enum needs a row here to be
// covered.
const std::pair<NtfsError, const char*> kCodes[] = {
    {NtfsError::None, "None"},
    {NtfsError::InvalidArgument, "InvalidArgument"},
    {NtfsError::NotNtfs, "NotNtfs"},
    {NtfsError::ReadFailed, "ReadFailed"},
    {NtfsError::WriteFailed, "WriteFailed"},
    {NtfsError::Corrupt, "Corrupt"},
    {NtfsError::NoSpace, "NoSpace"},
    {NtfsError::TooBig, "TooBig"},
    {NtfsError::Dirty, "Dirty"},
    {NtfsError::Unclean, "Unclean"},
    {NtfsError::ReadOnly, "ReadOnly"},
    {NtfsError::NoMemory, "NoMemory"},
    {NtfsError::OutsideDisk, "OutsideDisk"},
};

TEST(NtfsErrors, EveryCodeHasItsNameAndItsOwnText) {
    testsupport::expectErrorTable(kCodes, NtfsErrorName, NtfsErrorText, ntfs_log_error);
}

TEST(NtfsErrors, LibraryCodesMapToTheirErrors) {
    // The mapping loses detail: kErrIo and kErrNotFound both become Corrupt, so an errno alone
    // does not tell a disk that refuses its sectors from a damaged volume. The next test covers
    // that distinction.
    const std::pair<int, NtfsError> cases[] = {
        {0, NtfsError::None},
        {kErrInvalid, NtfsError::InvalidArgument},
        {kErrNotPermitted, NtfsError::ReadOnly},
        {kErrNoMemory, NtfsError::NoMemory},
        {kErrBusy, NtfsError::WriteFailed},
        {kErrIo, NtfsError::Corrupt},
        {kErrNotFound, NtfsError::Corrupt},
    };
    for (const auto& [code, error] : cases) EXPECT_EQ(NtfsErrorFromErrno(code), error) << code;
}

// Every read the device is asked for fails, as a dying disk's would.
TEST(NtfsErrors, AnUnreadableDeviceIsReadFailedNotCorrupt) {
    const std::string image = ntfslibtest::copyToTemp(ntfslibtest::libraryFixture("c4096.img"), "unreadable.img");
    auto disk = ntfslibtest::openImageAsDisk(image);
    // Returning true makes the transfer fail, so reads are refused while writes would still go
    // through.
    platform::FailDeviceTransfersForTest([](bool write, std::uint64_t, std::size_t) { return !write; });
    int status = 0;
    std::uint64_t units = 0;
    std::int64_t fallback = 0;
    // The same call is repeated below without the fault. Its success there shows that the image
    // was good and that the earlier failure does not stick to the disk handle.
    EXPECT_EQ(CNtfsEngine().CanOpenVolume(&disk, 1, 1, 1, 8, 512, 1, units, fallback, status, 0),
              NtfsError::ReadFailed);
    EXPECT_EQ(status, kVolumeStatusFailed);
    const auto partition = static_cast<std::int64_t>(std::filesystem::file_size(image));
    // The label change has to stop at its reads, as nothing here refuses a write. The partition is
    // the whole image, from offset 0 to the file's size.
    EXPECT_EQ(ntfs_set_volume_label(&disk, 0, partition, "Nope"), NtfsError::ReadFailed);
    // The hook is global to the platform layer and would otherwise fail the reads of later tests
    // too.
    platform::FailDeviceTransfersForTest(nullptr);
    EXPECT_EQ(CNtfsEngine().CanOpenVolume(&disk, 1, 1, 1, 8, 512, 1, units, fallback, status, 0), NtfsError::None);
    EXPECT_EQ(status, kVolumeStatusMounted);
    disk.close();  // Windows deletes no open file
    testsupport::removeTempFolder(std::filesystem::path(image).parent_path());
}

}  // namespace
