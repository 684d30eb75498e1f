// Clusters and MFT records allocated and freed on copies of mkntfs volumes:
// the free-cluster count agrees with ntfsinfo's, a full volume gives up its MFT
// zone before it refuses, and the MFT and its bitmap grow past what mkntfs gave
// them while ntfsfix finds nothing wrong.
#include <gtest/gtest.h>

#include <algorithm>

#include "NtfsLibWriteTestSupport.h"
#include "fs/FsErrorLog.h"

namespace {

using namespace ntfs;
using namespace ntfswritetest;

// Checks the allocators by bookkeeping: the free clusters counted by the library must fall by
// exactly what was handed out and return to the old figure once it is given back. Each test works
// on its own WritableCopy, changes the mounted volume, unmounts, and then lets the tools look at
// the image file. The unmount comes first because the tools read the file and not the library's
// memory. After a remount the volume is fetched again with copy.vol(), since the earlier pointer
// belonged to the previous mount.
std::int64_t clustersOf(const runlist& rl) {
    std::int64_t n = 0;
    for (const auto& r : rl) n += r.length;
    return n;
}

// Every run is real, the runs follow each other from start_vcn, and the
// terminator closes them.
void expectAllocatedRunlist(const runlist& rl, std::int64_t start_vcn, std::int64_t count, std::int64_t nr_clusters) {
    // The terminator is read with back() below, which needs at least one element.
    ASSERT_FALSE(rl.empty());
    std::int64_t vcn = start_vcn;
    // Stops one short of the end, since the last element is the terminator and has no place on the
    // disk.
    for (std::size_t i = 0; i + 1 < rl.size(); ++i) {
        EXPECT_EQ(rl[i].vcn, vcn);
        EXPECT_GE(rl[i].lcn, 0);
        EXPECT_LE(rl[i].lcn + rl[i].length, nr_clusters);
        if (i > 0) {
            EXPECT_NE(rl[i - 1].lcn + rl[i - 1].length, rl[i].lcn) << "adjacent clusters form one run";
        }
        vcn += rl[i].length;
    }
    // For start 10 and count 300 the terminator sits at VCN 310 with length 0. For a count of 0 it
    // is the whole list and sits at the start itself.
    EXPECT_EQ(rl.back(), (runlist_element{start_vcn + count, LCN_RL_NOT_MAPPED, 0}));
}

// The parameter is the fixture's base name; it picks the image and, through inodeOf, the inode
// numbers that belong to it.
class AllocTest : public testing::TestWithParam<const char*> {
protected:
    std::string name() const { return GetParam(); }
    std::string image() const { return writeFixture(name() + ".img"); }
};

TEST_P(AllocTest, ClustersAllocatedAndFreedKeepTheFreeCountOfNtfsinfo) {
    WritableCopy copy(image());
    ntfs_volume* vol = copy.vol();
    ASSERT_TRUE(vol);
    const std::int64_t freeAtStart = libraryFreeClusters(vol);
    if (toolsAvailable()) {
        EXPECT_EQ(toolFreeClusters(copy.path()), freeAtStart);
    }
    // The requests add up to 0 + 1 + 300 + 5 + 20 + 8 = 334 clusters. None is freed in between, so
    // each one has to find room beside those before it. Asking for nothing must still give a
    // runlist and not a null result.
    const struct {
        const char* what;
        std::int64_t start_vcn, count, start_lcn;
        int zone;
    } cases[] = {
        {"nothing", 7, 0, -1, kDataZone},
        {"one cluster", 0, 1, -1, kDataZone},
        {"many clusters", 10, 300, -1, kDataZone},
        {"near a cluster in the MFT zone", 0, 5, 10, kDataZone},
        {"in the MFT zone", 0, 20, -1, kMftZone},
        {"near a cluster of data zone 1", 3, 8, vol->nr_clusters - 40, kDataZone},
    };
    std::vector<runlist> taken;
    std::int64_t expectedFree = freeAtStart;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto rl = ntfs_cluster_alloc(vol, c.start_vcn, c.count, c.start_lcn, c.zone, 0);
        ASSERT_TRUE(rl) << why();
        expectAllocatedRunlist(*rl, c.start_vcn, c.count, vol->nr_clusters);
        EXPECT_EQ(clustersOf(*rl), c.count);
        if (c.zone == kMftZone) {
            for (const auto& r : *rl)
                if (r.length > 0) {
                    // Checks where a run starts, which is enough to show that the request was not
                    // served from the clusters behind the zone.
                    EXPECT_LT(r.lcn, vol->mft_zone_end);
                }
        }
        expectedFree -= c.count;
        EXPECT_EQ(libraryFreeClusters(vol), expectedFree);
        taken.push_back(std::move(*rl));
    }
    copy.unmount();
    if (toolsAvailable()) {
        expectCleanToTools(copy.path(), 0);
        EXPECT_EQ(toolFreeClusters(copy.path()), expectedFree);
    }
    ASSERT_TRUE(copy.mount());
    // The runlists hold plain cluster numbers, so those taken under the first mount can be freed
    // under the second.
    for (const auto& rl : taken) ASSERT_EQ(ntfs_cluster_free_from_rl(copy.vol(), rl, 0), 0);
    EXPECT_EQ(libraryFreeClusters(copy.vol()), freeAtStart);
    copy.unmount();
    if (toolsAvailable()) {
        EXPECT_EQ(toolFreeClusters(copy.path()), freeAtStart);
    }
}

