// The MBR/EBR/GPT codec on damaged and hostile tables.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "platform/part/Crc32.h"
#include "platform/part/DiskLayout.h"
#include "platform/part/Gpt.h"
#include "platform/part/Mbr.h"

namespace platform::part {
namespace {

// The GPT tests below compute checksums with this same crc32 that the decoder checks against, so a
// wrong variant would agree with itself there. The fixed published value for these nine digits is
// what pins the algorithm.
TEST(Crc32, MatchesTheStandardCheckValue) {
    const std::string text = "123456789";
    EXPECT_EQ(crc32(Bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())), 0xCBF43926u);
}

// A sparse disk of 512-byte sectors held in memory.
struct MemoryDisk {
    std::map<std::uint64_t, std::array<std::uint8_t, 512>> sectors;
    // Slot 0 describes the logical partition and slot 1 links to the next record. A second call
    // for the same lba replaces the table in place, which the loop test uses to redirect a link.
    void putEbr(std::uint64_t lba, MbrEntry logical, MbrEntry link) {
        auto& s = sectors[lba];
        encodeBootTable(s, {logical, link, MbrEntry{}, MbrEntry{}});
    }
    // The lambda holds `this`, so the disk must outlive the source. A sector absent from the map
    // returns false, which stands for a read error.
    SectorSource source() const {
        return [this](std::uint64_t lba, MutableBytes out) {
            const auto it = sectors.find(lba);
            if (it == sectors.end()) return false;
            std::copy(it->second.begin(), it->second.end(), out.begin());
            return true;
        };
    }
};

MbrEntry entry(std::uint8_t type, std::uint32_t start, std::uint32_t sectors) {
    MbrEntry e;
    e.type = type;
    e.start = start;
    e.sectors = sectors;
    return e;
}

// Links count from the start of the extended partition: 200 in the record at 100 leads to sector
// 300. There 0x7FFF leads to 32867, outside the 1000 sectors given, while 200 leads back to 300
// itself. Either way the two partitions already found are kept.
TEST(ExtendedChain, StopsAtALoop) {
    MemoryDisk disk;
    disk.putEbr(100, entry(0x07, 63, 10), entry(0x05, 200, 100));
    disk.putEbr(300, entry(0x07, 63, 10), entry(0x05, 0x7FFF, 100));  // points past the extended partition
    EXPECT_EQ(walkExtendedChain(disk.source(), 100, 1000, 10000).size(), 2u);
    disk.putEbr(300, entry(0x07, 63, 10), entry(0x05, 200, 100));  // points at itself
    EXPECT_EQ(walkExtendedChain(disk.source(), 100, 1000, 10000).size(), 2u);
}

TEST(ExtendedChain, StopsAtAnUnreadableOrUnmarkedRecord) {
    MemoryDisk disk;
    disk.putEbr(100, entry(0x07, 63, 10), entry(0x05, 200, 100));
    EXPECT_EQ(walkExtendedChain(disk.source(), 100, 1000, 10000).size(), 1u);
    // Indexing creates sector 300, so the read now succeeds but finds no boot mark. Before this
    // line the same walk ended because the read failed.
    disk.sectors[300].fill(0);
    EXPECT_EQ(walkExtendedChain(disk.source(), 100, 1000, 10000).size(), 1u);
}

TEST(BootRecord, RoundTripsEntriesAndKeepsBootCode) {
    std::array<std::uint8_t, 512> sector{};
    sector[0] = 0xEB;
    // Boot code and signature are placed before encoding, because the test is that encodeBootTable
    // leaves both as they were.
    putLe32(sector, kMbrSignatureOffset, 0xA1B2C3D4);
    const std::array<MbrEntry, 4> table = {entry(0x07, 2048, 4096), entry(0x0F, 8192, 1 << 20), MbrEntry{}, MbrEntry{}};
    ASSERT_TRUE(encodeBootTable(sector, table));
    const auto record = decodeBootRecord(sector);
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->bootMark);
    EXPECT_EQ(record->diskSignature, 0xA1B2C3D4u);
    EXPECT_EQ(record->entries, table);
    EXPECT_EQ(sector[0], 0xEB);
    // One byte short of a sector is refused outright.
    EXPECT_FALSE(decodeBootRecord(Bytes(sector).first(511)));
}

