// The FAT readers' rules on small prepared volumes: boot-sector checks,
// namesake renaming, and clusters larger than one bulk read.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "engine/common/MemoryByteSource.h"
#include "engine/recovery/FatBoot.h"
#include "engine/recovery/FatChains.h"
#include "engine/recovery/FatFolderReader.h"
#include "format/ByteReader.h"

namespace {

std::vector<std::uint8_t> Fat32BootSector(std::uint16_t bytesPerSector, std::uint8_t sectorsPerCluster) {
    std::vector<std::uint8_t> b(512);
    platform::putLeN(b, 11, 2, bytesPerSector);
    b[13] = sectorsPerCluster;
    platform::putLeN(b, 14, 2, 32);      // reserved sectors
    b[16] = 2;                           // FATs
    platform::putLeN(b, 32, 4, 100000);  // total sectors: fewer clusters than FAT32 calls for
    platform::putLeN(b, 36, 4, 100);     // sectors per FAT
    platform::putLeN(b, 44, 4, 2);       // root cluster
    std::memcpy(b.data() + 82, "FAT32   ", 8);
    return b;
}

TEST(FatBootFieldsTest, SectorSizesAndUnreadableLayouts) {
    struct Case {
        std::uint16_t bytesPerSector;
        std::uint8_t sectorsPerCluster;
        int expected;
    };
    const Case cases[] = {{512, 1, 0}, {4096, 8, 0}, {128, 1, 0}, {0, 1, -1}, {100, 1, -1}, {513, 1, -1}, {512, 0, -1}};
    for (const Case& c : cases) {
        FatBootFields fields;
        EXPECT_EQ(
            DecodeFatBootFields(Fat32BootSector(c.bytesPerSector, c.sectorsPerCluster), fat::FatType::Fat32, fields),
            c.expected)
            << c.bytesPerSector << "/" << int{c.sectorsPerCluster};
        EXPECT_EQ(fields.usable, c.expected == 0);
    }
    FatBootFields fields;
    EXPECT_EQ(DecodeFatBootFields(std::vector<std::uint8_t>(100), fat::FatType::Fat32, fields), 1);
    // Too few clusters for FAT32 by count, but told FAT32 and shaped like it.
    ASSERT_EQ(DecodeFatBootFields(Fat32BootSector(512, 1), fat::FatType::Fat32, fields), 0);
    EXPECT_TRUE(fields.fat32());
    EXPECT_EQ(fields.layout.firstDataSector, 32u + 200u);
}

FatTreeNode* Chain(std::initializer_list<std::pair<const char*, int>> nodes,
                   std::vector<std::unique_ptr<FatTreeNode>>& own) {
    FatTreeNode* previous = nullptr;
    for (const auto& [name, attribute] : nodes) {
        own.push_back(std::make_unique<FatTreeNode>());
        own.back()->name = name;
        own.back()->attribute = attribute;
        if (previous) previous->next = own.back().get();
        previous = own.back().get();
    }
    return own.front().get();
}

TEST(FatNamesakeTest, EveryPathLeadsToOneFolder) {
    constexpr int D = kAttrFolder, F = kAttrFile;
    struct Case {
        std::initializer_list<std::pair<const char*, int>> nodes;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {{{"A", D}, {"A", D}, {"A", D}}, {"A", "$Dir0", "$Dir1"}},
        {{{"A", D}, {"A", F}}, {"A", "$Dir0"}},
        {{{"A", F}, {"A", D}}, {"A", "$Dir0"}},
        {{{"A", F}, {"A", F}}, {"A", "A"}},
        {{{"Foo", D}, {"FOO", D}, {"B", D}, {"b", D}}, {"Foo", "$Dir0", "B", "$Dir1"}},
    };
    for (const Case& c : cases) {
        std::vector<std::unique_ptr<FatTreeNode>> own;
        FatTreeNode* first = Chain(c.nodes, own);
        RenameFatNamesakes(first);
        std::vector<std::string> names;
        for (FatTreeNode* n = first; n; n = n->next) names.push_back(n->name);
        EXPECT_EQ(names, c.expected);
    }
}

// A FAT32 volume of 32,768-byte sectors and 16 sectors per cluster: a 512 KiB
// folder cluster is read in parts, and its entries past the first part count.
TEST(FatLargeClusterTest, FolderClusterLargerThanOneReadIsReadWhole) {
    fat::FatLayout layout;
    layout.type = fat::FatType::Fat32;
    layout.bytesPerSector = 32768;
    layout.sectorsPerCluster = 16;
    layout.bytesPerCluster = 32768 * 16;
    layout.numberOfFats = 1;
    layout.fatStartSector = 1;
    layout.sectorsPerFat = 1;
    layout.rootDirStartSector = 2;
    layout.firstDataSector = 2;
    layout.rootCluster = 2;
    layout.clusterCount = 3;
    layout.totalSectors = 2 + 3 * 16;
    std::vector<std::uint8_t> volume(layout.totalSectors * layout.bytesPerSector);
    const std::size_t fat = 32768, root = 2 * 32768;
    platform::putLeN(volume, fat + 2 * 4, 4, 0x0FFFFFFF);
    const auto entry = [&](std::size_t at, const char* name, std::uint8_t attribute, std::uint32_t cluster) {
        std::memcpy(volume.data() + at, name, 11);
        volume[at + 11] = attribute;
        platform::putLeN(volume, at + 26, 2, cluster);
        platform::putLeN(volume, at + 28, 4, 1000);
    };
    // Live files (which Fast Scan passes over) up to the last entry, so no end marker comes first.
    for (std::size_t at = root + 32; at < root + 450016; at += 32) entry(at, "FILLER  TXT", 0x20, 3);
    entry(root,
          "\xE5"
          "IRST   TXT",
          0x20, 3);
    entry(root + 450016,
          "\xE5"
          "AST    TXT",
          0x27, 4);
    MemoryByteSource source(std::move(volume));
    FatVolumeReader reader(source, 0, layout);
    FatTreeNode top;
    top.attribute = kAttrFolder;
    EXPECT_EQ(ListFatFolder(reader, &top, true, FatListingRules{}), 2u);
    ASSERT_NE(top.firstChild, nullptr);
    ASSERT_NE(top.firstChild->next, nullptr);
    EXPECT_EQ(top.firstChild->next->name, "_AST.TXT");
    EXPECT_EQ(FatFileClusters(reader, 4, 2 * layout.bytesPerCluster, true).size(), 1u);  // cut at the volume's end
    EmptyFatTree(&top);
}

}  // namespace
