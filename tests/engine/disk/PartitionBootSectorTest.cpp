/*
 * Hand-built 512-byte sectors are run through mayBeBootSector and recogniseBootSector, and the
 * results are compared with a table of expected values. Sector is a small builder: ntfs and fat
 * lay down a signature with its size and count fields, and a table row may chain more text or
 * fields on top, the later write winning. One loop checks the rows, and a truncated sector is
 * tried last.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/disk/PartitionBootSector.h"

namespace diskengine {
namespace {

// A 512-byte sector with `text` at `offset` and little-endian fields.
struct Sector {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(512, 0);
    // The copy has no bounds check, so offset plus length must stay within the 512 bytes.
    Sector& text(std::size_t offset, std::string_view value) {
        std::memcpy(bytes.data() + offset, value.data(), value.size());
        return *this;
    }
    Sector& field(std::size_t offset, std::size_t width, std::uint64_t value) {
        platform::putLeN(bytes, offset, width, value);
        return *this;
    }
};

// The literal fills bytes 0 to 10, three of jump code and eight of name, so the field at 11
// follows it directly.
Sector ntfs(std::uint16_t bytesPerSector, std::uint64_t sectors) {
    return Sector{}.text(0, "\xEB\x52\x90NTFS    ").field(11, 2, bytesPerSector).field(40, 8, sectors);
}

Sector fat(std::size_t typeOffset, std::string_view type, std::uint32_t sectors32, std::uint16_t sectors16) {
    return Sector{}.text(typeOffset, type).field(11, 2, 512).field(32, 4, sectors32).field(19, 2, sectors16);
}

// The first signature that matches decides; its sector-size field must be a
// multiple of 256 and its sector count not 0.
TEST(PartitionBootSector, RecognisesTheThreeBootSectorsByTheirSignatures) {
    using enum FoundFileSystem;
    using Boot = RecognisedBootSector;
    // An NTFS partition is one sector longer than its volume: 16383 counted sectors give a
    // partition of 16384 with the backup at distance 16383. For FAT the two sizes are equal. Empty
    // braces expect no recognition.
    const struct {
        const char* what;
        Sector sector;
        std::optional<Boot> expected;
    } cases[] = {
        {"NTFS keeps its copy after the counted sectors", ntfs(512, 16383), Boot{Ntfs, 16383, 16384, 16383}},
        {"NTFS of 4096-byte sectors", ntfs(4096, 100), Boot{Ntfs, 100, 101, 100}},
        {"NTFS with byte 11 not 0 is nothing, FAT32 text or not", ntfs(513, 16383).text(82, "FAT32   "), {}},
        {"NTFS of no sectors", ntfs(512, 0), {}},
        {"FAT32 with its copy in sector 6", fat(82, "FAT32   ", 69632, 0).field(50, 2, 6),
         Boot{Fat32, 69632, 69632, 6}},
        {"FAT32 before FAT16", fat(82, "FAT32   ", 69632, 0).text(54, "FAT16   "), Boot{Fat32, 69632, 69632, 0}},
        {"FAT16 counted in 32 bits", fat(54, "FAT16   ", 70656, 0), Boot{Fat16, 70656, 70656, 0}},
        {"FAT16 under 65,536 sectors counts in 16 bits", fat(54, "FAT16   ", 0, 30720), Boot{Fat16, 30720, 30720, 0}},
        {"FAT16 of no sectors", fat(54, "FAT16   ", 0, 0), {}},
        {"FAT16 with byte 11 not 0", fat(54, "FAT16   ", 0, 30720).field(11, 2, 0x201), {}},
        {"FAT12 is not searched for", fat(54, "FAT12   ", 0, 2880), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The quick test may let through a sector that is refused later, but it must not turn away
        // one that is recognised.
        EXPECT_TRUE(mayBeBootSector(c.sector.bytes) || !c.expected);
        const auto boot = recogniseBootSector(c.sector.bytes);
        // This must be fatal, because the lines below dereference both optionals.
        ASSERT_EQ(boot.has_value(), c.expected.has_value());
        if (!boot) continue;
        EXPECT_EQ(boot->fileSystem, c.expected->fileSystem);
        EXPECT_EQ(boot->volumeSectors, c.expected->volumeSectors);
        EXPECT_EQ(boot->partitionSectors, c.expected->partitionSectors);
        EXPECT_EQ(boot->backupDistance, c.expected->backupDistance);
    }
    // The signature and both fields lie within the first 100 bytes, so only the short length can
    // cause the refusal.
    EXPECT_FALSE(recogniseBootSector(platform::Bytes(ntfs(512, 100).bytes).first(100)));
}

}  // namespace
}  // namespace diskengine
