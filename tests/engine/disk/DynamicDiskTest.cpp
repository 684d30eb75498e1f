// The dynamic-disk loader on the Windows-made dynamic disks, checked against
// ldmtool, and on copies whose partition records were moved or resized.
#include <algorithm>

#include "DiskEngineTestSupport.h"
#include "LdmTestSupport.h"
#include "engine/disk/DiskRecords.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/MyPartitionRecords.h"
#include "engine/disk/StartupFacts.h"

namespace diskengine::testing {
namespace {

constexpr std::uint64_t kFixtureSectors = 102400;

struct Gap {
    std::uint64_t start, end;
    friend bool operator==(const Gap&, const Gap&) = default;
};

std::vector<Gap> gapsOf(const std::vector<PartitionRecord>& all) {
    std::vector<Gap> out;
    for (const auto& r : all)
        if (isGap(r)) out.push_back({r.startSector, r.endSector});
    return out;
}

TEST_F(EngineTest, DynamicDisksListThePartitionsLdmtoolReads) {
    const auto names = ldmImageNames();
    std::string images;
    for (const auto& name : names) images += ldmImagePath(name) + ";";
    scan(images);
    EXPECT_TRUE(boxes_.empty());
    for (std::size_t disk = 0; disk < names.size(); ++disk) {
        SCOPED_TRACE(names[disk]);
        EXPECT_EQ(g_nPartitionStyle[disk], kStyleDynamicMbr);
        // The loader's own names, before the volume-name pass renames the
        // ones without a label.
        PartitionRecord* head = g_MyPartition.BaseBlock()->disks[disk].partitionList.get();
        // The scan has already filled this list; its records have to go, the head excepted, or
        // they would stand beside those of the second load.
        freeRecordsAfter(head);
        ASSERT_EQ(g_MyPartition.LoadDynamicDisk(static_cast<int>(disk), kStyleDynamicMbr, 512, kFixtureSectors, head,
                                                g_MyPartition.BaseBlock()),
                  1);
        const auto expected = ldmToolPartitions(names[disk]);
        const auto got = partitions(static_cast<int>(disk));
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            const auto& p = got[i];
            EXPECT_EQ(p.startSector, expected[i].start);
            EXPECT_EQ(p.tableSector, expected[i].start);
            EXPECT_EQ(p.sectorCount, expected[i].sectors);
            EXPECT_EQ(p.endSector, expected[i].start + expected[i].sectors - 1);
            EXPECT_EQ(p.kind, kKindPrimary);
            EXPECT_EQ(p.identifier, 0u);
            // Dynamic partitions come from the disk's own database and not from the partition
            // table, so they are marked as outside the layout.
            EXPECT_EQ(p.inLayout, 0);
            EXPECT_EQ(p.fileSystemName, expected[i].fileSystem);
            ASSERT_NE(expected[i].letter, 0);
            EXPECT_EQ(p.displayName.substr(0, 3), std::string(1, expected[i].letter) + ": ");
            // A question mark means the reference gives no label for this piece, so only the
            // letter is checked.
            if (expected[i].label != "?") {
                EXPECT_EQ(p.displayName, std::string(1, expected[i].letter) + ": " + expected[i].label);
            }
        }
        // Nothing lies before sector 63, and the disk's end is free.
        const std::uint64_t lastEnd = got.back().endSector;
        EXPECT_EQ(gapsOf(records(static_cast<int>(disk))), (std::vector<Gap>{{lastEnd + 1, kFixtureSectors - 1}}));
        for (const auto& r : records(static_cast<int>(disk))) {
            if (isGap(r)) {
                EXPECT_EQ(r.kind, kKindUnallocated);
            }
        }
    }
}

// Moves or resizes partition `index` (in start order) of this disk's own
// records in an image copy.
void patchPartition(const std::string& path, std::size_t index, std::optional<std::uint64_t> relativeStart,
                    std::optional<std::uint64_t> size) {
    const auto disk =
        platform::part::readLdmDisk(fileReader(path), platform::part::kMbrPrivateHeaderOffset, 512, kFixtureSectors);
    // A failed ASSERT leaves only this helper; the calling test goes on with whatever the image
    // holds by then.
    ASSERT_TRUE(disk);
    auto slots = partitionSlots(path);
    // The database is shared by the whole disk group and also lists partitions on the other disks,
    // while index counts this disk's partitions only.
    std::erase_if(slots, [&](const PartitionSlot& s) { return s.fields.diskId != disk->diskId; });
    std::sort(slots.begin(), slots.end(),
              [](const PartitionSlot& a, const PartitionSlot& b) { return a.fields.start < b.fields.start; });
    ASSERT_LT(index, slots.size());
    const PartitionSlot& slot = slots[index];
    // The start is stored as 8 big-endian bytes and counts from the disk's data area, which begins
    // at sector 63 here: 3972 puts the partition at 4035.
    if (relativeStart) patchBigEndian(path, slot.fileOffset + slot.startOffset, *relativeStart, 8);
    if (size) {
        // The size has a variable width: one length byte, then that many value bytes. The old
        // width is kept so that the fields behind it stay in place, and a new size has to fit into
        // it.
        const auto width = fileBytes(path, slot.fileOffset + slot.sizeOffset, 1).at(0);
        patchBigEndian(path, slot.fileOffset + slot.sizeOffset + 1, *size, width);
    }
}

// The smallest gap listed depends on its place. Leading: a start of 63 + 3972 = 4035 leaves 34 to
// 4034, 4001 sectors, which is listed; 4000 is not. Interior: a second partition at 63 + 65440 =
// 65503 leaves 61503 to 65502, 4000 sectors, which is listed; 3999 is not. Trailing: a size of
// 102273 ends at 102335 and leaves 64 sectors, which is listed; 63 is not.
TEST_F(EngineTest, DynamicDiskGapsAndRefusedPartitions) {
    struct Case {
        const char* what;
        const char* image;
        std::size_t index;
        std::optional<std::uint64_t> relativeStart, size;
        std::size_t partitions;
        std::vector<Gap> gaps;
        // A size of 0 or one beyond the disk is refused with a message. A start at 63 + 102337 =
        // 102400, the first sector past the end, drops the partition without that message.
        bool invalidSize;
    } cases[] = {
        {"leading gap of 4001", "simple-1", 0, 3972, {}, 1, {{34, 4034}, {100291, 102399}}, false},
        {"no leading gap of 4000", "simple-1", 0, 3971, {}, 1, {{100290, 102399}}, false},
        {"trailing gap of 64", "simple-1", 0, {}, 102273, 1, {{102336, 102399}}, false},
        {"no trailing gap of 63", "simple-1", 0, {}, 102274, 1, {}, false},
        {"start at the disk's end", "simple-1", 0, kFixtureSectors - 63, {}, 0, {}, false},
        {"size 0", "simple-1", 0, {}, 0, 0, {}, true},
        {"size beyond the disk", "simple-1", 0, {}, 0xFFFFFF, 0, {}, true},
        {"interior gap of 4000", "striped-1", 1, 61440 + 4000, {}, 2, {{61503, 65502}, {100319, 102399}}, false},
        {"no interior gap of 3999", "striped-1", 1, 61440 + 3999, {}, 2, {{100318, 102399}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one fixture, so the boxes are emptied and the table is rebuilt each
        // time; otherwise messages and records of the case before would be counted.
        boxes_.clear();
        g_MyPartition.FreeAll();
        g_MyPartition.Init();
        ImageCopy image(ldmImagePath(std::string("ldm-2003r2-") + c.image));
        patchPartition(image.path(), c.index, c.relativeStart, c.size);
        scan(image.path());
        const auto all = records(0);
        EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const auto& r) { return r.kind == kKindPrimary; }),
                  static_cast<std::ptrdiff_t>(c.partitions));
        EXPECT_EQ(gapsOf(all), c.gaps);
        const bool invalid = std::any_of(boxes_.begin(), boxes_.end(),
                                         [](const auto& b) { return b.text == "Invalid partition size."; });
        EXPECT_EQ(invalid, c.invalidSize);
    }
}

