// The LDM decoders against the Windows-made dynamic disks (as ldmtool reads
// them) and against hand-built records.
#include <gtest/gtest.h>

#include "DiskEngineTestSupport.h"
#include "LdmTestSupport.h"

namespace diskengine::testing {
namespace {

using namespace platform::part;

TEST(LdmRecords, EveryFixtureDiskListsThePartitionsLdmtoolReads) {
    const auto names = ldmImageNames();
    // Pinning the count keeps the loop from passing on an empty or incomplete image folder.
    ASSERT_EQ(names.size(), 10u);
    for (const auto& name : names) {
        const auto path = ldmImagePath(name);
        const auto read = fileReader(path);
        // The decoders ask for sectors by number while the file reader takes byte offsets, hence
        // lba * 512. The lambda refers to `read`, which therefore has to outlive `sectors`.
        const SectorDisk sectors{
            512, 102400, [&](std::uint64_t lba, platform::MutableBytes sector) { return read(lba * 512, sector); }};
        const auto disk = readLdmDisk(sectors, decodeDiskLayout(sectors));
        ASSERT_TRUE(disk) << name;
        const auto expected = ldmToolPartitions(name);
        ASSERT_EQ(disk->partitions.size(), expected.size()) << name;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(disk->partitions[i].start, expected[i].start) << name;
            EXPECT_EQ(disk->partitions[i].sectors, expected[i].sectors) << name;
            EXPECT_EQ(disk->partitions[i].driveLetter, expected[i].letter) << name;
            EXPECT_EQ(disk->partitions[i].volumePieces, expected[i].pieces) << name;
        }
    }
}

TEST(LdmRecords, DatabaseHeadersOfAFixtureDisk) {
    const auto read = fileReader(ldmImagePath("ldm-2003r2-simple-1"));
    // One buffer serves all three reads, each overwriting the last. The header's fields are still
    // used after that, so the decoded values must not point into the buffer.
    std::vector<std::uint8_t> sector(kLdmReadBytes);
    ASSERT_TRUE(read(kMbrPrivateHeaderOffset, sector));
    const auto header = decodePrivateHeader(sector);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->logicalDiskStart, 63u);
    EXPECT_EQ(header->groupGuid, "03c0c4fc-8b6f-402b-9431-4be2e5823b1c");
    EXPECT_EQ(header->groupName, fileLines(dataPath("ldm", "group.txt")).at(0));
    // databaseStart counts sectors, so it is turned into a byte offset here. The table of contents
    // is read one sector into the database, and the config start it yields is again relative to
    // databaseStart.
    ASSERT_TRUE(read((header->databaseStart + 1) * 512, sector));
    const auto toc = decodeTocBlock(sector);
    ASSERT_TRUE(toc);
    EXPECT_EQ(toc->config.name, "config");
    EXPECT_EQ(toc->log.name, "log");
    // The configuration area opens with the database header.
    ASSERT_TRUE(read((header->databaseStart + toc->config.start) * 512, sector));
    const auto vmdb = decodeVmdb(sector);
    ASSERT_TRUE(vmdb);
    EXPECT_EQ(vmdb->vblkSize, kVblkSlotBytes);
    EXPECT_EQ(vmdb->groupName, header->groupName);
}

std::vector<std::uint8_t> concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Builds a text field as one length byte followed by the characters: "E:" becomes 02 45 3A, and an
// empty string a single 00. The length has to fit in a byte, so at most 255 characters.
std::vector<std::uint8_t> text(const std::string& s) {
    std::vector<std::uint8_t> out(s.size() + 1);
    out[0] = static_cast<std::uint8_t>(s.size());
    std::copy(s.begin(), s.end(), out.begin() + 1);
    return out;
}

// Returns '?' for a record that does not decode, which keeps it apart from 0, a valid record
// without a drive letter.
char letterOf(const std::vector<std::uint8_t>& slot) {
    const auto volume = decodeVolumeVblk(slot);
    return volume ? volume->driveLetter : '?';
}

