#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <new>

#include "DiskEngineTestSupport.h"
#include "engine/disk/DiskRecords.h"
#include "engine/disk/DiskTable.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/MyPartitionRecords.h"
#include "fs/ntfs/NtfsLib.h"
#include "platform/DeviceFaults.h"
#include "platform/DiskImages.h"

// The largest single allocation since the last reset: a listing must size
// nothing by a count its partition does not hold. Every form of new and
// delete but the aligned ones is replaced, so each block is freed as it was
// taken.
namespace {
std::atomic<std::size_t> g_largestAllocation{0};

void* allocate(std::size_t bytes) noexcept {
    std::size_t seen = g_largestAllocation.load();
    while (bytes > seen && !g_largestAllocation.compare_exchange_weak(seen, bytes)) {
    }
    return std::malloc(bytes == 0 ? 1 : bytes);
}

void* allocateOrThrow(std::size_t bytes) {
    if (void* memory = allocate(bytes)) return memory;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t bytes) { return allocateOrThrow(bytes); }
void* operator new[](std::size_t bytes) { return allocateOrThrow(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return allocate(bytes); }
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept { return allocate(bytes); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }

namespace diskengine::testing {
namespace {

constexpr const char* kSmallerPrefix = "The size of the file system is smaller";
constexpr const char* kLastSectorPrefix = "The last sector of the partition out of the disk.";
constexpr const char* kFirstSectorPrefix = "The first position of the partition out of the disk.";
constexpr const char* kOpenFailedPrefix = "Open NTFS file system failed.";
constexpr const char* kBiggerPrefix = "The size of the file system is bigger";
constexpr const char* kUnreadablePrefix = "The file system cannot be read: the disk does not return some of its sectors.";

class SizeCheckTest : public EngineTest {};

TEST_F(SizeCheckTest, FileSystemMoreThan2048SectorsShortOfItsPartitionIsFlagged) {
    scan(dataPath("sizecheck", "ntfs-short.img"));
    const auto parts = partitions(0);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].startSector, 2048u);
    EXPECT_EQ(parts[0].fileSystemName.substr(0, 4), "NTFS");
    EXPECT_NE(parts[0].problemText.rfind(kSmallerPrefix, 0), 0u) << parts[0].problemText;  // 2,048 short: fine
    EXPECT_EQ(parts[1].problemText.rfind(kSmallerPrefix, 0), 0u) << parts[1].problemText;  // 2,049 short
    EXPECT_EQ(parts[1].problemText.find("MENU"), std::string::npos) << "the program has no such menu";
    EXPECT_EQ(parts[1].problem, 1);
    EXPECT_GT(parts[1].usedBytes, 0u);  // measured, since the partition has no letter
}

// A healthy NTFS volume made for 4096-byte sectors, on a disk of such sectors,
// is measured and mounts: nothing is flagged as unopenable or mis-sized.
TEST_F(SizeCheckTest, NtfsOnADiskOf4096ByteSectorsMountsAndIsMeasured) {
    scan(dataPath("sizecheck", "ntfs-4k.img") + "@4096");
    const auto parts = partitions(0);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].startSector, 256u);
    EXPECT_EQ(parts[0].fileSystemName.substr(0, 4), "NTFS");
    EXPECT_GT(parts[0].usedBytes, 0u);
    EXPECT_LT(parts[0].usedBytes, parts[0].sizeBytes);
    for (const char* text : {kOpenFailedPrefix, kSmallerPrefix, kBiggerPrefix})
        EXPECT_NE(parts[0].problemText.rfind(text, 0), 0u) << parts[0].problemText;
}

// A volume of 512 KiB clusters (its sectors-per-cluster byte 0xF6) is named
// NTFS with 1,024 sectors per cluster, mounts, and its free space is what
// ntfsinfo counts.
TEST_F(SizeCheckTest, NtfsOfLargeClustersIsMeasuredAndMounts) {
    scan(dataPath("ntfs-clusters", "disk.img"));
    const auto parts = partitions(0);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].startSector, 2048u);
    EXPECT_EQ(parts[0].fileSystemName.substr(0, 4), "NTFS");
    EXPECT_EQ(parts[0].sectorsPerCluster, 1024);
    EXPECT_EQ(parts[0].problem, 0) << parts[0].problemText;
    std::ifstream in(dataPath("ntfs-clusters", "c512k.free"));
    std::uint64_t free = 0;
    in >> free;
    EXPECT_EQ(parts[0].freeBytes, free * 524288);
}

// Builds a disk of `diskSectors` sectors holding one record per (start, end).
struct BoundsCase {
    std::uint64_t diskSectors, start, end;
    std::uint64_t wantEnd, wantCount;
    const char* wantText;  // prefix, or "" for none
};