TEST(GptHeader, RejectsAChangedByteAndImpossibleSizes) {
    std::vector<std::uint8_t> sector(512);
    GptHeader header;
    header.currentLba = 1;
    header.backupLba = 2047;
    // 128 entries of 128 bytes fill 32 sectors, so the array at 2 ends at 33 and the first usable
    // sector is 34. The backup side mirrors this: array at 2015 to 2046, header at 2047, last
    // usable sector 2014.
    header.firstUsableLba = 34;
    header.lastUsableLba = 2014;
    header.entriesLba = 2;
    header.entryCount = 128;
    ASSERT_TRUE(encodeGptHeader(sector, header));
    ASSERT_TRUE(decodeGptHeader(sector));
    auto changed = sector;
    changed[40] ^= 1;
    EXPECT_FALSE(decodeGptHeader(changed));
    auto tooLarge = sector;
    // Offset 12 is the header's own size; 4096 would take the checksum far past the 512-byte
    // sector.
    putLe32(tooLarge, 12, 4096);
    EXPECT_FALSE(decodeGptHeader(tooLarge));
    auto oddEntries = sector;
    putLe32(oddEntries, 84, 100);
    // The header checksum is defined over the header with its own field zero, so offset 16 is
    // cleared before the sum is taken. With a valid sum, the entry size of 100 is left as the
    // reason to refuse.
    putLe32(oddEntries, 16, 0);
    putLe32(oddEntries, 16, crc32(Bytes(oddEntries).first(kGptHeaderBytes)));
    EXPECT_FALSE(decodeGptHeader(oddEntries));
}

TEST(GptEntries, EntriesBeyondTheArrayAreLeftOut) {
    std::vector<std::uint8_t> array(3 * kGptEntryBytes);
    EXPECT_EQ(decodeGptEntries(array, 128, kGptEntryBytes).size(), 3u);
    // Entry 0 fits at offset 0 and entry 1 would start at 2 GiB, so one is returned. Count times
    // size does not fit in 32 bits and must not be trusted as a length.
    EXPECT_EQ(decodeGptEntries(array, 0xFFFFFFFFu, 0x80000000u).size(), 1u);
}

// A GPT disk of 64 sectors whose one entry spans the sectors [first, last].
SectorDisk gptDiskWithEntry(std::uint64_t first, std::uint64_t last,
                            std::map<std::uint64_t, std::vector<std::uint8_t>>& s) {
    // Starting from an empty map drops any backup or damage left by an earlier case.
    s.clear();
    s[0].assign(512, 0);
    encodeBootTable(s[0], {entry(kPartitionGptProtective, 1, 63), MbrEntry{}, MbrEntry{}, MbrEntry{}});
    std::vector<std::uint8_t> array(512, 0);
    GptEntry e;
    e.type.Data1 = 0xEBD0A0A2;
    e.firstLba = first;
    e.lastLba = last;
    encodeGptEntry(array, 0, e);
    s[2] = array;
    GptHeader h;
    h.currentLba = 1;
    h.backupLba = 63;
    h.firstUsableLba = 3;
    // The limit is set this high so that the entry ranges under test stay within it, and so that
    // the usable length saturates too.
    h.lastUsableLba = UINT64_MAX;
    h.entriesLba = 2;
    h.entryCount = 4;
    // Taken after the entry is encoded, since the sum covers the whole array sector: four entries
    // of 128 bytes.
    h.entriesCrc = crc32(array);
    s[1].assign(512, 0);
    encodeGptHeader(s[1], h);
    SectorDisk disk;
    disk.sectorCount = 64;
    // The map is captured by reference: it must outlive the disk, and later changes to it show up
    // in later reads.
    disk.read = [&s](std::uint64_t lba, MutableBytes out) {
        const auto it = s.find(lba);
        if (it == s.end()) return false;
        std::copy(it->second.begin(), it->second.end(), out.begin());
        return true;
    };
    return disk;
}