TEST_F(EngineTest, DynamicDiskHeaderMustMatchTheFirstPartitionEntry) {
    ImageCopy image(ldmImagePath("ldm-2003r2-simple-1"));
    // The MBR's first entry now starts at sector 64, the header says 63.
    patchBigEndian(image.path(), 446 + 8, 0x40000000, 4);
    scan(image.path());
    const auto all = records(0);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].kind, kKindDynamicDisk);
}

TEST_F(EngineTest, DynamicGptDiskTakesItsHeaderFromTheMetadataPartition) {
    scan(dataPath("ldm-gpt", "gpt-dynamic.img"));
    EXPECT_EQ(g_nPartitionStyle[0], kStyleDynamicGpt);
    const auto expected = ldmToolPartitions("gpt-dynamic", "ldm-gpt");
    ASSERT_EQ(expected.size(), 1u);
    const auto got = partitions(0);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].startSector, expected[0].start);
    EXPECT_EQ(got[0].sectorCount, expected[0].sectors);
    EXPECT_EQ(got[0].kind, kKindGptBasicData);
    EXPECT_EQ(got[0].displayName, std::string(1, expected[0].letter) + ": " + expected[0].label);
    const std::uint64_t last = g_MyPartition.BaseBlock()->disks[0].sectorCount - 1;
    // Sectors 0 to 33 hold the protective MBR, the GPT header and the entry array, so the first
    // gap opens at 34. The last gap is expected to run to the disk's final sector, the backup
    // table's area included.
    EXPECT_EQ(gapsOf(records(0)), (std::vector<Gap>{{34, expected[0].start - 1}, {got[0].endSector + 1, last}}));
    for (const auto& r : records(0)) {
        if (isGap(r)) {
            EXPECT_EQ(r.kind, kKindGptUnallocated);
        }
    }
}