TEST_F(SizeCheckTest, PartitionsPastTheDiskEndAreClippedOrShownAsTheTableHoldsThemAndFlaggedOnce) {
    const BoundsCase cases[] = {
        {1000, 100, 999, 999, 900, ""},
        {1000, 100, 1500, 999, 900, kLastSectorPrefix},
        // Starting past the end: shown as the table holds it, and said so.
        {1000, 1200, 1500, 1500, 301, kFirstSectorPrefix},
        {1000, 1000, 1000, 1000, 1, kFirstSectorPrefix},
        {0, 0, 10, 10, 11, kFirstSectorPrefix},  // an empty disk never wraps round
    };
    for (const BoundsCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.start << "-" << c.end << " on " << c.diskSectors);
        DiskTableBlock block;
        block.disks[0].partitionList = newHead();
        PartitionRecord& record = *linkAfter(block.disks[0].partitionList.get(), newRecord());
        record.startSector = c.start;
        record.endSector = c.end;
        record.sectorCount = c.end - c.start + 1;
        block.disks[0].diskNumber = 0;
        block.disks[0].sectorCount = c.diskSectors;
        EXPECT_EQ(CMyPartition::CheckPartitionBounds(0, &block), 1);
        EXPECT_EQ(record.endSector, c.wantEnd);
        EXPECT_EQ(record.sectorCount, c.wantCount);
        EXPECT_EQ(record.problemText.rfind(c.wantText, 0), 0u) << record.problemText;
        EXPECT_EQ(record.problemText.find("MENU"), std::string::npos) << "the program has no such menu";
        EXPECT_EQ(record.problem != 0, *c.wantText != '\0');
    }
}

TEST_F(SizeCheckTest, NegativeDiskNumberIsRefused) {
    EXPECT_EQ(CMyPartition::CheckPartitionBounds(-1, g_MyPartition.BaseBlock()), -1);
    EXPECT_EQ(CMyPartition::CheckFileSystemSize(-1, g_MyPartition.BaseBlock()), -1);
    EXPECT_EQ(CMyPartition::TestMinimumSize(-1, g_MyPartition.BaseBlock()), -1);
    ASSERT_EQ(boxes_.size(), 3u);
    EXPECT_EQ(boxes_[0].text, "Invalid disk ID.");
}

// A fresh volume has a small minimum and nothing else to it: no size check
// finds a problem, on a disk of 512-byte or of 4,096-byte sectors.
TEST_F(SizeCheckTest, AFresh400MiBNtfsVolumeHasNoProblem) {
    for (const char* disk : {"ntfs-400m.img", "ntfs-400m-4k.img@4096"}) {
        SCOPED_TRACE(disk);
        scan(dataPath("sizecheck", disk));
        const auto parts = partitions(0);
        ASSERT_EQ(parts.size(), 1u);
        EXPECT_EQ(parts[0].fileSystemName.substr(0, 4), "NTFS");
        EXPECT_EQ(parts[0].sizeBytes, 400u << 20);
        EXPECT_GT(parts[0].usedBytes, 0u);
        EXPECT_EQ(parts[0].problem, 0) << parts[0].problemText;
        EXPECT_EQ(parts[0].problemText, "");
    }
}

// What `read` finds in the NTFS volume at byte `partitionAt` of disk `image`,
// mounted by the library; 0 when it does not mount.
template <typename Read>
std::uint64_t fromMountedVolume(const std::string& image, std::uint64_t partitionAt, Read read) {
    platform::UseDiskImages(image);
    auto disk = platform::OpenDevice(platform::physicalDriveName(0), platform::kGenericRead);
    const auto offset = static_cast<std::int64_t>(partitionAt);
    ntfs::ntfs_volume_ptr vol = ntfs::ntfs_mount(&disk, offset);
    std::uint64_t value = 0;
    if (vol) {
        value = read(vol.get(), offset);
        ntfs::ntfs_umount(vol, offset);
    }
    disk.close();
    platform::UseDiskImages("");
    return value;
}

// Where the NTFS library reads $UpCase's data, as a byte of disk `image`.
std::uint64_t upcaseDataByte(const std::string& image, std::uint64_t partitionAt) {
    return fromMountedVolume(image, partitionAt, [partitionAt](ntfs::ntfs_volume* vol, std::int64_t offset) {
        ntfs::ntfs_inode_ptr ni = ntfs::ntfs_inode_open(vol, 10, offset);
        ntfs::ntfs_attr_ptr data = ni ? ntfs::ntfs_attr_open(ni.get(), ntfs::attr::kData, {}, offset) : nullptr;
        std::uint64_t at = 0;
        if (data && ntfs::ntfs_attr_map_whole_runlist(data.get(), offset) == 0)
            at = partitionAt + static_cast<std::uint64_t>(data->rl.front().lcn) * vol->cluster_size;
        ntfs::ntfs_attr_close(data);
        ntfs::ntfs_inode_close(ni, offset);
        return at;
    });
}

