// The look behind a break of an EBR chain: it reads whole blocks of a MiB,
// finds the first sector that holds anything wherever it lies and whatever
// it holds, passes over the marked EBRs it may link in with their drives,
// reads no further than its reach on a large extended partition that holds
// nothing (what lies past it counts as held), and a stop ends it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

#include "engine/disk/BreakLook.h"
#include "platform/part/Mbr.h"

namespace diskengine {
namespace {

constexpr std::uint32_t kSector = 512;
constexpr std::uint64_t kTiBSectors = (std::uint64_t{1} << 40) / kSector;
constexpr std::uint64_t kReachSectors = kBreakLookReachBytes / kSector;

// A disk of zeros but for the sectors it is given, that counts its reads and
// the sectors they asked for.
struct SparseDisk {
    std::map<std::uint64_t, std::vector<std::uint8_t>> sectors;
    std::uint64_t reads = 0, sectorsRead = 0;
    std::atomic<bool>* stopAfterFirst = nullptr;

    BlockReader reader() {
        return [this](std::uint64_t first, std::uint64_t count, std::vector<std::uint8_t>& bytes) {
            ++reads;
            sectorsRead += count;
            EXPECT_LE(count * kSector, kLookBlockBytes);
            bytes.assign(count * kSector, 0);
            for (auto it = sectors.lower_bound(first); it != sectors.end() && it->first < first + count; ++it)
                std::copy(it->second.begin(), it->second.end(), bytes.begin() + (it->first - first) * kSector);
            if (stopAfterFirst != nullptr) *stopAfterFirst = true;
            return true;
        };
    }
};

std::vector<std::uint8_t> ebrOf(std::uint32_t driveStart, std::uint32_t driveSectors, std::uint32_t link = 0) {
    std::vector<std::uint8_t> sector(kSector, 0);
    platform::part::MbrEntry drive, next;
    drive.type = 0x0B;
    drive.start = driveStart;
    drive.sectors = driveSectors;
    if (link != 0) {
        next.type = 0x05;
        next.start = link;
        next.sectors = 1;
    }
    platform::part::encodeBootTable(sector, {drive, next, {}, {}});
    return sector;
}

TEST(BreakLook, ALargeEmptyExtendedPartitionIsReadOnlyToItsReachInBlocksOfAMiB) {
    SparseDisk disk;
    const SectorRange extended{2048, 2048 + kTiBSectors - 1};
    const BreakLook look = lookBehindBreak(disk.reader(), kSector, {extended});
    EXPECT_EQ(look.ends, BreakLook::Ends::Unread);
    EXPECT_EQ(look.sector, extended.first + kReachSectors);
    EXPECT_EQ(disk.sectorsRead, kReachSectors);
    EXPECT_LE(disk.reads, kBreakLookReachBytes / kLookBlockBytes + 1);

    SparseDisk small;
    EXPECT_EQ(lookBehindBreak(small.reader(), kSector, {{2048, 2048 + kReachSectors - 1}}).ends,
              BreakLook::Ends::Blank);
}

// A volume's first sector, an EBR or any other data ends the look wherever
// it lies, off every step of the tools too; the ranges left out are not read.
TEST(BreakLook, TheFirstSectorThatHoldsAnythingEndsTheLook) {
    SparseDisk disk;
    disk.sectors[5000] = std::vector<std::uint8_t>(kSector, 0);
    disk.sectors[5000][100] = 1;
    disk.sectors[9001] = ebrOf(2048, 4096);
    const BreakLook look = lookBehindBreak(disk.reader(), kSector, {{2048, 4999}, {5001, 20000}});
    EXPECT_EQ(look.ends, BreakLook::Ends::Held);
    EXPECT_EQ(look.sector, 9001u);
    EXPECT_EQ(look.what, "a marked EBR");
    const BreakLook first = lookBehindBreak(disk.reader(), kSector, {{2048, 20000}});
    EXPECT_EQ(first.sector, 5000u);
    EXPECT_EQ(first.what, "data");
}

// Marked EBRs whose drives lie inside the extended partition are taken with
// their drives, which the look passes over unread.
TEST(BreakLook, LinkableEbrsArePassedOverWithTheirDrives) {
    SparseDisk disk;
    disk.sectors[10240] = ebrOf(2048, 1 << 20, 1);  // a drive of 512 MiB, never read
    disk.sectors[10240 + 2048 + 7] = std::vector<std::uint8_t>(kSector, 0xAB);
    disk.sectors[1100000] = ebrOf(63, 8192);
    const SectorRange extended{8192, 1300000};
    const BreakLook look = lookBehindBreak(disk.reader(), kSector, {extended}, extended);
    EXPECT_EQ(look.ends, BreakLook::Ends::Blank);
    EXPECT_EQ(look.ebrs, (std::vector<std::uint64_t>{10240, 1100000}));
    EXPECT_LT(disk.sectorsRead, extended.last - extended.first + 1 - (1 << 20));

    // A drive that runs out of the extended partition is no drive of it.
    const BreakLook outside = lookBehindBreak(disk.reader(), kSector, {{8192, 1000000}}, SectorRange{8192, 1000000});
    EXPECT_EQ(outside.ends, BreakLook::Ends::Held);
    EXPECT_EQ(outside.sector, 10240u);
}

TEST(BreakLook, AStopEndsTheLookBetweenTwoBlocks) {
    SparseDisk disk;
    std::atomic<bool> stop{false};
    disk.stopAfterFirst = &stop;
    const BreakLook look = lookBehindBreak(disk.reader(), kSector, {{2048, 2048 + kTiBSectors}}, std::nullopt, &stop);
    EXPECT_EQ(look.ends, BreakLook::Ends::Stopped);
    EXPECT_EQ(disk.reads, 1u);
}

TEST(BreakLook, SectorsLeftAreTheRangeLessWhatIsHeld) {
    EXPECT_EQ(sectorsLeft({100, 200}, {{150, 160}, {90, 110}, {190, 250}}).size(), 2u);
    const auto left = sectorsLeft({100, 200}, {{150, 160}, {90, 110}, {190, 250}});
    EXPECT_EQ(left[0].first, 111u);
    EXPECT_EQ(left[0].last, 149u);
    EXPECT_EQ(left[1].first, 161u);
    EXPECT_EQ(left[1].last, 189u);
    EXPECT_TRUE(sectorsLeft({100, 200}, {{0, 300}}).empty());
}

}  // namespace
}  // namespace diskengine
