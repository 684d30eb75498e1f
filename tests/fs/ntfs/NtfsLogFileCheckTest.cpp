// The $LogFile restart-page check on the log mkntfs leaves and on restart
// pages written into a copy's log.
#include <gtest/gtest.h>

#include <bit>
#include <fstream>

#include "NtfsLibWriteTestSupport.h"
#include "NtfsResizeTestSupport.h"
#include "format/ntfs/NtfsLogFile.h"
#include "fs/FsErrorLog.h"
#include "fs/ntfs/NtfsLibWrite.h"
#include "fs/ntfs/NtfsLogFileCheck.h"
#include "platform/Device.h"
#include "platform/DeviceFaults.h"

namespace {

using namespace ntfs;
using namespace ntfsresizetest;

constexpr std::uint64_t kLogFileRecord = 2;

// The fixture keeps what one mount reported, so a test can compare it after the volume is gone.
// locateLog() has to run before writePages(), which uses the offset and size it stores.
class LogFileCheck : public ::testing::Test {
protected:
    void SetUp() override { fslog::ClearErrorLog(); }

    void locateLog(DiskCopy& copy) { ntfsresizetest::locateLog(copy.disk(), logAt_, logSize_); }

    // The pages are written through the image's path while the copy is closed, and the reopen
    // comes last. A mount that should see them has to be made afterwards from copy.disk().
    void writePages(DiskCopy& copy, const std::vector<std::pair<std::uint64_t, RestartPageSpec>>& pages) {
        copy.close();
        writeLogPages(copy.path(), logAt_, logSize_, pages);
        copy.reopen();
    }

    int check(DiskCopy& copy) {
        auto vol = ntfs_mount(copy.disk(), 0);
        EXPECT_TRUE(vol);
        // 99 is neither of the results expected here (0 and -1), so a failed mount can't pass for
        // a verdict on the log.
        if (!vol) return 99;
        const int result = ntfs_check_logfile_volume(vol.get(), 0);
        // The error code and log_state are copied before the unmount, which ends the use of vol
        // and may do work of its own.
        code_ = g_ntfs_errno;
        logEmpty_ = vol->log_state;
        ntfs_umount(vol, 0);
        return result;
    }