TEST_P(AllocTest, AFullVolumeGivesUpItsMftZoneBeforeItRefuses) {
    WritableCopy copy(image());
    ntfs_volume* vol = copy.vol();
    ASSERT_TRUE(vol);
    const std::int64_t free = libraryFreeClusters(vol);
    const std::int64_t zoneEnd = vol->mft_zone_end;
    // More than the data zones hold: the rest comes out of the MFT zone.
    auto all = ntfs_cluster_alloc(vol, 0, free, -1, kDataZone, 0);
    ASSERT_TRUE(all) << why();
    EXPECT_EQ(clustersOf(*all), free);
    // The zone's end has moved down: the allocator shrank the zone to reach the clusters it had
    // been holding back.
    EXPECT_LT(vol->mft_zone_end, zoneEnd);
    EXPECT_EQ(libraryFreeClusters(vol), 0);
    // With no cluster left both zones must refuse, and the reason is read from g_ntfs_errno
    // because the result is just empty.
    EXPECT_FALSE(ntfs_cluster_alloc(vol, 0, 1, -1, kDataZone, 0));
    EXPECT_EQ(g_ntfs_errno, kErrNoSpace);
    EXPECT_FALSE(ntfs_cluster_alloc(vol, 0, 1, -1, kMftZone, 0));
    EXPECT_EQ(g_ntfs_errno, kErrNoSpace);
    ASSERT_EQ(ntfs_cluster_free_from_rl(vol, *all, 0), 0);
    EXPECT_EQ(libraryFreeClusters(vol), free);
    // A request that cannot be met leaves the bitmap as it was.
    EXPECT_FALSE(ntfs_cluster_alloc(vol, 0, free + 1, -1, kDataZone, 0));
    // One cluster too many: whatever was marked on the way to the failure must have been unmarked
    // again.
    EXPECT_EQ(libraryFreeClusters(vol), free);
    copy.unmount();
    if (toolsAvailable()) {
        EXPECT_EQ(toolFreeClusters(copy.path()), free);
    }
}

TEST_P(AllocTest, FreeingMoreClustersThanAnAttributeHoldsFailsAndSaysWhy) {
    WritableCopy copy(image());
    ntfs_volume* vol = copy.vol();
    ASSERT_TRUE(vol);
    const std::int64_t free = libraryFreeClusters(vol);
    ntfs_inode_ptr ni = ntfs_inode_open(vol, inodeOf(name(), "/data.bin"), 0);
    ntfs_attr_ptr na = ntfs_attr_open(ni.get(), attr::kData, {}, 0);
    ASSERT_TRUE(na && na->nonResident());
    // The five extra clusters asked for below are what remains to be freed when the runs end. If
    // the attribute held 10, the request would be for 15, 10 would be freed and 5 left over, the
    // number in the message.
    const std::int64_t held = na->allocated_size / vol->cluster_size;
    fslog::ClearErrorLog();
    EXPECT_EQ(ntfs_cluster_free(vol, na.get(), 0, held + 5, 0), -1);
    EXPECT_EQ(g_ntfs_errno, kErrIo);
    EXPECT_NE(fslog::ErrorLogText().find("count still not zero (= 5)"), std::string::npos) << why();
    EXPECT_EQ(libraryFreeClusters(vol), free + held) << "what the attribute held is freed, the rest reported";
    ntfs_attr_close(na);
}

