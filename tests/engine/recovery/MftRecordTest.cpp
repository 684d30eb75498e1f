/*
 * Checks ParseMftRecord on single records cut from a raw MFT file, with no disk or scan behind
 * them, and LocalTimeCache against the plain conversion. One test parses the whole file into a map
 * by record number and rebuilds paths from the parent numbers to compare them with an fls listing.
 * The other two record tests take the first named file from that map and parse altered copies of
 * its bytes, so that one changed field or setting decides the outcome.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "RecoveryTestSupport.h"
#include "engine/recovery/MftRecordParser.h"
#include "tests/format/ntfs/NtfsTestSupport.h"

namespace {

constexpr std::size_t kRecordBytes = 1024;

// Takes the bytes by value, so the parser works on a copy and the caller's records stay as they
// were read.
std::map<std::uint64_t, NtfsFileEntry> ParseRawMft(std::vector<std::uint8_t> mft) {
    std::map<std::uint64_t, NtfsFileEntry> entries;
    // Stops before an incomplete record: 2,500 bytes give records 0 and 1, and the last 452 bytes
    // are left alone.
    for (std::size_t r = 0; (r + 1) * kRecordBytes <= mft.size(); ++r) {
        MftRecordContext context;
        context.recordNumber = r;
        context.fullScan = true;
        NtfsFileEntry entry;
        // Damaged and passed-over records are both left out, so a number missing from the map can
        // mean either.
        if (ParseMftRecord(std::span(mft).subspan(r * kRecordBytes, kRecordBytes), context, entry) ==
            RecordOutcome::Kept)
            entries.emplace(r, std::move(entry));
    }
    return entries;
}

std::string PathOf(const std::map<std::uint64_t, NtfsFileEntry>& entries, std::uint64_t record) {
    std::string path;
    // The climb ends at the first parent that is not in the map: "b.txt" in "a", whose own parent
    // is absent, gives "a/b.txt". The limit of 64 ends it when parents form a loop.
    for (int depth = 0; depth < 64; ++depth) {
        const auto it = entries.find(record);
        if (it == entries.end()) break;
        path = path.empty() ? it->second.name.str() : it->second.name.str() + "/" + path;
        record = it->second.parent;
    }
    return path;
}

TEST(MftRecordTest, NamesAndFoldersOfWindowsMftMatchIndependentListing) {
    const auto entries = ParseRawMft(ntfstest::readFile(ntfstest::windowsImage("unicode.mft")));
    std::size_t compared = 0;
    for (const auto& fls : ntfstest::readFls(ntfstest::windowsImage("unicode.fls"))) {
        if (fls.record <= 26 || fls.deleted || fls.path.starts_with("$")) continue;
        const auto it = entries.find(fls.record);
        ASSERT_NE(it, entries.end()) << fls.path;
        EXPECT_EQ(PathOf(entries, fls.record), recoverytest::utf8ToAnsi(fls.path));
        EXPECT_EQ(it->second.attribute, fls.directory ? kAttrFolder : kAttrFile) << fls.path;
        ++compared;
    }
    // Without this count, a listing that could not be read would compare nothing and still pass.
    EXPECT_EQ(compared, 5u);  // the five non-system files and folders of the listing
}

std::vector<std::uint8_t> FirstNamedRecord(const std::vector<std::uint8_t>& mft, std::uint64_t& number) {
    const auto entries = ParseRawMft(mft);
    for (const auto& [record, entry] : entries) {
        if (entry.attribute != kAttrFile || entry.name.empty()) continue;
        number = record;
        // Cut from the caller's bytes, not from the copy that was parsed, so the record can be
        // parsed again. When no record fits, `number` is left unset and the result is empty.
        return {mft.begin() + record * kRecordBytes, mft.begin() + (record + 1) * kRecordBytes};
    }
    return {};
}

TEST(MftRecordTest, DamagedRecordIsSkippedWithoutReadingOutsideIt) {
    const auto mft = ntfstest::readFile(ntfstest::windowsImage("unicode.mft"));
    std::uint64_t number = 0;
    const auto good = FirstNamedRecord(mft, number);
    ASSERT_FALSE(good.empty());
    // Offset 20 of a record's header holds where its first attribute begins; the attribute's own
    // length lies 4 bytes into it.
    const std::size_t firstAttribute = *platform::le16(good, 20);
    // Each case breaks one field. 1022 is the last two bytes of the second 512-byte sector, which
    // must match the update sequence number; 4096 bytes in use do not fit a record of 1024; and an
    // update sequence at 600 lies beyond the first 512 bytes.
    const struct {
        const char* what;
        std::size_t offset;
        std::size_t width;
        std::uint64_t value;
    } cases[] = {
        {"torn second sector", 1022, 2, 0xBEEF},
        {"zero-length attribute", firstAttribute + 4, 4, 0},
        {"attribute past the record", firstAttribute + 4, 4, 0x10000},
        {"bytes in use past the record", 24, 4, 4096},
        {"update sequence outside the first sector", 4, 2, 600},
    };
    for (const auto& c : cases) {
        // A new copy for each case, so that damage from one does not carry over to the next.
        auto record = good;
        ASSERT_TRUE(platform::putLeN(record, c.offset, c.width, c.value));
        MftRecordContext context;
        context.recordNumber = number;
        context.fullScan = true;
        NtfsFileEntry entry;
        EXPECT_EQ(ParseMftRecord(record, context, entry), RecordOutcome::Damaged) << c.what;
    }
}

TEST(MftRecordTest, SystemRecordsAndFilesInUseInFastScanArePassedOver) {
    const auto mft = ntfstest::readFile(ntfstest::windowsImage("unicode.mft"));
    std::uint64_t number = 0;
    auto record = FirstNamedRecord(mft, number);
    ASSERT_FALSE(record.empty());
    // The flags at offset 22 have bit 1 for in use and bit 2 for a folder, so exactly 1 is a file
    // in use.
    ASSERT_EQ(record[22], 1);  // a file in use
    NtfsFileEntry entry;
    // The copy keeps `record` unchanged between calls, while `entry` is shared: the checks at the
    // end read what the last parse left in it.
    auto parse = [&](std::vector<std::uint8_t> copy, const MftRecordContext& context) {
        return ParseMftRecord(copy, context, entry);
    };
    const MftRecordContext fast{number, false, 0, 4096, 0, nullptr};
    EXPECT_EQ(parse(record, fast), RecordOutcome::PassedOver);
    // The same bytes under number 26 and in a Full Scan, so the number alone makes the difference.
    const MftRecordContext system{26, true, 0, 4096, 0, nullptr};
    EXPECT_EQ(parse(record, system), RecordOutcome::PassedOver);
    record[22] = 0;  // the same record, deleted
    EXPECT_EQ(parse(record, fast), RecordOutcome::Kept);
    EXPECT_EQ(entry.deleted, 1);
    EXPECT_EQ(entry.recordNumber, number);
}

// The scan's remembered local times give exactly what turning each time
// afresh gives: within one second, across seconds that share a slot, in any
// order, and at the ends of the range a FILETIME holds.
TEST(LocalTimeCacheTest, GivesWhatTheSystemConversionGives) {
    constexpr std::uint64_t kSecond = 10'000'000;
    // A whole number of seconds in 100 ns ticks, so adding kSecond - 1 stays within the same
    // second.
    constexpr std::uint64_t kBase = 132'000'000'000'000'000ULL;  // in 2019
    const std::uint64_t times[] = {
        kBase,
        kBase + kSecond - 1,           // the same second, its last tick
        kBase + 8 * kSecond,           // another second in the same slot
        kBase,                         // back again after the slot was taken
        kBase + 86'400 * kSecond + 3,  // a day later
        0,
        0x7FFF'FFFF'FFFF'FFFFULL,
        0x8000'0000'0000'0000ULL,  // past what the system turns
        ~std::uint64_t{0},
    };
    // One cache serves all the times, so later ones meet slots that earlier ones have filled.
    LocalTimeCache cache;
    for (const std::uint64_t t : times) EXPECT_EQ(cache.convert(t), LocalDateTime(t)) << t;
}

}  // namespace