    std::uint64_t logAt_ = 0;
    std::int64_t logSize_ = 0;
    int code_ = 0;
    int logEmpty_ = 0;
};

TEST_F(LogFileCheck, TheLogMkntfsLeavesIsEmptyAndClean) {
    DiskCopy copy(resizeFixture("plain.img"));
    EXPECT_EQ(check(copy), 0) << ntfswritetest::why();
    EXPECT_EQ(logEmpty_, 1);
}

struct PageCase {
    const char* what;
    std::vector<std::pair<std::uint64_t, RestartPageSpec>> pages;
    int result;
    const char* logged;  // "" when nothing need be logged
};

// Each page is an offset in the log with its LSN, clean flag, version and page size. With LSN 10
// clean at 0 and LSN 20 not clean at 4096, the second page decides and the check gives -1.
TEST_F(LogFileCheck, TheNewestValidRestartPageDecides) {
    const PageCase cases[] = {
        {"newer page not clean", {{0, {10, true}}, {4096, {20, false}}}, -1, ""},
        {"newer page clean", {{0, {20, true}}, {4096, {10, false}}}, 0, ""},
        {"equal LSNs: the first", {{0, {10, true}}, {4096, {10, false}}}, 0, ""},
        {"version 2.0 passed over",
         {{0, {30, false, 2, 0}}, {4096, {10, true}}},
         0,
         "$LogFile version 2.0 is not supported."},
        {"only version 2.0", {{0, {30, true, 2, 0}}}, -1, "Did not find any restart pages"},
        {"page too small", {{0, {10, true, 1, 1, 256}}}, -1, "$LogFile uses unsupported page size."},
        {"page over 64 KiB", {{0, {10, true, 1, 1, 128 * 1024}}}, -1, "$LogFile uses unsupported page size."},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp() runs once for the whole table, so each case clears the log itself; otherwise a
        // message from an earlier case could satisfy the search below.
        fslog::ClearErrorLog();
        DiskCopy copy(resizeFixture("plain.img"));
        locateLog(copy);
        writePages(copy, c.pages);
        EXPECT_EQ(check(copy), c.result) << ntfswritetest::why();
        if (c.result != 0) {
            EXPECT_EQ(code_, kErrNotSupported);
        }
        EXPECT_EQ(logEmpty_, 0);
        EXPECT_NE(fslog::ErrorLogText().find(c.logged), std::string::npos) << fslog::ErrorLogText();
    }
}

TEST_F(LogFileCheck, VerifyHandsOutTheNewerPage) {
    DiskCopy copy(resizeFixture("plain.img"));
    locateLog(copy);
    writePages(copy, {{0, {10, true}}, {4096, {20, true}}});
    auto vol = ntfs_mount(copy.disk(), 0);
    ASSERT_TRUE(vol);
    auto ni = ntfs_inode_open(vol.get(), kLogFileRecord, 0);
    auto na = ntfs_attr_open(ni.get(), attr::kData, {}, 0);
    std::vector<std::uint8_t> page;
    ASSERT_TRUE(ntfs_logfile_verify(na.get(), &page, 0));
    const auto area = logfile::decodeRestartArea(page, 48);
    ASSERT_TRUE(area);
    EXPECT_EQ(area->currentLsn, 20u);
    ntfs_attr_close(na);
    ntfs_inode_close(ni, 0);
    ntfs_umount(vol, 0);
}

TEST_F(LogFileCheck, ALogNeedsFortyEightPagesAfterTheFirstTwo) {
    DiskCopy copy(resizeFixture("plain.img"));
    auto vol = ntfs_mount(copy.disk(), 0);
    ASSERT_TRUE(vol);
    auto ni = ntfs_inode_open(vol.get(), kLogFileRecord, 0);
    auto na = ntfs_attr_open(ni.get(), attr::kData, {}, 0);
    ASSERT_TRUE(na);
    // In 4 KiB pages, 2 + 48 = 50 pages make 200 KiB, the smallest size accepted; 196 KiB is 49
    // pages and is refused. The size is changed on the open attribute.
    na->data_size = 200 * 1024;
    EXPECT_TRUE(ntfs_logfile_verify(na.get(), nullptr, 0));
    // The first call may have marked this log as empty, so the state is put back before the
    // second.
    vol->log_state = 0;
    na->data_size = 196 * 1024;
    EXPECT_FALSE(ntfs_logfile_verify(na.get(), nullptr, 0));
    EXPECT_NE(fslog::ErrorLogText().find("$LogFile is too small."), std::string::npos);
    ntfs_attr_close(na);
    ntfs_inode_close(ni, 0);
    ntfs_umount(vol, 0);
}

TEST_F(LogFileCheck, AFailedReadFailsTheCheck) {
    DiskCopy copy(resizeFixture("plain.img"));
    locateLog(copy);
    writePages(copy, {{0, {10, true}}});
    auto vol = ntfs_mount(copy.disk(), 0);
    ASSERT_TRUE(vol);
    // A local copy lets the callback capture a plain value instead of the fixture.
    const std::uint64_t at = logAt_;
    // Reads that overlap the log's first 512 bytes fail; one ending exactly at `at` still passes,
    // as do writes. The callback is installed after the mount, so mounting is not affected.
    platform::FailDeviceTransfersForTest([at](bool write, std::uint64_t offset, std::size_t bytes) {
        return !write && offset < at + 512 && offset + bytes > at;
    });
    EXPECT_EQ(ntfs_check_logfile_volume(vol.get(), 0), -1);
    // The callback is removed before the unmount, so that neither it nor a later test meets the
    // failure.
    platform::FailDeviceTransfersForTest(nullptr);
    EXPECT_NE(fslog::ErrorLogText().find("Failed to read first NTFS_BLOCK_SIZE bytes"), std::string::npos)
        << fslog::ErrorLogText();
    ntfs_umount(vol, 0);
}

}  // namespace