TEST_F(EngineTest, DynamicGptDiskWithoutMetadataPartitionIsUnsupported) {
    scan(dataPath("", "ldm-gpt-nometa.img"));
    // The style is recognised without the metadata partition; loading the partitions is what needs
    // it, and falls back to one record for the disk.
    EXPECT_EQ(g_nPartitionStyle[0], kStyleDynamicGpt);
    const auto all = records(0);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].kind, kKindDynamicDisk);
}

TEST_F(EngineTest, DynamicDiskWithNoPartitionOfItsOwnKeepsOnlyItsHead) {
    ImageCopy image(ldmImagePath("ldm-2003r2-simple-1"));
    const auto disk = platform::part::readLdmDisk(fileReader(image.path()), platform::part::kMbrPrivateHeaderOffset,
                                                  512, kFixtureSectors);
    ASSERT_TRUE(disk);
    // Its one partition record now names another disk of the group.
    for (const auto& slot : partitionSlots(image.path())) {
        if (slot.fields.diskId != disk->diskId) continue;
        const auto bytes = fileBytes(image.path(), slot.fileOffset, platform::part::kVblkSlotBytes);
        const auto head = platform::part::decodeVblkRecordHead(bytes);
        ASSERT_TRUE(head);
        // These fields have variable widths, so each is reached by stepping over the length byte
        // and value of the one before: size, then component, then disk id.
        const std::size_t size = slot.sizeOffset, component = size + 1 + bytes[size];
        const std::size_t diskId = component + 1 + bytes[component];
        // diskId is the offset of the length byte, so adding the length lands on the value's last
        // byte; with a length of 1 that is the very next byte. Changing this byte alone keeps the
        // record's layout.
        patchBigEndian(image.path(), slot.fileOffset + diskId + bytes[diskId], disk->diskId + 1, 1);
    }
    ASSERT_TRUE(platform::UseDiskImages(image.path()));
    g_nPartitionStyle[0] = kStyleDynamicMbr;
    g_DiskGeometry[0] = {0, 255, 63, 512, kFixtureSectors};
    PartitionRecord* head = g_MyPartition.BaseBlock()->disks[0].partitionList.get();
    EXPECT_EQ(g_MyPartition.LoadDynamicDisk(0, kStyleDynamicMbr, 512, kFixtureSectors, head, g_MyPartition.BaseBlock()),
              1);
    // Finding no partition of its own counts as success: the list gets neither a partition nor a
    // gap record, and no message is shown.
    EXPECT_EQ(head->next, nullptr);
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(EngineTest, DynamicLoaderRefusesBadArguments) {
    PartitionRecord* head = g_MyPartition.BaseBlock()->disks[0].partitionList.get();
    // The calls fail in turn on sector size, list head and device. Each returns 0 and shows a
    // single box, so boxes_ holds the messages in call order.
    EXPECT_EQ(g_MyPartition.LoadDynamicDisk(0, kStyleDynamicMbr, 520, 100, head, g_MyPartition.BaseBlock()), 0);
    EXPECT_EQ(g_MyPartition.LoadDynamicDisk(0, kStyleDynamicMbr, 512, 100, nullptr, g_MyPartition.BaseBlock()), 0);
    ASSERT_TRUE(platform::UseDiskImages(""));
    EXPECT_EQ(g_MyPartition.LoadDynamicDisk(0, kStyleDynamicMbr, 512, 100, head, g_MyPartition.BaseBlock()), 0);
    ASSERT_EQ(boxes_.size(), 3u);
    EXPECT_EQ(boxes_[0].text, "Byte per sector error.");
    EXPECT_EQ(boxes_[1].text, "Invalid pointer.");
    EXPECT_EQ(boxes_[2].text, "Open device failed.");
}

}  // namespace
}  // namespace diskengine::testing
