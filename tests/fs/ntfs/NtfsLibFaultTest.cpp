// Damaged volumes are refused with the library's codes, and the sector layer
// never touches more than the caller's bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "NtfsLibTestSupport.h"
#include "fs/FsErrorLog.h"
#include "fs/ntfs/NtfsEngine.h"
#include "fs/ntfs/NtfsLib.h"
#include "fs/ntfs/NtfsLibWrite.h"
#include "platform/DeviceFaults.h"
#include "platform/DiskImages.h"
#include "tests/support/TempFolderRemoval.h"

namespace {

using namespace ntfs;

// Cluster size of the c4096 volume. The boot sector gives the places of $MFT (at 0x30) and
// $MFTMirr (at 0x38) in clusters, so each is multiplied by this to reach a byte offset in the
// image.
constexpr std::uint64_t kClusterBytes = 4096;
constexpr std::uint64_t kRecordBytes = 1024;

// The zeroed array makes a read past the end of the file give 0 and not stray stack bytes.
std::uint64_t le64At(const std::string& path, std::uint64_t offset) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::uint8_t b[8] = {};
    in.read(reinterpret_cast<char*>(b), 8);
    return *platform::le64(b, 0);
}

// Opening with both in and out keeps the rest of the image; out alone would truncate it to
// nothing. The file must already exist.
void patch(const std::string& path, std::uint64_t offset, std::vector<std::uint8_t> bytes) {
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The disk's handle is closed first: Windows deletes no open file.
void removeCopy(platform::DeviceHandle& disk, const std::string& image) {
    disk.close();
    testsupport::removeTempFolder(std::filesystem::path(image).parent_path());
}

// One way to break a volume and the answers expected: the code is what the mount leaves in
// g_ntfs_errno, and logged need only occur somewhere in the log text.
struct Damage {
    const char* what;
    void (*apply)(const std::string& image);
    int code;
    const char* logged;
    NtfsError error;  // what the entry points answer
};

// The lambdas capture nothing, which is what lets them convert to the plain function pointers of
// the table. Each edit is as small as its case allows, so that the mount gets as far as the check
// being tested.
const Damage kDamages[] = {
    {"mirror differs", [](const std::string& img) { patch(img, le64At(img, 0x38) * kClusterBytes + 0x60, {0x5A}); },
     kErrIo, "$MFTMirr does not match $MFT.", NtfsError::Corrupt},
    {"torn $MFT record",
     [](const std::string& img) {
         // Bytes 510 and 511 end the first 512-byte sector of record 0, where NTFS keeps a copy of
         // the update sequence number. A value unlike the one in the record's header marks the
         // record as half written.
         patch(img, le64At(img, 0x30) * kClusterBytes + 510, {0x99, 0x99});
     },
     kErrIo, "Error: Incomplete multi sector transfer detected in $MFT.\n", NtfsError::Corrupt},
    {"truncated image", [](const std::string& img) { std::filesystem::resize_file(img, 64 * 1024); }, kErrIo,
     "Read MFT sector error.", NtfsError::ReadFailed},
    {"not NTFS",
     [](const std::string& img) {
         // The OEM ID "NTFS    " begins at byte 3 of the boot sector. The cluster fields after it
         // stay intact.
         patch(img, 3, {'N', 'O', 'P', 'E'});
     },
     kErrInvalid, "Error: the volume is not a valid NTFS partition!\n", NtfsError::NotNtfs},
};

TEST(NtfsLibFaults, DamagedVolumesAreRefusedWithTheirCodes) {
    for (const Damage& d : kDamages) {
        SCOPED_TRACE(d.what);
        // A fresh copy for each row keeps the damages from adding up and leaves the fixture
        // unchanged.
        const std::string image = ntfslibtest::copyToTemp(ntfslibtest::libraryFixture("c4096.img"), "damaged.img");
        d.apply(image);
        auto disk = ntfslibtest::openImageAsDisk(image);
        // The log and the flag outlive a row, so both are reset before the mount; otherwise the
        // traces of the row before could satisfy the checks below.
        fslog::ClearErrorLog();
        g_bOperationFailed = 0;
        EXPECT_FALSE(ntfs_mount(&disk, 0));
        EXPECT_EQ(g_ntfs_errno, d.code);
        EXPECT_EQ(g_bOperationFailed.load(), 1);  // the flag the partition operations share
        EXPECT_NE(fslog::ErrorLogText().find(d.logged), std::string::npos) << fslog::ErrorLogText();
        int status = 0;
        std::uint64_t units = 0;
        std::int64_t fallback = 0;
        // The same disk goes through the engine too, which reports the failure as an NtfsError and
        // a status instead of g_ntfs_errno.
        const auto minimum = CNtfsEngine().GetMinimumSize(&disk, 1, 1, 1, 8, 512, 1, units, fallback, status, 0);
        EXPECT_EQ(minimum.value, 0);
        EXPECT_EQ(minimum.error, d.error);
        EXPECT_EQ(status, kVolumeStatusFailed);
        removeCopy(disk, image);
    }
}

TEST(NtfsLibFaults, TornUserRecordIsRefusedButTheVolumeMounts) {
    const auto files = ntfslibtest::filesOf("c4096");
    ASSERT_FALSE(files.empty());
    const std::uint64_t inode = files.front().first;
    const std::string image = ntfslibtest::copyToTemp(ntfslibtest::libraryFixture("c4096.img"), "torn.img");
    // Bytes 1022 and 1023 end the second sector of the 1024-byte record. For inode 64 the patch
    // would land 64 * 1024 + 1022 = 66558 bytes past the start of $MFT, which is right only while
    // $MFT lies in one piece up to that record.
    patch(image, le64At(image, 0x30) * kClusterBytes + inode * kRecordBytes + 1022, {0x42, 0x42});
    auto disk = ntfslibtest::openImageAsDisk(image);
    ntfs_volume_ptr vol = ntfs_mount(&disk, 0);
    ASSERT_TRUE(vol);
    EXPECT_FALSE(ntfs_inode_open(vol.get(), inode, 0));
    EXPECT_EQ(g_ntfs_errno, kErrIo);
    EXPECT_FALSE(ntfs_inode_open(vol.get(), 1u << 30, 0));  // beyond the MFT
    EXPECT_EQ(g_ntfs_errno, kErrInvalid);
    // The volume was mounted on this disk, so it is unmounted before removeCopy closes the handle.
    ntfs_umount(vol, 0);
    removeCopy(disk, image);
}

// A disk opened for reading refuses every write.
TEST(NtfsLibFaults, AnUnmountWhoseWriteBackTheDiskRefusesSaysSo) {
    // The fixture itself is opened, not a copy, because openImageAsDisk asks for read access alone
    // and so nothing can change it.
    auto disk = ntfslibtest::openImageAsDisk(ntfslibtest::libraryFixture("c4096.img"));
    ntfs_volume_ptr vol = ntfs_mount(&disk, 0);
    ASSERT_TRUE(vol);
    // Gives the unmount something to write. Without this mark it would succeed, as the second
    // mount below shows.
    ntfs_inode_mark_dirty(vol->vol_ni.get());
    EXPECT_EQ(ntfs_umount(vol, 0), -1);
    // The pointer is emptied even though the unmount reported a failure, so the caller must not
    // try it again on the same volume.
    EXPECT_FALSE(vol);
    vol = ntfs_mount(&disk, 0);
    ASSERT_TRUE(vol);
    EXPECT_EQ(ntfs_umount(vol, 0), 0);  // nothing to write back
}

TEST(NtfsLibDevice, ReadsOnlyTheCallersBytes) {
    auto disk = ntfslibtest::openImageAsDisk(ntfslibtest::libraryFixture("c4096.img"));
    // The 16 bytes past the 100 asked for are a guard. Offset 3 and length 100 fit no sector
    // boundary, so whole sectors read straight into the buffer would overwrite the guard.
    std::vector<std::uint8_t> buffer(100 + 16, 0xCC);
    EXPECT_EQ(ntfs_pread(&disk, 3, 100, buffer.data(), 0), 100);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 8), "NTFS    ");
    EXPECT_TRUE(std::all_of(buffer.begin() + 100, buffer.end(), [](std::uint8_t b) { return b == 0xCC; }));
    EXPECT_EQ(ntfs_pread(&disk, 0, 0, buffer.data(), 0), 0);
    fslog::ClearErrorLog();
    // A negative offset or count is refused as an argument error, and the log stays empty because
    // no sector was tried.
    EXPECT_EQ(ntfs_pread(&disk, -1, 10, buffer.data(), 0), -1);
    EXPECT_EQ(g_ntfs_errno, kErrInvalid);
    EXPECT_EQ(ntfs_pread(&disk, 0, -10, buffer.data(), 0), -1);
    EXPECT_TRUE(fslog::ErrorLogText().empty());
    // A read the disk cannot serve returns 0, not -1, and is logged. The message gives the last
    // byte inclusively: 1099511627776 + 512 - 1 = 1099511628287.
    EXPECT_EQ(ntfs_pread(&disk, std::int64_t{1} << 40, 512, buffer.data(), 0), 0);
    EXPECT_NE(fslog::ErrorLogText().find("Bytes 1099511627776 to 1099511628287 of the disk cannot be read."),
              std::string::npos)
        << fslog::ErrorLogText();
    EXPECT_EQ(fslog::ErrorLogText().find("MFT"), std::string::npos);  // no MFT record was read
}

