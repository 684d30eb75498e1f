// Cluster chains: every way a chain ends, damaged FATs, a very long chain,
// and real chains against istat.
#include "FatImage.h"
#include "format/fat/FatChain.h"
#include "format/fat/FatWindowSource.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <vector>

namespace {

using fat::ChainEnd;
using fat::FatType;

// One row of the chain table. Clusters not named in entries keep the value 0, which marks them
// free. The expected clusters include the one whose entry ended the walk but not the target it
// pointed to: 5 -> 101 on a volume ending at 100 gives just {5}.
struct ChainCase {
    const char* what;
    FatType type;
    std::map<std::uint32_t, std::uint32_t> entries;
    std::uint32_t first;
    std::vector<std::uint32_t> clusters;
    ChainEnd end;
};

// The highest valid cluster number, not a count, so kMaxCluster + 1 is the first number out of
// range.
constexpr std::uint32_t kMaxCluster = 100;

// Builds a FAT holding just the case's entries and walks it once. The table gets 4 bytes per
// entry, 404 in all, which fits the widest type; the FAT12 and FAT16 rows use only the front of
// it.
fat::ChainResult walk(const ChainCase& c, std::size_t limit) {
    std::vector<std::uint8_t> table(4 * (kMaxCluster + 1), 0);
    for (auto [cluster, value] : c.entries) fat::writeFatEntry(c.type, table, cluster, value);
    fat::ChainWalker walker(c.type, kMaxCluster);
    return walker.walk(c.first, fat::fatEntriesFrom(c.type, table), limit);
}

TEST(Chain, EndsSoundlyOnEveryKindOfEntry) {
    // Only the low 28 bits of a FAT32 entry count, so 0xF0000007 links to 7 and 0xFFFFFFFF ends
    // the chain. The rows starting at cluster 0 or 1 give that cluster a link to 5, so
    // InvalidStart has to come from the start number and not from an empty entry.
    const ChainCase cases[] = {
        {"FAT16 end 0xFFFF", FatType::Fat16, {{5, 6}, {6, 0xFFFF}}, 5, {5, 6}, ChainEnd::EndOfChain},
        {"FAT16 end 0xFFF8", FatType::Fat16, {{5, 9}, {9, 0xFFF8}}, 5, {5, 9}, ChainEnd::EndOfChain},
        {"FAT32 end 0x0FFFFFF8", FatType::Fat32, {{5, 0x0FFFFFF8}}, 5, {5}, ChainEnd::EndOfChain},
        {"FAT12 end 0xFF8", FatType::Fat12, {{3, 4}, {4, 0xFF8}}, 3, {3, 4}, ChainEnd::EndOfChain},
        {"FAT32 top bits masked", FatType::Fat32, {{5, 0xF0000007}, {7, 0xFFFFFFFF}}, 5, {5, 7}, ChainEnd::EndOfChain},
        {"loop back", FatType::Fat16, {{2, 3}, {3, 4}, {4, 2}}, 2, {2, 3, 4}, ChainEnd::Loop},
        {"self link", FatType::Fat32, {{8, 8}}, 8, {8}, ChainEnd::Loop},
        {"first cluster 0", FatType::Fat16, {{0, 5}}, 0, {}, ChainEnd::InvalidStart},
        {"first cluster 1", FatType::Fat32, {{1, 5}}, 1, {}, ChainEnd::InvalidStart},
        {"first cluster past the end", FatType::Fat16, {}, kMaxCluster + 1, {}, ChainEnd::InvalidStart},
        {"free entry inside", FatType::Fat16, {{5, 6}}, 5, {5, 6}, ChainEnd::Free},
        {"next is cluster 1", FatType::Fat16, {{5, 1}}, 5, {5}, ChainEnd::Reserved},
        {"next is past the volume", FatType::Fat32, {{5, kMaxCluster + 1}}, 5, {5}, ChainEnd::OutOfRange},
        {"bad mark", FatType::Fat16, {{5, 6}, {6, 0xFFF7}}, 5, {5, 6}, ChainEnd::Bad},
        {"FAT32 bad mark", FatType::Fat32, {{5, 0x0FFFFFF7}}, 5, {5}, ChainEnd::Bad},
    };
    for (const auto& c : cases) {
        // With no effective limit, the loop rows can end only because the walker notices a cluster
        // it has already been to.
        auto result = walk(c, SIZE_MAX);
        EXPECT_EQ(result.clusters, c.clusters) << c.what;
        EXPECT_EQ(result.end, c.end) << c.what << ": " << fat::describeChainEnd(result.end);
    }
}

TEST(Chain, StopsAtTheCallersLimit) {
    const ChainCase c{"", FatType::Fat16, {{2, 3}, {3, 4}, {4, 5}, {5, 0xFFFF}}, 2, {}, ChainEnd::Limit};
    // The chain has four clusters, 2 to 5, and a sound end mark. A limit of 2 must cut it after
    // {2, 3} and report Limit, so a caller can tell a cut chain from a complete one.
    auto result = walk(c, 2);
    EXPECT_EQ(result.clusters, (std::vector<std::uint32_t>{2, 3}));
    EXPECT_EQ(result.end, ChainEnd::Limit);
}

TEST(Chain, UnreadableEntryEndsTheWalk) {
    // Entries 2 and 3 link onwards and entry 4 cannot be read. Cluster 4 still belongs in the
    // result, because the entry of 3 led to it before its own entry was asked for.
    auto source = [](std::uint32_t c) -> std::optional<std::uint32_t> {
        if (c < 4) return c + 1;
        return std::nullopt;
    };
    auto result = fat::walkChain(FatType::Fat32, kMaxCluster, 2, source);
    EXPECT_EQ(result.clusters, (std::vector<std::uint32_t>{2, 3, 4}));
    EXPECT_EQ(result.end, ChainEnd::Unreadable);
}

TEST(Chain, MillionClusterLoopIsFoundAndTheWalkerReused) {
    constexpr std::uint32_t kClusters = 1'000'000;
    // Numbering starts at 2, so a million clusters run from 2 to 1,000,001.
    const std::uint32_t maxCluster = kClusters + 1;
    // Entries 0 and 1 take up room too, hence one slot more than the highest cluster number.
    std::vector<std::uint8_t> table(4 * (std::size_t{maxCluster} + 1));
    // Links each cluster to the next and stops short of the last one, whose entry is set
    // separately: first back to 2 to close the loop, later to an end mark.
    for (std::uint32_t c = 2; c < maxCluster; ++c) fat::writeFatEntry(FatType::Fat32, table, c, c + 1);
    fat::writeFatEntry(FatType::Fat32, table, maxCluster, 2);
    fat::ChainWalker walker(FatType::Fat32, maxCluster);
    // Made once and used for both walks, so it has to look into the table itself: the change to
    // the last entry below must show through it.
    const auto source = fat::fatEntriesFrom(FatType::Fat32, table);
    auto looped = walker.walk(2, source);
    EXPECT_EQ(looped.clusters.size(), kClusters);
    EXPECT_EQ(looped.end, ChainEnd::Loop);
    fat::writeFatEntry(FatType::Fat32, table, maxCluster, fat::kFat32EndMin);
    // The second walk visits the same million clusters. If the walker kept its visited marks from
    // the first walk, this sound chain would be reported as a loop at once.
    auto whole = walker.walk(2, source);
    EXPECT_EQ(whole.clusters.size(), kClusters);
    EXPECT_TRUE(whole.complete());
}

// A run is guessed from start cluster and size alone, without a FAT.
TEST(Chain, DeletedFileRunIsCutAtTheVolumeEnd) {
    fat::FatLayout layout;
    layout.bytesPerCluster = 4096;
    layout.clusterCount = 10;  // clusters 2..11
    // One byte more than three clusters needs a fourth.
    EXPECT_EQ(fat::contiguousClusters(layout, 5, 3 * 4096 + 1), (std::vector<std::uint32_t>{5, 6, 7, 8}));
    // This size would need 245 clusters, but only 10 and 11 remain before the volume ends.
    EXPECT_EQ(fat::contiguousClusters(layout, 10, 1'000'000), (std::vector<std::uint32_t>{10, 11}));
    // A size of 0 still yields the start cluster.
    EXPECT_EQ(fat::contiguousClusters(layout, 7, 0), (std::vector<std::uint32_t>{7}));
    // Clusters 1 and 12 lie just outside 2..11, and a start out of range gives an empty run, not a
    // shifted one.
    EXPECT_TRUE(fat::contiguousClusters(layout, 1, 4096).empty());
    EXPECT_TRUE(fat::contiguousClusters(layout, 12, 4096).empty());
}

// Serves reads from a FAT in memory. The reader keeps a reference to the vector and the pointer to
// the counter, so both must outlive it. The count goes up on each call, even one that returns 0
// bytes.
fat::FatReader readerOver(const std::vector<std::uint8_t>& fat, std::size_t* calls = nullptr) {
    return [&fat, calls](std::uint64_t offset, platform::MutableBytes out) -> std::size_t {
        if (calls) ++*calls;
        if (offset >= fat.size()) return 0;
        // A read that crosses the end returns just the bytes that exist; one starting at or past
        // the end has already returned 0.
        const std::size_t n = std::min<std::size_t>(out.size(), fat.size() - offset);
        std::copy_n(fat.begin() + static_cast<std::ptrdiff_t>(offset), n, out.begin());
        return n;
    };
}

TEST(WindowSource, SmallWindowsFollowTheSameChainsAsTheWholeFat) {
    for (const char* name : {"fat16-512", "fat32-4096", "fat_deleted_dir_2"}) {
        // The fourth character picks the extension: '_' in "fat_deleted_dir_2" means .raw, a digit
        // as in "fat16-512" means .img.
        fattest::FatImage image(fattest::fixturePath(std::string(name) + (name[3] == '_' ? ".raw" : ".img")));
        const auto& l = image.layout();
        fat::FatWindowSource windowed(l.type, l.fatBytes(), l.bytesPerSector, 1024, readerOver(image.fatCopy()));
        fat::ChainWalker walker(l.type, l.maxCluster());
        for (std::uint32_t first = 2; first < 400; ++first) {
            const auto expected = image.chain(first);
            // std::ref makes all walks share this one source, so its window and load count carry
            // over from one start cluster to the next.
            const auto got = walker.walk(first, std::ref(windowed));
            EXPECT_EQ(got.clusters, expected.clusters) << name << " " << first;
            EXPECT_EQ(got.end, expected.end) << name << " " << first;
        }
        // There are 398 walks, so staying below 400 loads takes a window that is kept between
        // entries and between walks.
        EXPECT_LT(windowed.loads(), 400u) << name;
    }
}

TEST(WindowSource, Fat12EntryAcrossASectorBoundaryIsReadWhole) {
    std::vector<std::uint8_t> fat(2048, 0);
    for (std::uint32_t c = 2; c < 1300; ++c) fat::writeFatEntry(FatType::Fat12, fat, c, c + 1);
    fat::writeFatEntry(FatType::Fat12, fat, 1300, fat::kFat12EndMin);
    std::size_t calls = 0;
    // A window of one sector is the tightest setting: an entry split between two sectors cannot
    // fit in a window that starts on a sector boundary and ends on the next.
    fat::FatWindowSource windowed(FatType::Fat12, fat.size(), 512, 512, readerOver(fat, &calls));
    // Entry 341 takes bytes 511 and 512, the last of sector 0 and the first of sector 1.
    EXPECT_EQ(windowed(341), 342u);
    auto chain = fat::walkChain(FatType::Fat12, 1360, 2, std::ref(windowed));
    // Clusters 2 to 1300 make 1299.
    EXPECT_EQ(chain.clusters.size(), 1299u);
    EXPECT_TRUE(chain.complete());
    // The entries used reach into the fourth sector. Climbing through them takes a handful of
    // reads, where one read per entry would take about 1300.
    EXPECT_LT(calls, 10u);
}

TEST(WindowSource, ShortOrFailedReadsMakeEntriesUnreadable) {
    std::vector<std::uint8_t> fat(4096, 0);
    for (std::uint32_t c = 2; c < 1000; ++c) fat::writeFatEntry(FatType::Fat32, fat, c, c + 1);
    // Answers the window at offset 0 with 1000 of its 2048 bytes and anything later with nothing.
    // Entry 249 ends at byte 999 and is the last one readable.
    auto shortReader = [&fat](std::uint64_t offset, platform::MutableBytes out) -> std::size_t {
        return offset == 0 ? readerOver(fat)(offset, out.first(1000)) : 0;
    };
    fat::FatWindowSource windowed(FatType::Fat32, fat.size(), 512, 2048, shortReader);
    auto chain = fat::walkChain(FatType::Fat32, 1000, 2, std::ref(windowed));
    EXPECT_EQ(chain.end, ChainEnd::Unreadable);
    EXPECT_EQ(chain.clusters.size(), 249u);  // 2..250: the entry of 250 lies past the 1000 bytes read
    // A source without a reader must report its entries as unreadable instead of calling it.
    fat::FatWindowSource none(FatType::Fat32, fat.size(), 512, 2048, nullptr);
    EXPECT_FALSE(none(5));
    // 4096 bytes hold the FAT32 entries 0 to 1023, so 1024 is the first one outside.
    EXPECT_FALSE(windowed(1024)) << "past the FAT";
}

// istat's sector list: the numbers after "Sectors:" up to the file's size,
// without its 0 padding.
std::vector<std::uint64_t> istatSectors(const std::string& text) {
    std::istringstream in(text.substr(text.find("Sectors:") + 8));
    std::vector<std::uint64_t> sectors;
    // Extraction fails at the first text that is not a number, or at the end of the output, and
    // that ends the list.
    for (std::uint64_t s; in >> s;)
        if (s != 0) sectors.push_back(s);
    return sectors;
}

TEST(Chain, FragmentedFileChainEqualsIstat) {
    for (const char* name : {"fat16-512", "fat16-4096", "fat32-512", "fat32-4096"}) {
        fattest::FatImage image(fattest::fixturePath(std::string(name) + ".img"));
        const auto& l = image.layout();
        std::optional<fat::DirEntry> frag;
        fat::DirectoryWalker walker;
        // A FAT32 root is an ordinary cluster chain, of which only the first cluster is read, so
        // frag.bin must have its entry there. A FAT16 root is a fixed area and is read whole.
        const auto area = l.type == FatType::Fat32
                              ? image.read(*l.clusterByteOffset(l.rootCluster), l.bytesPerCluster)
                              : image.read(l.rootDirStartSector * l.bytesPerSector, l.rootDirBytes());
        walker.feed(area, [&](const fat::DirItem& item) {
            if (!item.entry.isDeleted() && item.entry.shortName() == "frag.bin") frag = item.entry;
            // Stops at the first live match; a deleted entry of that name does not count.
            return frag ? fat::Visit::Stop : fat::Visit::Continue;
        });
        ASSERT_TRUE(frag) << name;
        auto chain = image.chain(frag->firstCluster(l.type == FatType::Fat32));
        EXPECT_TRUE(chain.complete()) << name;
        std::vector<std::uint64_t> sectors;
        for (std::uint32_t c : chain.clusters)
            for (std::uint32_t s = 0; s < l.sectorsPerCluster; ++s) sectors.push_back(*l.clusterFirstSector(c) + s);
        const auto expected = istatSectors(fattest::readText(fattest::fixturePath(std::string(name) + ".istat")));
        // The chain's last cluster holds the file's tail, which istat lists
        // only as far as the size reaches.
        ASSERT_GT(expected.size(), sectors.size() - l.sectorsPerCluster) << name;
        // Cuts the unused sectors of the last cluster. Were istat's list the longer one, this
        // would append zeros instead, and the comparison would fail because istatSectors drops
        // zeros.
        sectors.resize(expected.size());
        EXPECT_EQ(sectors, expected) << name;
    }
}

}  // namespace
