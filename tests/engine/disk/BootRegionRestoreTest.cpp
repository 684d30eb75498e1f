// What a recovery writes back for a FAT32 volume whose boot region (boot
// sector, FSInfo, third boot sector) is gone: the sectors whose copies carry
// their signatures, over sectors in place that do not; the FSInfo with the
// free count the volume really has. Each case edits one sector of a copy of
// boot-region.img, whose FAT32 volume at 18432 keeps its copies at 18438-18440.
#include <fstream>

#include "DiskEngineTestSupport.h"
#include "engine/disk/BootSectorCopy.h"
#include "format/fat/FatFsInfo.h"
#include "platform/DiskImages.h"

namespace diskengine::testing {
namespace {

constexpr std::uint32_t kSector = 512;
constexpr std::uint64_t kFirst = 18432, kSectors = 69632;
constexpr std::uint64_t kFsInfo = kFirst + 1, kThird = kFirst + 2;
constexpr std::uint64_t kBootCopy = kFirst + 6, kFsInfoCopy = kFirst + 7, kThirdCopy = kFirst + 8;

std::vector<std::uint8_t> sectorOf(const std::string& image, std::uint64_t sector) {
    return fileBytes(image, sector * kSector, kSector);
}

void writeAt(const std::string& image, std::uint64_t offset, const std::vector<std::uint8_t>& bytes) {
    std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(offset));
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// One edit of the damaged disk: `bytes` written at byte `offset` of sector
// `sector`, or, with `from` set, sector `from` copied over it.
struct Edit {
    std::uint64_t sector = 0;
    std::size_t offset = 0;
    std::vector<std::uint8_t> bytes;
    std::uint64_t from = 0;
};

struct Case {
    const char* what;
    std::vector<Edit> edits;
    std::vector<std::uint64_t> written;
};

const Case kCases[] = {
    {"the whole region is lost", {}, {kFirst, kFsInfo, kThird}},
    {"the FSInfo copy lacks its lead signature", {{kFsInfoCopy, 0, {0}}}, {kFirst, kThird}},
    {"the FSInfo copy lacks its structure signature", {{kFsInfoCopy, 484, {0}}}, {kFirst, kThird}},
    {"the FSInfo copy lacks its trail signature", {{kFsInfoCopy, 511, {0}}}, {kFirst, kThird}},
    {"the third sector's copy is unsigned", {{kThirdCopy, 510, {0, 0}}}, {kFirst, kFsInfo}},
    {"the FSInfo is in place", {{kFsInfo, 0, {}, kFsInfoCopy}}, {kFirst, kThird}},
    {"the third sector is in place", {{kThird, 0, {}, kThirdCopy}}, {kFirst, kFsInfo}},
    {"the boot sector's copy is unsigned", {{kBootCopy, 510, {0, 0}}}, {}},
};

TEST(BootRegionRestoreTest, OnlyCopiesThatCarryTheirSignaturesAreWrittenOverSectorsThatDoNot) {
    const std::string damaged = dataPath("partrec", "boot-region.img");
    // The volume as made: mtools kept its FSInfo's free count up to date.
    const auto made = fat::decodeFsInfo(sectorOf(dataPath("partrec", "mbr-lost.img"), kFsInfo));
    ASSERT_TRUE(made && made->signaturesValid());
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        ImageCopy copy(damaged);
        for (const Edit& edit : c.edits)
            writeAt(copy.path(), edit.sector * kSector + edit.offset,
                    edit.bytes.empty() ? sectorOf(copy.path(), edit.from) : edit.bytes);
        platform::testing::ScopedImages images(copy.path());
        const platform::DeviceHandle device =
            platform::OpenDevice(platform::physicalDriveName(0), platform::kGenericRead,
                                 platform::kFileShareRead | platform::kFileShareWrite);
        ASSERT_TRUE(device);
        const auto restores = bootSectorsFromCopy(device, kSector, kFirst, kSectors);
        std::vector<std::uint64_t> written;
        for (const BootSectorRestore& restore : restores) {
            written.push_back(restore.sector);
            if (restore.sector != kFsInfo) {
                EXPECT_EQ(restore.bytes, sectorOf(copy.path(), restore.sector + (kBootCopy - kFirst)));
                continue;
            }
            const auto info = fat::decodeFsInfo(restore.bytes);
            ASSERT_TRUE(info && info->signaturesValid());
            EXPECT_EQ(info->freeCount, made->freeCount);
            EXPECT_NE(info->freeCount, fat::decodeFsInfo(sectorOf(copy.path(), kFsInfoCopy))->freeCount)
                << "the copy's count is as old as the copy";
            EXPECT_EQ(info->nextFree, fat::kFsInfoUnknown);
        }
        EXPECT_EQ(written, c.written);
    }
}

// A copy without the boot signature is not written back, so the search does
// not offer it as the volume's boot sector either.
TEST(BootRegionRestoreTest, AnUnsignedCopyStandsForNoVolume) {
    ImageCopy copy(dataPath("partrec", "boot-region.img"));
    writeAt(copy.path(), kBootCopy * kSector + 510, {0, 0});
    platform::testing::ScopedImages images(copy.path());
    const platform::DeviceHandle device = platform::OpenDevice(platform::physicalDriveName(0), platform::kGenericRead,
                                                               platform::kFileShareRead | platform::kFileShareWrite);
    ASSERT_TRUE(device);
    const auto boot = recogniseBootSector(sectorOf(copy.path(), kBootCopy));
    ASSERT_TRUE(boot);
    EXPECT_FALSE(boot->endSignature);
    EXPECT_EQ(placeBootSector(device, kSector, kBootCopy, *boot).kind, BootSectorPlace::UnsignedCopy);
}

}  // namespace
}  // namespace diskengine::testing