// A letter is taken over with its case unchanged, while A, Z in either case, a digit and an empty
// hint all give 0.
TEST(LdmRecords, VolumeDriveLetterRules) {
    struct Case {
        std::string hint;
        char letter;
    } cases[] = {{"E:", 'E'}, {"e:", 'e'}, {"A:", 0}, {"Z:", 0}, {"z:", 0}, {"Y:", 'Y'}, {"1:", 0}, {"", 0}};
    for (const auto& c : cases) {
        const auto fields = concat({text("gen"), std::vector<std::uint8_t>(20, 0), text(c.hint)});
        EXPECT_EQ(letterOf(vblkSlot(kVblkVolume, 7, "Volume1", fields)), c.letter) << c.hint;
    }
    // Data whose end lies beyond the record leaves the letter unread.
    const auto fields = concat({text("gen"), text("E:")});
    // The stated length overrides the real one. From 0x18, a length of 200 ends at 224, past the
    // 128-byte slot, and 0x68 ends exactly at 128. Both expect 0 rather than '?', so the record
    // itself must still decode.
    EXPECT_EQ(letterOf(vblkSlot(kVblkVolume, 7, "V", fields, 200)), 0);
    EXPECT_EQ(letterOf(vblkSlot(kVblkVolume, 7, "V", fields, 0x68)), 0);
}

TEST(LdmRecords, FieldsThatRunPastTheSlotGiveNoRecord) {
    // The untouched slot has to decode first, or the failures below would prove nothing about the
    // one byte each case changes.
    auto slot = vblkSlot(kVblkPartition, 5, "Disk1-01", std::vector<std::uint8_t>(60, 0));
    EXPECT_TRUE(decodePartitionVblk(slot));
    // Object number 5 takes two bytes at 0x18, so the name length sits at 0x1A and the name at
    // 0x1B. After the 8-character name, 28 more bytes lead to the size's length byte at 0x3F. A
    // size of 0x60 bytes would then end at 64 + 96 = 160, past 128. Nine bytes would fit the slot
    // but not a 64-bit number.
    struct Case {
        const char* what;
        std::size_t offset;
        std::uint8_t value;
    } cases[] = {
        {"object number longer than the slot", 0x18, 0x70},
        {"object number longer than eight bytes", 0x18, 9},
        {"name beyond the slot", 0x1A, 0x7F},
        {"size beyond the slot", 0x1B + 8 + 28, 0x60},
    };
    for (const auto& c : cases) {
        auto bad = slot;
        bad[c.offset] = c.value;
        EXPECT_FALSE(decodePartitionVblk(bad)) << c.what;
    }
    auto component = vblkSlot(kVblkComponent, 9, "c", concat({text("ACTIVE"), std::vector<std::uint8_t>(40, 0)}));
    EXPECT_TRUE(decodeComponentVblk(component));
    // The one-character name occupies 0x1B, which puts the state's length byte at 0x1C. 127
    // characters from 0x1D would end at 156.
    component[0x1C] = 0x7F;  // the state text
    EXPECT_FALSE(decodeComponentVblk(component));
    auto disk = vblkSlot(kVblkDiskV3, 3, "Disk1", text("d17c2c04-6afc-46c3-84b7-cdc2f3956c5c"));
    EXPECT_TRUE(decodeDiskVblk(disk));
    // "Disk1" fills 0x1B to 0x1F, so the length follows at 0x20. 0x70 characters from 0x21 would
    // end at 145, past the slot.
    disk[0x20] = 0x70;  // the GUID text's length
    EXPECT_FALSE(decodeDiskVblk(disk));
    EXPECT_FALSE(decodeDiskVblk(vblkSlot(0x35, 3, "Group", text("x"))));
    // 0x18 bytes end just where the object number would begin.
    EXPECT_FALSE(decodePartitionVblk(std::vector<std::uint8_t>(0x18, 0)));
}

TEST(LdmRecords, PartitionFields) {
    // The start is a fixed 8-byte big-endian number after 12 other bytes: 10 00 at its end gives
    // 0x1000. The size, component and disk numbers have variable length, so 96256 is stored as 03
    // 01 78 00.
    const auto fields = concat({std::vector<std::uint8_t>(12, 0),
                                {0, 0, 0, 0, 0, 0, 0x10, 0},
                                std::vector<std::uint8_t>(8, 0),
                                varNumber(96256),
                                varNumber(0x44),
                                varNumber(3)});
    const auto p = decodePartitionVblk(vblkSlot(kVblkPartition, 0x29, "Disk1-01", fields));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->objectId, 0x29u);
    EXPECT_EQ(p->start, 0x1000u);
    EXPECT_EQ(p->size, 96256u);
    EXPECT_EQ(p->componentId, 0x44u);
    EXPECT_EQ(p->diskId, 3u);
}