TEST(GptLayout, HugeSectorNumbersSaturateInsteadOfWrapping) {
    constexpr std::uint64_t kMax = INT64_MAX;
    // Offset is first * 512 and length is (last - first + 1) * 512, each capped at INT64_MAX: 3 to
    // 10 gives 1536 and 4096. For 0 to UINT64_MAX the sector count itself would wrap to 0, yet the
    // cap is expected. A last sector before the first gives length 0.
    const struct {
        std::uint64_t first, last, offset, length;
    } cases[] = {
        {3, 10, 3 * 512, 8 * 512},      {1ULL << 62, (1ULL << 62) + 7, kMax, 8 * 512},
        {3, UINT64_MAX, 3 * 512, kMax}, {0, UINT64_MAX, 0, kMax},
        {20, 10, 20 * 512, 0},
    };
    std::map<std::uint64_t, std::vector<std::uint8_t>> sectors;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        const auto layout = decodeDiskLayout(gptDiskWithEntry(c.first, c.last, sectors));
        ASSERT_EQ(layout.entries.size(), 1u);
        EXPECT_EQ(layout.entries[0].StartingOffset, c.offset);
        EXPECT_EQ(layout.entries[0].PartitionLength, c.length);
        EXPECT_EQ(layout.Gpt.UsableLength, kMax);
    }
}

// The disk above with its backup copy at the last sectors: the array at 62,
// the header at 63.
void addBackup(std::map<std::uint64_t, std::vector<std::uint8_t>>& s) {
    // Needs a whole primary header in s[1], as the result is used unchecked. The array checksum
    // carries over because sector 62 gets the same bytes as sector 2.
    GptHeader h = *decodeGptHeader(s[1]);
    h.currentLba = 63;
    h.backupLba = 1;
    h.entriesLba = 62;
    s[62] = s[2];
    s[63].assign(512, 0);
    encodeGptHeader(s[63], h);
}

TEST(GptCopies, MatchOnlyWhenBothAreWholeAndHoldTheSameTable) {
    std::map<std::uint64_t, std::vector<std::uint8_t>> sectors;
    const SectorDisk disk = gptDiskWithEntry(3, 10, sectors);
    EXPECT_FALSE(gptCopiesMatch(disk)) << "no backup";
    addBackup(sectors);
    EXPECT_TRUE(gptCopiesMatch(disk));
    // The first three cases break a checksum or a signature in one copy. The last renews both
    // checksums of the backup, so each copy is valid alone and just the comparison of the tables
    // (last sector 11 against 10) can fail.
    const struct {
        const char* what;
        std::function<void(std::map<std::uint64_t, std::vector<std::uint8_t>>&)> damage;
    } cases[] = {
        {"primary header zeroed", [](auto& s) { s[1].assign(512, 0); }},
        {"primary array zeroed", [](auto& s) { s[2].assign(512, 0); }},
        {"backup array changed", [](auto& s) { s[62][32] ^= 1; }},
        {"backup whole but another table",
         [](auto& s) {
             GptEntry e;
             e.type.Data1 = 0xEBD0A0A2;
             e.firstLba = 3;
             e.lastLba = 11;
             encodeGptEntry(s[62], 0, e);
             GptHeader h = *decodeGptHeader(s[63]);
             h.entriesCrc = crc32(s[62]);
             encodeGptHeader(s[63], h);
         }},
    };
    for (const auto& c : cases) {
        // The returned disk is dropped on purpose: `disk` reads the same map and sees the rebuilt
        // sectors.
        gptDiskWithEntry(3, 10, sectors);
        addBackup(sectors);
        c.damage(sectors);
        EXPECT_FALSE(gptCopiesMatch(disk)) << c.what;
    }
}

}  // namespace
}  // namespace platform::part
