// Opening FAT volumes with every cluster accounted to its owner, against
// mkfs.fat + mtools trees checked with fsck.fat, and the damaged chains that
// such an open must refuse.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <map>

#include "FatLibTestSupport.h"
#include "fs/FsErrorLog.h"
#include "fs/fat/FatLibAccount.h"
#include "fs/fat/FatLibClusters.h"
#include "fs/fat/FatLibTable.h"
#include "fs/fat/FatLibVolume.h"

namespace {

using namespace fat;
using fatlibtest::Image;

std::string treeFixture(const std::string& name) { return fatlibtest::fixture("fat-tree", name); }

// Each line of the `.clusters` file is a file name and a number parted by blanks, so a name with a
// blank in it would end the loop early. A file that does not open leaves the map empty, and
// `first.at(...)` in the caller then throws instead of going on with cluster 0.
std::map<std::string, std::int64_t> firstClusters(const std::string& name) {
    std::ifstream in(treeFixture(name + ".clusters"));
    std::map<std::string, std::int64_t> out;
    std::string file;
    std::int64_t cluster = 0;
    while (in >> file >> cluster) out[file] = cluster;
    return out;
}

// The parameter is the stem that a tree's fixtures share: `.img` is the volume, `.fsck` the counts
// to compare with and `.clusters` the first cluster of its files.
class FatTrees : public testing::TestWithParam<const char*> {};

TEST_P(FatTrees, FullOpenOwnsExactlyTheClustersFsckCountsAsUsed) {
    const std::string name = GetParam();
    const auto fsck = fatlibtest::readFsck(treeFixture(name + ".fsck"));
    Image image(treeFixture(name + ".img"));
    fslog::ClearErrorLog();
    FatVolumePtr volume = fat_probe_volume_full(image.wholeRange());
    ASSERT_TRUE(volume) << fslog::ErrorLogText();
    const FatVolumeInfo& info = volume->info;
    ASSERT_EQ(static_cast<std::uint64_t>(info.cluster_count), fsck.clusters);
    std::uint64_t owned = 0, directories = 0;
    // Clusters are numbered from 2, so the last one is `cluster_count + 1`: ten clusters would be
    // 2 to 11.
    for (std::int64_t c = 2; c < info.cluster_count + 2; ++c) {
        const std::uint32_t owner = fat_cluster_owner(*volume, c);
        // The assignment binds last, so the whole condition is added as 0 or 1. Directory clusters
        // count here as well as in `directories`.
        owned += owner == kOwnerFile || owner == kOwnerDirectory;
        directories += owner == kOwnerDirectory;
        // What the walk owns is exactly what the FAT holds in use.
        EXPECT_EQ(owner != kOwnerNone, fat_table_is_in_use(*info.table, c)) << "cluster " << c;
    }
    // The file without extension or attribute bits and the folder with an
    // extension are owned too, or these would fall short.
    EXPECT_EQ(owned, fsck.usedClusters);
    EXPECT_EQ(directories, info.dir_clusters);
    EXPECT_GT(info.dir_clusters, 8u);  // eight folders, the long-name one over several clusters
    // 1 means that the FAT copies agree; the test on `fat32-fatcopy.img` below expects 0 for
    // copies that differ.
    EXPECT_EQ(fat_compare_copies(*volume, 512), 1);
}

// Needs both files to span exactly two clusters, because the FAT entry of the first cluster is
// taken as the number of the last. In a longer chain it would name a middle cluster, and in a
// shorter one an end marker that must not index `cluster_info`.
TEST_P(FatTrees, LastClustersRecordTheUsedPartOfTheFile) {
    const std::string name = GetParam();
    Image image(treeFixture(name + ".img"));
    FatVolumePtr volume = fat_open_volume_full(image.wholeRange());
    ASSERT_TRUE(volume);
    const auto first = firstClusters(name);
    const FatEntryTable& table = *volume->info.table;
    const std::int64_t S = volume->info.cluster_sectors;
    const std::int64_t twoLast = static_cast<std::int64_t>(fat_table_get(table, first.at("TWO.BIN")));
    const std::int64_t halfLast = static_cast<std::int64_t>(fat_table_get(table, first.at("HALF.BIN")));
    // A masked value of 0 stands for a cluster used in full, not an empty one, as the next check
    // shows by reading it back as S sectors.
    EXPECT_EQ(volume->info.cluster_info[static_cast<std::size_t>(twoLast)] & kUsedMask, 0u);
    EXPECT_EQ(fat_cluster_used_sectors(*volume, twoLast), S);
    EXPECT_EQ(fat_cluster_used_sectors(*volume, first.at("TWO.BIN")), S);
    // One sector cannot be halved: S / 2 would be 0. With more, the stored value is a share of the
    // cluster and not a sector count: on the FAT16 tree, with 4 sectors per cluster, 32 reads back
    // as 2 sectors.
    if (S > 1) {
        EXPECT_EQ(volume->info.cluster_info[static_cast<std::size_t>(halfLast)] & kUsedMask, 32u);
        EXPECT_EQ(fat_cluster_used_sectors(*volume, halfLast), S / 2);
    }
    EXPECT_EQ(fat_cluster_owner(*volume, halfLast), kOwnerFile);
}

TEST_P(FatTrees, BadClustersWithoutOwnerAreMarkedBad) {
    Image image(treeFixture(std::string(GetParam()) + ".img"));
    FatVolumePtr volume = fat_open_volume_full(image.wholeRange());
    ASSERT_TRUE(volume);
    FatEntryTable& table = *volume->info.table;
    const std::int64_t last = volume->info.cluster_count + 1;
    ASSERT_EQ(fat_cluster_owner(*volume, last), kOwnerNone);
    ASSERT_EQ(fat_table_mark_bad(table, last), 1);  // in memory only
    // Marking the cluster changed only the table. Owners are worked out by the accounting, so it
    // has to run again before `fat_cluster_owner` can answer `kOwnerBad`.
    ASSERT_EQ(fat_account_all(*volume, 512), 1);
    EXPECT_EQ(fat_cluster_owner(*volume, last), kOwnerBad);
    EXPECT_EQ(table.bad_count, 1);
}

INSTANTIATE_TEST_SUITE_P(Images, FatTrees, testing::Values("fat16-tree", "fat32-tree"));

TEST(FatDamagedTrees, BrokenChainsFailTheFullOpenButNotTheProbe) {
    struct Case {
        const char* image;
        // Part of the message the full open must log. The loop case stops before the cluster
        // number, so the test does not depend on which cluster is named.
        const char* logged;
    };
    const Case cases[] = {
        {"fat16-crosslink", "is cross-linked for \\HALF.BIN and \\TWO.BIN."},
        {"fat16-loop", "Bad FAT: the chain of \\TWO.BIN loops back to its cluster "},
        {"fat16-outside", "Bad FAT: cluster 65520 outside filesystem in chain for \\TWO.BIN"},
        {"fat32-unterminated", "Bad FAT: unterminated chain for \\TWO.BIN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        Image image(treeFixture(std::string(c.image) + ".img"));
        // The plain probe has to succeed first: it shows that the volume is recognised, so the
        // refusal below comes from the chains. The log is cleared in between to keep only what the
        // full open writes.
        FatVolumePtr plain = fat_probe_volume(image.wholeRange());
        EXPECT_TRUE(plain);
        fslog::ClearErrorLog();
        EXPECT_FALSE(fat_probe_volume_full(image.wholeRange()));
        EXPECT_NE(fslog::ErrorLogText().find(c.logged), std::string::npos) << fslog::ErrorLogText();
    }
}

TEST(FatDamagedTrees, DifferingFatCopiesFailTheComparison) {
    Image image(treeFixture("fat32-fatcopy.img"));
    FatVolumePtr volume = fat_open_volume(image.wholeRange());
    ASSERT_TRUE(volume);
    EXPECT_EQ(fat_compare_copies(*volume, 512), 0);
}

TEST(FatDamagedTrees, DirectoryChainThatLoopsEndsTheWalk) {
    Image image(treeFixture("fat16-tree.img"));
    FatVolumePtr volume = fat_open_volume(image.wholeRange());
    ASSERT_TRUE(volume);
    std::int64_t d1 = 0;
    FatDirCursorPtr root = fat_dir_open(*volume, 0, "\\", 512);
    ASSERT_TRUE(root);
    // An empty `raw` ends the directory, and the loop also stops once D1 is found. Entries that do
    // not decode are passed over.
    for (auto raw = fat_dir_next(*root); !raw.empty() && d1 == 0; raw = fat_dir_next(*root)) {
        const auto entry = decodeDirEntry(raw, 0);
        if (entry && fat_dir_entry_name(*entry) == "D1") d1 = fat_dir_entry_cluster(*entry, *volume);
    }
    ASSERT_GT(d1, 1);
    // D1's chain made to point back at itself, in memory.
    ASSERT_EQ(fat_table_set(*volume->info.table, d1, static_cast<std::uint64_t>(d1)), 1);
    // This volume came from the plain open, so the buffers are set up here before the accounting.
    // The test of bad clusters starts from a full open and calls `fat_account_all` directly.
    ASSERT_EQ(fat_alloc_work_buffers(*volume, 512), 1);
    fslog::ClearErrorLog();
    EXPECT_EQ(fat_account_all(*volume, 512), 0);
    EXPECT_NE(fslog::ErrorLogText().find("Bad FAT: the chain of \\D1 loops back to its cluster "), std::string::npos)
        << fslog::ErrorLogText();
    FatDirCursorPtr cursor = fat_dir_open(*volume, static_cast<std::uint64_t>(d1), "\\D1\\", 512);
    ASSERT_TRUE(cursor);
    std::size_t entries = 0;
    while (!fat_dir_next(*cursor).empty()) ++entries;
    // `fat_dir_next` answers empty at the end of a directory and on an error alike; only `failed`
    // tells the two apart.
    EXPECT_TRUE(cursor->failed);
    EXPECT_NE(fslog::ErrorLogText().find("Directory \\D1\\ loops back on itself."), std::string::npos);
    // A cluster here is 4 sectors of 512 bytes, which hold 64 entries of 32 bytes. The walk may
    // thus read at most as many clusters as the volume has, plus one, before it gives up.
    EXPECT_LE(entries, static_cast<std::size_t>(volume->info.cluster_count + 1) * 64);
}

TEST(FatKinds, KindFollowsTheRootAndTheClustersTheBootSectorClaims) {
    Image image(treeFixture("fat16-tree.img"));
    FatVolumePtr volume = fat_open_volume(image.wholeRange());
    ASSERT_TRUE(volume);
    const auto boot = decodeBootSector(volume->info.boot_sector);
    ASSERT_TRUE(boot);
    FatRange range = image.wholeRange();
    EXPECT_EQ(fat_detect_kind(*boot, range, 512), FatType::Fat16);
    // 100 sectors in front of the data and 4 per cluster: 4086 clusters
    // still count as FAT12 here, 4087 do not.
    range.length = 100 + 4086 * 4;
    EXPECT_EQ(fat_detect_kind(*boot, range, 512), FatType::Fat12);
    range.length = 100 + 4087 * 4;
    // 16,448 sectors less the 100 in front leave 16,348, or 4,087 clusters.
    EXPECT_EQ(fat_detect_kind(*boot, range, 512), FatType::Fat16);
    auto fat12 = *boot;
    // Here the boot sector's total is the smaller limit, where above it was the range; in both
    // cases the smaller one decides the kind.
    fat12.totalSectors16 = 100 + 4000 * 4;  // a small file system in a large range
    EXPECT_EQ(fat_detect_kind(fat12, image.wholeRange(), 512), FatType::Fat12);
    auto fat32 = *boot;
    // No root entries means FAT32 by itself: `range` still has room for only 4,087 clusters.
    fat32.rootEntries = 0;
    EXPECT_EQ(fat_detect_kind(fat32, range, 512), FatType::Fat32);

    const auto found = fat_probe_kind(fat_fs_kinds[0], image.wholeRange());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->length, 32768u);
    EXPECT_FALSE(fat_probe_kind(fat_fs_kinds[1], image.wholeRange()));
    EXPECT_FALSE(fat_probe_kind(FatFsKind{"NTFS"}, image.wholeRange()));
}

TEST(FatEntryTables, MarkersAllocationAndEquality) {
    // Twelve entries make ten clusters, 2 to 11, as the first two entries stand for none. Marking
    // cluster 4 bad twice must lower the free count only once, from 10 to 9.
    auto table = fat_table_create(FatType::Fat32, 12, 512);
    ASSERT_TRUE(table);
    ASSERT_EQ(table->cluster_count, 10);
    ASSERT_EQ(fat_table_mark_bad(*table, 4), 1);
    ASSERT_EQ(fat_table_mark_bad(*table, 4), 1);
    EXPECT_EQ(table->bad_count, 1);
    EXPECT_EQ(table->free_count, 9);
    ASSERT_EQ(fat_table_mark_end(*table, 5), 1);
    EXPECT_TRUE(fat_table_is_eof(*table, fat_table_get(*table, 5)));
    EXPECT_TRUE(fat_table_is_in_use(*table, 5));
    EXPECT_FALSE(fat_table_is_in_use(*table, 4));
    // From the last allocated cluster (1) on: 2, 3, then 6 past the marked ones.
    EXPECT_EQ(fat_table_alloc(*table), 2);
    fat_table_mark_end(*table, 2);
    EXPECT_EQ(fat_table_alloc(*table), 3);
    fat_table_mark_end(*table, 3);
    EXPECT_EQ(fat_table_alloc(*table), 6);
    for (std::int64_t c = 6; c < 10; ++c) fat_table_mark_end(*table, c);
    fslog::ClearErrorLog();
    // 0 can report failure because it is never the number of a data cluster.
    EXPECT_EQ(fat_table_alloc(*table), 0);  // 10 and 11 are never handed out
    EXPECT_NE(fslog::ErrorLogText().find("fat table alloc cluster: no free clusters"), std::string::npos);

    auto other = fat_table_create(FatType::Fat32, 12, 512);
    EXPECT_EQ(fat_table_equal(*table, *other), 0);
    EXPECT_EQ(fat_table_equal(*other, *fat_table_create(FatType::Fat32, 12, 512)), 1);
    // With the two leading entries, 200 clusters need 202 entries of four bytes, 808 bytes, which
    // is more than one 512-byte sector; 100 clusters need 408 bytes and fit.
    EXPECT_EQ(fat_table_resize(*other, 200), 0);
    EXPECT_EQ(fat_table_resize(*other, 100), 1);
    EXPECT_EQ(other->free_count, 100);
}

TEST(FatRanges, ContainmentOverlapAndMapping) {
    FatDevice device;
    device.length = 1000;
    FatRange a, b, elsewhere;
    FatDevice other;
    other.length = 1000;
    ASSERT_EQ(fat_range_init(&a, &device, 100, 100), 1);  // 100 .. 199
    ASSERT_EQ(fat_range_init(&b, &device, 150, 20), 1);   // 150 .. 169
    // The same numbers as `b` but on another device, so only the device can make the answers
    // differ.
    ASSERT_EQ(fat_range_init(&elsewhere, &other, 150, 20), 1);
    EXPECT_TRUE(fat_range_contains(a, b));
    EXPECT_FALSE(fat_range_contains(b, a));
    EXPECT_FALSE(fat_range_contains(a, elsewhere));
    EXPECT_TRUE(fat_range_overlaps(b, a));
    EXPECT_TRUE(fat_range_contains_sector(a, 199));
    EXPECT_FALSE(fat_range_contains_sector(a, 200));
    // Sector 5 of `b` is sector 155 of the device, which is 55 sectors into `a`. The other way
    // round, sector 0 of `a` is 100, in front of `b`, and gives -1.
    EXPECT_EQ(fat_range_map(a, b, 5), 55);
    EXPECT_EQ(fat_range_map(b, a, 0), -1);
    EXPECT_EQ(fat_range_map(a, elsewhere, 0), -1);
    // Moving the start keeps the end, and moving the end keeps the start; the length follows: 120
    // to 199 is 80 sectors, 120 to 129 is 10.
    ASSERT_EQ(fat_range_set_start(&a, 120), 1);
    EXPECT_EQ(a.end, 199u);
    EXPECT_EQ(a.length, 80u);
    ASSERT_EQ(fat_range_set_end(&a, 129), 1);
    EXPECT_EQ(a.start, 120u);
    EXPECT_EQ(a.length, 10u);
    // Ends are inclusive, so the last one a device of 1,000 sectors allows is 999.
    EXPECT_EQ(fat_range_set_end(&a, 1000), 0);
}

TEST(FatDirEntries, PathNamesStopAtTheFirstBlank) {
    DirEntry entry;
    // Eight bytes of name, then three of extension. The blank after AB cuts off the C and D behind
    // it, but the extension is read on its own.
    const std::array<std::uint8_t, 11> raw{'A', 'B', ' ', 'C', 'D', ' ', ' ', ' ', 'T', 'X', 'T'};
    entry.name = raw;
    EXPECT_EQ(fat_dir_entry_name(entry), "AB.TXT");
    // A blank in the first extension byte drops the whole extension and its dot, though X and T
    // still follow.
    entry.name[8] = ' ';
    EXPECT_EQ(fat_dir_entry_name(entry), "AB");
}

}  // namespace