TEST_P(AllocTest, TheMftGrowsPastItsAllocationAndGivesItsRecordsBack) {
    WritableCopy copy(image());
    ntfs_volume* vol = copy.vol();
    ASSERT_TRUE(vol);
    const std::int64_t allocated = vol->mft_na->allocated_size;
    const std::int64_t bitmapBytes = vol->mftbmp_na->initialized_size;
    // Record numbers start at 0, so this count is also the first number that lies outside the old
    // allocation.
    const std::int64_t records = allocated / vol->mft_record_size;
    const std::vector<std::uint8_t> stdInfo(48, 0);
    std::vector<std::uint64_t> numbers;
    // Until both the MFT and the initialised part of its bitmap have grown.
    const auto grown = [&] {
        return vol->mft_na->allocated_size > allocated && vol->mftbmp_na->initialized_size > bitmapBytes;
    };
    // The bound of 1000 keeps the loop finite if the MFT never grows; the check after it then
    // fails.
    while (!grown() && numbers.size() < 1000) {
        ntfs_inode_ptr ni = ntfs_mft_record_alloc(vol, 0);
        ASSERT_TRUE(ni) << numbers.size() << ": " << why();
        // The numbers below 24 are kept for the file system's own files and must not be handed
        // out.
        EXPECT_GE(ni->mft_no, 24u);
        ASSERT_GE(ntfs_resident_attr_record_add(ni.get(), attr::kStandardInformation, {}, stdInfo, 48, 0, 0), 0)
            << why();
        numbers.push_back(ni->mft_no);
        ASSERT_EQ(ntfs_inode_close(ni, 0), 0) << why();
    }
    EXPECT_TRUE(grown());
    EXPECT_EQ(ntfs_attr_truncate(vol->mft_na.get(), 0, 0), -1) << "$MFT's data is never truncated";
    EXPECT_EQ(g_ntfs_errno, kErrInvalid);
    // Proves that a record was really placed in the new part of the MFT, and not just that the
    // sizes went up.
    EXPECT_GE(static_cast<std::int64_t>(*std::max_element(numbers.begin(), numbers.end())), records);
    const std::int64_t mftBytes = vol->mft_na->allocated_size;
    const std::int64_t freeClusters = libraryFreeClusters(vol);
    copy.unmount();
    const std::uint64_t last = numbers.back();
    if (toolsAvailable()) {
        expectCleanToTools(copy.path(), last);
        EXPECT_NE(runTool("ntfsinfo -v -i 0 '" + copy.path() + "'").output.find(std::to_string(mftBytes)),
                  std::string::npos);
        EXPECT_EQ(toolFreeClusters(copy.path()), freeClusters);
    }
    ASSERT_TRUE(copy.mount());
    EXPECT_EQ(copy.vol()->mft_na->allocated_size, mftBytes);
    // Freed after a remount, so each record has to be found on the disk first.
    for (std::uint64_t number : numbers) {
        ntfs_inode_ptr ni = ntfs_inode_open(copy.vol(), number, 0);
        ASSERT_TRUE(ni) << number;
        ASSERT_EQ(ntfs_mft_record_free(copy.vol(), ni, 0), 0) << why();
    }
    // A freed number must not open again, and the error must say that it is not in use and not
    // that reading failed.
    EXPECT_FALSE(ntfs_inode_open(copy.vol(), last, 0));
    EXPECT_EQ(g_ntfs_errno, kErrNotFound);
    // The records go back to the search: the next one handed out is the first freed.
    copy.vol()->mft_data_pos = 24;
    ntfs_inode_ptr again = ntfs_mft_record_alloc(copy.vol(), 0);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->mft_no, *std::min_element(numbers.begin(), numbers.end()));
    ASSERT_EQ(ntfs_mft_record_free(copy.vol(), again, 0), 0);
    copy.unmount();
    if (toolsAvailable()) expectCleanToTools(copy.path(), 0);
}

TEST_P(AllocTest, TheMftBitmapTakesOneMoreCluster) {
    WritableCopy copy(image());
    ntfs_volume* vol = copy.vol();
    ASSERT_TRUE(vol);
    const std::int64_t grown = vol->mftbmp_na->allocated_size + vol->cluster_size;
    const std::int64_t free = libraryFreeClusters(vol);
    ASSERT_EQ(ntfs_mft_bitmap_extend_allocation(vol, 0), 0) << why();
    EXPECT_EQ(vol->mftbmp_na->allocated_size, grown);
    // The one cluster is the entire cost: growing the bitmap must not take clusters for anything
    // else.
    EXPECT_EQ(libraryFreeClusters(vol), free - 1);
    copy.unmount();
    if (toolsAvailable()) {
        expectCleanToTools(copy.path(), 0);
        const std::string info = runTool("ntfsinfo -v -i 0 '" + copy.path() + "'").output;
        // The size is looked for behind this heading, so the same number in an earlier attribute's
        // dump does not count.
        const auto bitmap = info.find("Dumping attribute $BITMAP");
        ASSERT_NE(bitmap, std::string::npos);
        EXPECT_NE(info.find(std::to_string(grown), bitmap), std::string::npos);
        EXPECT_EQ(toolFreeClusters(copy.path()), free - 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Volumes, AllocTest, testing::Values("w512", "w4096"));

}  // namespace