// The disk refuses the reads of a volume's $UpCase, which the library reads
// through its attribute I/O when it mounts: the partition is said to be on a
// disk that cannot be read, not to hold a damaged file system that a check
// would mend.
TEST_F(SizeCheckTest, AVolumeTheDiskCannotReadIsNotCalledDamaged) {
    const std::string disk = dataPath("sizecheck", "ntfs-4k.img") + "@4096";
    const std::uint64_t at = upcaseDataByte(disk, 256 * 4096);
    ASSERT_GT(at, 0u);
    platform::FailDeviceTransfersForTest([at](bool write, std::uint64_t offset, std::size_t bytes) {
        return !write && offset <= at && at < offset + bytes;
    });
    scan(disk);
    platform::FailDeviceTransfersForTest(nullptr);
    const auto parts = partitions(0);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].problem, 1);
    EXPECT_EQ(parts[0].problemText.rfind(kUnreadablePrefix, 0), 0u) << parts[0].problemText;
    EXPECT_EQ(parts[0].problemText.find("Check file system"), std::string::npos) << parts[0].problemText;
}

// Boot sectors that count more sectors than their partitions (NTFS 2^62 and
// 2^63, FAT32 and FAT16 2^32 - 1), on partitions whose volumes Windows would
// letter and on hidden ones: each is said to be bigger than its partition,
// its used bytes stay within it, and nothing the listing allocates is larger
// than a partition.
TEST_F(SizeCheckTest, BootSectorsCountingMoreThanTheirPartitionsAreSaidToAndSizeNothing) {
    for (const char* disk : {"big-lettered.img", "big-hidden.img"}) {
        SCOPED_TRACE(disk);
        g_largestAllocation = 0;
        scan(dataPath("sizecheck", disk));
        const std::size_t largest = g_largestAllocation;
        const auto parts = partitions(0);
        ASSERT_EQ(parts.size(), 4u);
        std::uint64_t widest = 0;
        for (const PartitionRecord& part : parts) {
            SCOPED_TRACE(part.startSector);
            EXPECT_EQ(part.problemText.rfind(kBiggerPrefix, 0), 0u) << part.problemText;
            EXPECT_LE(part.usedBytes, part.sectorCount * 512);
            widest = std::max(widest, part.sectorCount * 512);
        }
        EXPECT_LE(largest, widest);
    }
}

// The bytes of the volume's $MFT and $Bitmap on disk `image`.
std::uint64_t mftAndBitmapBytes(const std::string& image, std::uint64_t partitionAt) {
    return fromMountedVolume(image, partitionAt, [](ntfs::ntfs_volume* vol, std::int64_t) {
        return static_cast<std::uint64_t>(vol->mft_na->allocated_size + vol->lcnbmp_na->allocated_size);
    });
}

class ListingReadsTest : public SizeCheckTest {
protected:
    // What one listing of `disk`, from a fresh engine, reads of it in bytes.
    std::uint64_t reads(const std::string& disk) {
        g_MyPartition.FreeAll();
        g_MyPartition.Init();
        std::atomic<std::uint64_t> bytes{0};
        platform::ObserveDiskImageReadsForTest([&bytes](int, std::uint64_t, std::size_t read) { bytes += read; });
        scan(disk);
        platform::ObserveDiskImageReadsForTest(nullptr);
        return bytes;
    }
};

// A volume of 4,000 files costs a listing no more than one read of its MFT
// and cluster bitmap (and 2 MiB) beyond what the same disk with a fresh
// volume costs: the size query plans no resize and reads no range again.
TEST_F(ListingReadsTest, AManyFileNtfsVolumeIsReadAtMostOnce) {
    const std::string empty = dataPath("sizecheck", "no-files.img");
    const std::string many = dataPath("sizecheck", "many-files.img");
    const std::uint64_t metadata = mftAndBitmapBytes(many, 2048 * 512);
    ASSERT_GT(metadata, 4000u * 1024) << "the fixture's MFT holds a record per file";
    const std::uint64_t fresh = reads(empty);
    const std::uint64_t full = reads(many);
    EXPECT_LE(full, fresh + metadata + (2u << 20)) << "fresh " << fresh << ", MFT and bitmap " << metadata;
    EXPECT_EQ(partitions(0).at(0).problem, 0) << partitions(0).at(0).problemText;
}

}  // namespace
}  // namespace diskengine::testing
