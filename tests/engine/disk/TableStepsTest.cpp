// The looks at the partitioning tools' steps on a large extended partition
// that holds nothing behind a break: each reads only its reach, and what lies
// past it is taken as held, never as free space a copy or a fix could drop.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/disk/ChainFaults.h"
#include "engine/disk/TableSteps.h"

namespace diskengine {
namespace {

constexpr std::uint32_t kSector = 512;
constexpr std::uint64_t kTiBSectors = (std::uint64_t{1} << 40) / kSector;
constexpr std::uint64_t kReachSectors = kStepLookBytes / kSector;

// A disk of zeros that counts its reads.
struct ZeroDisk {
    std::uint64_t reads = 0;
    SectorReader reader() {
        return [this](std::uint64_t) {
            ++reads;
            return std::optional<std::vector<std::uint8_t>>(std::vector<std::uint8_t>(kSector, 0));
        };
    }
};

// Some 34 steps for each MiB of the reach, and nothing past it.
constexpr std::uint64_t kMostReads = (kStepLookBytes >> 20) * 35 + 2;

TEST(TableSteps, NothingFoundInALargeExtendedPartitionHoldsItsWholeRestAfterOneReach) {
    ZeroDisk disk;
    const SectorRange extended{2048, 2048 + kTiBSectors - 1};
    EXPECT_EQ(lastHeldSector(disk.reader(), kSector, extended), extended.last);
    EXPECT_LE(disk.reads, kMostReads);

    ZeroDisk small;
    EXPECT_EQ(lastHeldSector(small.reader(), kSector, {2048, 2048 + kReachSectors / 2}), std::nullopt);
}

TEST(TableSteps, ABreakBeforeALargeEmptyStretchIsNoPlaceForAFix) {
    ZeroDisk disk;
    const std::uint64_t from = 2048;
    const auto behind = driveBehind(disk.reader(), kSector, from, from + kTiBSectors);
    ASSERT_TRUE(behind.has_value());
    EXPECT_TRUE(behind->unread);
    EXPECT_EQ(behind->sector, from + kReachSectors);
    EXPECT_LE(disk.reads, kMostReads);

    ZeroDisk small;
    EXPECT_EQ(driveBehind(small.reader(), kSector, from, from + kReachSectors), std::nullopt);
}

}  // namespace
}  // namespace diskengine