// A V4 record holds the GUID as 16 raw bytes, which are printed in stored order without swapping.
// Of the 36 characters of text, the last four are not compared: an ending of ffff still matches,
// but cdc3 for cdc2 differs at character 28.
TEST(LdmRecords, DiskGuidsMatchOnTheirFirst32CharactersIgnoringCase) {
    std::vector<std::uint8_t> raw{0xd1, 0x7c, 0x2c, 0x04, 0x6a, 0xfc, 0x46, 0xc3,
                                  0x84, 0xb7, 0xcd, 0xc2, 0xf3, 0x95, 0x6c, 0x5c};
    const auto v4 = decodeDiskVblk(vblkSlot(kVblkDiskV4, 3, "Disk1", raw));
    ASSERT_TRUE(v4);
    EXPECT_EQ(v4->guidText, "d17c2c04-6afc-46c3-84b7-cdc2f3956c5c");
    EXPECT_TRUE(equalNoCase(v4->guidText, "D17C2C04-6AFC-46C3-84B7-CDC2F3956C5C", kDiskGuidCompareChars));
    EXPECT_TRUE(equalNoCase(v4->guidText, "d17c2c04-6afc-46c3-84b7-cdc2f395ffff", kDiskGuidCompareChars));
    EXPECT_FALSE(equalNoCase(v4->guidText, "d17c2c04-6afc-46c3-84b7-cdc3f3956c5c", kDiskGuidCompareChars));
    // Running out of text before the 32 characters must not count as a match when the lengths
    // differ.
    EXPECT_FALSE(equalNoCase("d17c", "d17c2c04", kDiskGuidCompareChars));
}

// Stamps the fragment header onto a copy of the slot. Just the low byte of each big-endian field
// is written, so group, index and count must stay below 256.
std::vector<std::uint8_t> fragment(std::vector<std::uint8_t> slot, std::uint32_t group, std::uint16_t index,
                                   std::uint16_t count) {
    slot[0x0B] = static_cast<std::uint8_t>(group);
    slot[0x0D] = static_cast<std::uint8_t>(index);
    slot[0x0F] = static_cast<std::uint8_t>(count);
    return slot;
}

TEST(LdmRecords, FragmentsOfOneRecordAreJoinedAndNeverReadAlone) {
    // A volume record whose letter lies in its second fragment.
    const auto fields = concat({text("gen"), std::vector<std::uint8_t>(100, 0), text("G:")});
    // The record is laid out whole and then cut. Its header and name take 34 bytes and the fields
    // 107, 141 in all, which puts "G:" at 138 to 140, beyond the first 128.
    std::vector<std::uint8_t> joined = vblkSlot(kVblkVolume, 7, "Volume1", {});
    joined.resize(0x18 + 10);
    joined.insert(joined.end(), fields.begin(), fields.end());
    joined[0x17] = static_cast<std::uint8_t>(joined.size() - 1 - 0x18);
    std::vector<std::uint8_t> first(joined.begin(), joined.begin() + 128);
    std::vector<std::uint8_t> second(128, 0);
    std::copy(first.begin(), first.begin() + 0x10, second.begin());
    // A continuation repeats the 16 header bytes and carries record data from 0x10 on, so each one
    // adds 112 bytes.
    std::copy(joined.begin() + 128, joined.end(), second.begin() + 0x10);
    // The continuation carries a partition type byte where a lone record
    // would hold its type.
    second[0x13] = kVblkPartition;
    const auto other = vblkSlot(kVblkComponent, 9, "c", {});
    std::vector<std::vector<std::uint8_t>> seen;
    VblkAssembler assembler;
    const auto sink = [&](platform::Bytes r) { seen.emplace_back(r.begin(), r.end()); };
    // The continuation arrives first and has to wait. The unrelated record passes straight
    // through, so it reaches the sink before the joined one.
    assembler.add(fragment(second, 4, 1, 2), sink);
    assembler.add(other, sink);
    assembler.add(fragment(first, 4, 0, 2), sink);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], other);
    EXPECT_EQ(seen[1].size(), 128u + 112u);
    EXPECT_EQ(letterOf(seen[1]), 'G');
    // A lone continuation, a duplicate and an impossible index give nothing.
    seen.clear();
    assembler.add(fragment(second, 5, 1, 2), sink);
    assembler.add(fragment(second, 5, 1, 2), sink);
    // Both indexes of group 5 have now arrived, yet nothing comes out: the duplicate has spoiled
    // the whole group.
    assembler.add(fragment(first, 5, 0, 2), sink);
    // Indexes count from 0, so index 2 of 2 is out of range, as is any index of a count of 0.
    assembler.add(fragment(first, 6, 2, 2), sink);
    assembler.add(fragment(second, 0, 1, 0), sink);
    EXPECT_TRUE(seen.empty());
}

}  // namespace
}  // namespace diskengine::testing
