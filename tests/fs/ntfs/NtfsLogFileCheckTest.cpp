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

namespace {

using namespace ntfs;
using namespace ntfsresizetest;

constexpr std::uint64_t kLogFileRecord = 2;

struct Page {
    std::uint64_t lsn = 10;
    bool clean = true;
    std::int16_t major = 1, minor = 1;
    std::uint32_t pageSize = 4096;
};

// A restart page as the journal writes it, protected by its update sequence.
std::vector<std::uint8_t> restartPage(const Page& p, std::int64_t fileSize) {
    std::vector<std::uint8_t> page(4096, 0);
    const auto count = static_cast<std::uint16_t>(p.pageSize / 512 + 1);
    const std::size_t ra = 48;
    std::copy_n("RSTR", 4, page.begin());
    platform::putLe16(page, 4, 0x1E);
    platform::putLe16(page, 6, count);
    platform::putLe32(page, 16, p.pageSize);
    platform::putLe32(page, 20, 4096);
    platform::putLe16(page, 24, ra);
    platform::putLe16(page, 26, static_cast<std::uint16_t>(p.minor));
    platform::putLe16(page, 28, static_cast<std::uint16_t>(p.major));
    platform::putLe16(page, 0x1E, 1);  // update sequence number
    platform::putLe64(page, ra, p.lsn);
    platform::putLe16(page, ra + 8, 1);  // one client
    platform::putLe16(page, ra + 10, 0xFFFF);
    platform::putLe16(page, ra + 12, p.clean ? 0xFFFF : 0);
    platform::putLe16(page, ra + 14, p.clean ? 0x0002 : 0);
    platform::putLe32(page, ra + 16,
                      67 - static_cast<std::uint32_t>(std::bit_width(static_cast<std::uint64_t>(fileSize))));
    platform::putLe16(page, ra + 20, 48 + 160);
    platform::putLe16(page, ra + 22, 48);
    platform::putLe64(page, ra + 24, static_cast<std::uint64_t>(fileSize));
    platform::putLe16(page, ra + 36, 0x30);
    platform::putLe16(page, ra + 38, 0x40);
    platform::putLe16(page, ra + 48 + 16, 0xFFFF);
    platform::putLe16(page, ra + 48 + 18, 0xFFFF);
    if (p.pageSize == 4096) {
        EXPECT_EQ(ntfs_mst_pre_write_fixup(page), 0);
    }
    return page;
}

class LogFileCheck : public ::testing::Test {
protected:
    void SetUp() override { fslog::ClearErrorLog(); }

    // The $LogFile data of the copy: its first cluster's byte position and its size.
    void locateLog(DiskCopy& copy) {
        auto vol = ntfs_mount(copy.disk(), 0);
        ASSERT_TRUE(vol);
        auto ni = ntfs_inode_open(vol.get(), kLogFileRecord, 0);
        ASSERT_TRUE(ni);
        auto na = ntfs_attr_open(ni.get(), attr::kData, {}, 0);
        ASSERT_TRUE(na);
        ASSERT_EQ(ntfs_attr_map_whole_runlist(na.get(), 0), 0);
        logAt_ = static_cast<std::uint64_t>(na->rl[0].lcn) * vol->cluster_size;
        logSize_ = na->data_size;
        ntfs_attr_close(na);
        ntfs_inode_close(ni, 0);
        ntfs_umount(vol, 0);
    }

    void writePages(DiskCopy& copy, const std::vector<std::pair<std::uint64_t, Page>>& pages) {
        copy.close();
        std::fstream f(copy.path(), std::ios::binary | std::ios::in | std::ios::out);
        for (const auto& [at, page] : pages) {
            const auto bytes = restartPage(page, logSize_);
            f.seekp(static_cast<std::streamoff>(logAt_ + at));
            f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        f.close();
        copy.reopen();
    }

    int check(DiskCopy& copy) {
        auto vol = ntfs_mount(copy.disk(), 0);
        EXPECT_TRUE(vol);
        if (!vol) return 99;
        const int result = ntfs_check_logfile_volume(vol.get(), 0);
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
    std::vector<std::pair<std::uint64_t, Page>> pages;
    int result;
    const char* logged;  // "" when nothing need be logged
};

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
    na->data_size = 200 * 1024;
    EXPECT_TRUE(ntfs_logfile_verify(na.get(), nullptr, 0));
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
    const std::uint64_t at = logAt_;
    platform::FailDeviceTransfersForTest([at](bool write, std::uint64_t offset, std::size_t bytes) {
        return !write && offset < at + 512 && offset + bytes > at;
    });
    EXPECT_EQ(ntfs_check_logfile_volume(vol.get(), 0), -1);
    platform::FailDeviceTransfersForTest(nullptr);
    EXPECT_NE(fslog::ErrorLogText().find("Failed to read first NTFS_BLOCK_SIZE bytes"), std::string::npos)
        << fslog::ErrorLogText();
    ntfs_umount(vol, 0);
}

}  // namespace
