// A flush reaches the disk that was written: whichever thread wrote through
// the device (or a window of it), whichever handle of the disk it flushes
// through, whatever other disk was flushed since, and while another flush of
// the disk fails. What the disk refused is seen through the device on every
// thread.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "fs/ntfs/NtfsError.h"
#include "fs/ntfs/NtfsLibDevice.h"
#include "platform/Device.h"
#include "platform/DiskImages.h"
#include "tests/support/PowerCut.h"
#include "tests/support/TempFolderRemoval.h"
#include "tests/support/TempPath.h"
#include "tests/support/WriteSweep.h"

namespace {

using namespace ntfs;

constexpr std::uint64_t kDiskBytes = 1 << 20;

class NtfsDeviceFlush : public ::testing::Test {
protected:
    void SetUp() override {
        std::string list;
        for (const char* name : {"a.img", "b.img"}) {
            const auto path = folder_ / name;
            std::ofstream(path, std::ios::binary).close();
            std::filesystem::resize_file(path, kDiskBytes);
            list += (list.empty() ? "" : ";") + path.string();
        }
        ASSERT_TRUE(platform::UseDiskImages(list));
        for (int k = 0; k < 2; ++k) {
            disks_[k] =
                platform::OpenDevice(platform::physicalDriveName(k), platform::kGenericRead | platform::kGenericWrite);
            ASSERT_TRUE(disks_[k].valid());
        }
    }
    void TearDown() override {
        platform::InjectDeviceFlushFaultsForTest(nullptr);
        for (auto& disk : disks_) disk.close();
        platform::UseDiskImages("");
        testsupport::removeTempFolder(folder_);
    }

    const platform::DeviceHandle* disk(int k) const { return &disks_[k]; }

    static void writeSector(const ntfs_device& dev, std::int64_t at) {
        const std::vector<std::uint8_t> sector(512, 0x5A);
        ASSERT_EQ(ntfs_pwrite(dev, at, 512, sector.data(), 0), 512);
    }

    // The disk's journal holds one write, and a flush after it.
    static void expectFlushedWrite(const powercut::DiskJournal& journal, int k) {
        const powercut::DiskHistory history = journal.history(k);
        EXPECT_EQ(history.writes.size(), 1u);
        EXPECT_TRUE(powercut::FlushedAtEnd(history));
    }

private:
    std::filesystem::path folder_ = testsupport::freshTempFolder("ntfsflush");
    platform::DeviceHandle disks_[2];
};

TEST_F(NtfsDeviceFlush, AWriteMadeOnAnotherThreadThroughAWindowIsFlushed) {
    const powercut::DiskJournal journal;
    const ntfs_device dev(disk(0));
    std::thread writer([&] { writeSector(ntfs_device_window(dev, 4096, 65536), 4096); });
    writer.join();
    EXPECT_EQ(ntfs_device_flush(dev), 0);
    expectFlushedWrite(journal, 0);
}

TEST_F(NtfsDeviceFlush, FlushingAnotherDiskLeavesTheWrittenOneToBeFlushed) {
    const powercut::DiskJournal journal;
    const ntfs_device written(disk(0)), other(disk(1));
    writeSector(written, 8192);
    writeSector(other, 8192);
    EXPECT_EQ(ntfs_device_flush(other), 0);
    EXPECT_EQ(ntfs_device_flush(written), 0);
    expectFlushedWrite(journal, 0);
    expectFlushedWrite(journal, 1);
    // Once flushed, nothing is left to flush.
    EXPECT_EQ(ntfs_device_flush(written), 0);
    EXPECT_EQ(journal.history(0).flushes.size(), 1u);
}

// A second handle of a written disk: its flush is the disk's.
TEST_F(NtfsDeviceFlush, AFlushThroughAnotherHandleOfTheDiskReachesIt) {
    const powercut::DiskJournal journal;
    const platform::DeviceHandle second =
        platform::OpenDevice(platform::physicalDriveName(0), platform::kGenericRead | platform::kGenericWrite);
    ASSERT_TRUE(second.valid());
    const ntfs_device written(disk(0)), other(&second);
    std::thread writer([&] { writeSector(written, 8192); });
    writer.join();
    EXPECT_EQ(ntfs_device_flush(other), 0);
    expectFlushedWrite(journal, 0);
    EXPECT_EQ(ntfs_device_flush(written), 0);
    EXPECT_EQ(journal.history(0).flushes.size(), 1u);
}

// A flush asked for on another thread while the first one is with the disk
// waits for it, and when the first fails, it flushes again itself.
TEST_F(NtfsDeviceFlush, AFlushMadeWhileAnotherFailsReachesTheDisk) {
    const powercut::DiskJournal journal;
    const ntfs_device dev(disk(0));
    writeSector(dev, 8192);
    std::mutex mutex;
    std::condition_variable changed;
    bool firstWithTheDisk = false, secondAsked = false;
    int flushes = 0;
    platform::InjectDeviceFlushFaultsForTest([&] {
        std::unique_lock lock(mutex);
        if (flushes++ > 0) return platform::kErrorSuccess;
        firstWithTheDisk = true;
        changed.notify_all();
        changed.wait(lock, [&] { return secondAsked; });
        return platform::kErrorIoDevice;
    });
    std::thread first([&] { EXPECT_EQ(ntfs_device_flush(dev), -1); });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return firstWithTheDisk; });
        secondAsked = true;
        changed.notify_all();
    }
    EXPECT_EQ(ntfs_device_flush(dev), 0);
    first.join();
    expectFlushedWrite(journal, 0);
}

// A write the disk refused on one thread is the device's failure on another.
TEST_F(NtfsDeviceFlush, AWriteRefusedOnAnotherThreadIsSeenThroughTheDevice) {
    const ntfs_device dev(disk(0));
    {
        const writesweep::FailWritesFrom refusing(0);
        std::thread writer([&] {
            const std::vector<std::uint8_t> sector(512, 0x5A);
            EXPECT_EQ(ntfs_pwrite(ntfs_device_window(dev, 4096, 65536), 4096, 512, sector.data(), 0), 0);
        });
        writer.join();
    }
    EXPECT_TRUE(ntfs_device_failures_seen(dev).write);
    EXPECT_EQ(ntfs_device_failure_or(dev, NtfsError::Corrupt), NtfsError::WriteFailed);
    ntfs_device_failures_clear(dev);
    EXPECT_EQ(ntfs_device_failure_or(dev, NtfsError::Corrupt), NtfsError::Corrupt);
}

}  // namespace
