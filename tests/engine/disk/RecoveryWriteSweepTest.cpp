// The table writes of a partition recovery, swept over the damage disks: the
// recovery runs once to count its disk writes, then again for every write k,
// first with write k alone failing (the step puts every sector back: the disk
// is byte for byte as before, and the report says so), then with every write
// from k on failing, as a disk that stopped before write k leaves it (the
// report names the sectors that differ, and the table the system reads holds
// only partitions that were there before or were chosen).
#include <atomic>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <utility>

#include "OperationTestSupport.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/OperationErrors.h"
#include "platform/Device.h"

namespace diskengine::testing {
namespace {

struct SweepCase {
    const char* name;
    std::vector<Found> chosen;
};

void PrintTo(const SweepCase& c, std::ostream* out) { *out << c.name; }

const SweepCase kSweeps[] = {
    {"mbr-type0", {{2048, 16384, "NTFS"}, {18432, 69632, "FAT32"}, {88064, 8192, "FAT16"}}},
    {"gpt-header", {{2048, 16384, "NTFS"}, {18432, 69632, "FAT32"}, {90112, 16384, "FAT16"}}},
    {"raw-gpt5",
     {{2048, 16384, "NTFS"},
      {18432, 8192, "FAT16"},
      {26624, 8192, "FAT16"},
      {34816, 8192, "FAT16"},
      {43008, 8192, "FAT16"}}},
    {"ebr-self",
     {{2048, 16384, "NTFS"},
      {22528, 16384, "FAT16"},
      {40960, 16384, "FAT16"},
      {59392, 16384, "FAT16"},
      {77824, 16384, "FAT16"}}},
};

using Extents = std::set<std::pair<std::uint64_t, std::uint64_t>>;

// Whether the two files hold the same bytes, compared whole.
bool sameBytes(const std::string& a, const std::string& b) {
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    std::vector<char> p(1 << 20), q(1 << 20);
    while (x && y) {
        x.read(p.data(), static_cast<std::streamsize>(p.size()));
        y.read(q.data(), static_cast<std::streamsize>(q.size()));
        if (x.gcount() != y.gcount() || std::memcmp(p.data(), q.data(), static_cast<std::size_t>(x.gcount())) != 0)
            return false;
    }
    return !x && !y;
}

// The partitions (no containers) the system reads on the image now.
Extents partitionsOn(const std::string& image) {
    Extents found;
    if (!platform::UseDiskImages(image)) return found;
    const auto disk = platform::OpenDevice(platform::physicalDriveName(0), platform::kGenericRead);
    platform::DriveLayoutInformationEx layout;
    if (!disk || !platform::DiskGetDriveLayoutEx(disk, layout)) return found;
    for (std::uint32_t i = 0; i < layout.PartitionCount && i < layout.PartitionEntry.size(); ++i) {
        const auto& e = layout.PartitionEntry[i];
        const bool container = layout.PartitionStyle == platform::kPartitionStyleMbr &&
                               platform::isContainerPartition(e.Mbr.PartitionType);
        if (e.StartingOffset != 0 && !container)
            found.insert({e.StartingOffset / kSector, e.PartitionLength / kSector});
    }
    return found;
}

class RecoveryWriteSweepTest : public OperationTest, public ::testing::WithParamInterface<SweepCase> {
protected:
    // Runs the recovery of the case on a fresh copy of the disk the engine
    // read; writes fail as `fails` says of the n-th one (counting from 1).
    int recover(ImageCopy& copy, const std::function<bool(int)>& fails) {
        EXPECT_TRUE(platform::UseDiskImages(copy.path()));
        setFoundList(0, GetParam().chosen);
        std::uint8_t queued = 0;
        g_MyPartition.QueuePartitionRecovery(0, kOperationRecoverPartitions, "64 MB", &queued);
        auto writes = std::make_shared<std::atomic<int>>(0);
        platform::FailDiskWritesForTest([writes, fails](int, std::uint64_t) { return fails(++*writes); });
        const int result = runQueued();
        platform::FailDiskWritesForTest({});
        count_ = *writes;
        return result;
    }

    int count_ = 0;
};

TEST_P(RecoveryWriteSweepTest, EveryInterruptedWriteLeavesTheDiskAsBeforeOrWithAValidTable) {
    const std::string source = dataPath("partrec", std::string(GetParam().name) + ".img");
    Extents allowed = partitionsOn(source);
    scan(source);
    for (const Found& f : GetParam().chosen) allowed.insert({f.start, f.count});
    {
        ImageCopy copy(source);
        ASSERT_EQ(recover(copy, [](int) { return false; }), 1) << g_strErrorText;
    }
    const int writes = count_;
    ASSERT_GT(writes, 0);
    for (int k = 1; k <= writes; ++k) {
        SCOPED_TRACE("write " + std::to_string(k) + " of " + std::to_string(writes));
        {
            ImageCopy copy(source);
            EXPECT_EQ(recover(copy, [k](int n) { return n == k; }), 2);
            EXPECT_TRUE(sameBytes(copy.path(), source)) << g_strErrorText;
            EXPECT_NE(g_strErrorText.find("The partition table was put back as it was.\r\n"), std::string::npos)
                << g_strErrorText;
        }
        ImageCopy copy(source);
        EXPECT_EQ(recover(copy, [k](int n) { return n >= k; }), 2);
        if (sameBytes(copy.path(), source)) continue;
        EXPECT_NE(g_strErrorText.find("The partition table could not be put back as it was: sector"), std::string::npos)
            << g_strErrorText;
        for (const auto& extent : partitionsOn(copy.path()))
            EXPECT_TRUE(allowed.count(extent)) << "a partition at " << extent.first << " of " << extent.second;
    }
}

INSTANTIATE_TEST_SUITE_P(Damage, RecoveryWriteSweepTest, ::testing::ValuesIn(kSweeps),
                         [](const auto& info) { return caseName(info.param.name); });

}  // namespace
}  // namespace diskengine::testing