// One bad sector among many read at once: the message names that sector, not
// every sector of the read.
TEST(NtfsLibDevice, AFailedReadNamesTheSectorThatFailed) {
    auto disk = ntfslibtest::openImageAsDisk(ntfslibtest::libraryFixture("c4096.img"));
    constexpr std::uint64_t kBad = 9 * 512;
    // Fails any read whose range covers byte 4608, the start of sector 9. A read of bytes 0 to
    // 65535 fails, and so does one of sector 9 alone, while sector 8 (4096 to 4607) succeeds.
    platform::FailDeviceTransfersForTest([](bool write, std::uint64_t offset, std::size_t bytes) {
        return !write && offset <= kBad && kBad < offset + bytes;
    });
    fslog::ClearErrorLog();
    std::vector<std::uint8_t> buffer(64 * 1024);
    // The nine good sectors before the bad one do not count: the call returns 0, not 4608.
    EXPECT_EQ(ntfs_pread(&disk, 0, static_cast<std::int64_t>(buffer.size()), buffer.data(), 0), 0);
    // The hook stays in force until it is cleared and would fail reads in later tests. The check
    // above is an EXPECT, so this line is reached even when it fails.
    platform::FailDeviceTransfersForTest(nullptr);
    EXPECT_NE(fslog::ErrorLogText().find("Bytes 4608 to 5119 of the disk cannot be read."), std::string::npos)
        << fslog::ErrorLogText();
    EXPECT_EQ(fslog::ErrorLogText().find("to 65535"), std::string::npos) << fslog::ErrorLogText();
}

TEST(NtfsLibEngine, NonNtfsPartitionCountsAsFullyUsed) {
    const std::string image = ntfslibtest::copyToTemp(ntfslibtest::libraryFixture("c4096.img"), "plain.img");
    patch(image, 3, {'M', 'S', 'D', 'O'});
    auto disk = ntfslibtest::openImageAsDisk(image);
    std::int64_t fsSectors = 0;
    // The 8000 sectors passed in come back as the used count, while fsSectors stays 0 because no
    // file system was recognized.
    EXPECT_EQ(CNtfsEngine().GetUsedSectors(&disk, 0, 0, 8000, 8, 512, fsSectors), 8000);
    EXPECT_EQ(fsSectors, 0);
    removeCopy(disk, image);
}

}  // namespace
