// Where an existing entry cut below its volume may grow back to the volume's
// extent: only over sectors that no other partition, EBR or container holds,
// within what its table addresses. Layouts as the system reports them.
#include <gtest/gtest.h>

#include "engine/disk/RecoveryCheck.h"

namespace diskengine {
namespace {

constexpr std::uint32_t kSector = 512;

platform::PartitionInformationEx entry(std::uint64_t first, std::uint64_t sectors, std::uint8_t type = 0x07,
                                       std::uint32_t hidden = 0) {
    platform::PartitionInformationEx e;
    e.StartingOffset = first * kSector;
    e.PartitionLength = sectors * kSector;
    e.Mbr.PartitionType = type;
    e.Mbr.HiddenSectors = hidden;
    return e;
}

// Primaries at 2048 (8,192 sectors) and 18432; an extended partition from
// 40000 to 59999 with logical drives at 40063 and 50063, their EBRs 63
// sectors before them.
platform::DriveLayoutInformationEx mbrLayout() {
    platform::DriveLayoutInformationEx layout;
    layout.PartitionCount = 12;
    layout.PartitionEntry[0] = entry(2048, 8192);
    layout.PartitionEntry[1] = entry(18432, 8192);
    layout.PartitionEntry[2] = entry(40000, 20000, 0x05);
    layout.PartitionEntry[4] = entry(40063, 4000, 0x06, 63);
    layout.PartitionEntry[5] = entry(50000, 4063, 0x05);
    layout.PartitionEntry[8] = entry(50063, 4000, 0x06, 63);
    return layout;
}

// GPT entries at 34 (1,000 sectors) and 2048, usable sectors 34 to 4095.
platform::DriveLayoutInformationEx gptLayout() {
    platform::DriveLayoutInformationEx layout;
    layout.PartitionStyle = platform::kPartitionStyleGpt;
    layout.PartitionCount = 2;
    layout.Gpt.StartingUsableOffset = 34 * kSector;
    layout.Gpt.UsableLength = (4096 - 34) * kSector;
    layout.PartitionEntry[0] = entry(34, 1000);
    layout.PartitionEntry[1] = entry(2048, 1000);
    return layout;
}

TEST(RecoveryCheckTest, AnEntryGrowsOnlyOverSectorsNothingElseHolds) {
    const struct {
        const char* what;
        platform::DriveLayoutInformationEx layout;
        std::size_t index;
        std::uint64_t sectors;
        bool room;
    } cases[] = {
        {"a primary up to the next one", mbrLayout(), 0, 16384, true},
        {"a primary into the next one", mbrLayout(), 0, 16385, false},
        {"no longer than it is", mbrLayout(), 0, 8192, false},
        {"a primary into the extended partition", mbrLayout(), 1, 21569, false},
        {"a primary up to the extended partition", mbrLayout(), 1, 21568, true},
        {"a logical drive up to the next EBR", mbrLayout(), 4, 9937, true},
        {"a logical drive over the next EBR", mbrLayout(), 4, 9938, false},
        {"the last logical drive to the extended partition's end", mbrLayout(), 8, 9937, true},
        {"the last logical drive past the extended partition", mbrLayout(), 8, 9938, false},
        {"past the sectors an MBR addresses", mbrLayout(), 1, 0x100000000ULL - 18432 + 1, false},
        {"a GPT entry up to the next one", gptLayout(), 0, 2014, true},
        {"a GPT entry into the next one", gptLayout(), 0, 2015, false},
        {"a GPT entry to the last usable sector", gptLayout(), 1, 2048, true},
        {"a GPT entry past the last usable sector", gptLayout(), 1, 2049, false},
    };
    for (const auto& c : cases) EXPECT_EQ(roomToGrow(c.layout, c.index, kSector, c.sectors), c.room) << c.what;
}

}  // namespace
}  // namespace diskengine
