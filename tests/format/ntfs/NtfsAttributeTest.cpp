/*
 * Checks that NTFS attributes and the values inside them are walked and decoded within their
 * bounds, and that damage ends a walk with a specific fault. Most of the attribute tests start
 * from one real MFT record, opened by a shared helper, and either read it as it is or patch a
 * single field in a copy. The attribute list tests build their entries by hand and patch them the
 * same way. Both walkers follow one protocol: call next() until it yields nothing, then ask
 * fault() whether that was the regular end or a break.
 */
#include <gtest/gtest.h>

#include "NtfsTestSupport.h"
#include "format/ntfs/NtfsAttribute.h"
#include "format/ntfs/NtfsAttributeValues.h"
#include "format/ntfs/NtfsRecord.h"

namespace {

using ntfs::Fault;

// Record 0 of a Windows MFT, fixed up: $STANDARD_INFORMATION at 0x38, $FILE_NAME
// at 0x98, non-resident $DATA at 0x100, $BITMAP at 0x148, end marker at 0x198.
std::vector<std::uint8_t> openedWindowsRecord(ntfs::RecordHeader& header) {
    auto record = ntfstest::readFile(ntfstest::windowsImage("unicode.mft"));
    // The file holds a whole MFT; cutting it to 1024 bytes leaves record 0 alone, so later offsets
    // count from the start of that record.
    record.resize(1024);
    // Opening works on the buffer in place and fills the header, so the bytes returned and the
    // header belong together. EXPECT is used because ASSERT cannot return from a function with a
    // result.
    EXPECT_EQ(ntfs::openFileRecord(record, header), Fault::None);
    return record;
}

TEST(NtfsAttribute, WalksTheAttributesOfAWindowsRecord) {
    ntfs::RecordHeader header;
    const auto record = openedWindowsRecord(header);
    ntfs::AttributeWalker walker(record, header);
    std::vector<ntfs::Attribute> seen;
    while (auto a = walker.next()) seen.push_back(*a);
    // An empty result from next() looks the same at the end marker and at damage; only the fault
    // tells them apart.
    EXPECT_EQ(walker.fault(), Fault::None);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].type, ntfs::attr::kStandardInformation);
    EXPECT_EQ(seen[1].type, ntfs::attr::kFileName);
    EXPECT_EQ(ntfs::decodeFileName(seen[1].value)->name, u"$MFT");
    // MFT record 5 is the root directory, the parent of the $MFT file itself.
    EXPECT_EQ(ntfs::decodeFileName(seen[1].value)->parentRecord(), 5u);
    EXPECT_EQ(ntfs::decodeFileName(seen[1].value)->nameSpace, ntfs::NameSpace::Win32AndDos);
    const auto& data = seen[2];
    EXPECT_EQ(data.offset, 0x100u);
    EXPECT_TRUE(data.nonResident);
    EXPECT_EQ(data.instance, 6);
    // The highest VCN is inclusive: 0x3F means 64 clusters, and 0x40000 bytes over 64 clusters
    // makes 4096 bytes each.
    EXPECT_EQ(data.highestVcn, 0x3Fu);
    EXPECT_EQ(data.allocatedSize, 0x40000u);
    EXPECT_EQ(data.dataSize, 0x40000u);
    EXPECT_EQ(data.initializedSize, 0x40000u);
    // The attribute runs from 0x100 to 0x148, 0x48 bytes; after the 0x40-byte non-resident header
    // 8 are left for the pairs.
    EXPECT_EQ(data.mappingPairs.size(), 8u);
    EXPECT_EQ(seen[3].type, ntfs::attr::kBitmap);
    EXPECT_FALSE(seen[3].isNamed());
}

TEST(NtfsAttribute, CorruptAttributesEndTheWalkWithAFault) {
    // A case gives offset, width, new value and expected fault. The limits are tight: the first
    // attribute is 0x60 bytes long (0x38 to 0x98), so a 0x49-byte value behind a 0x18-byte header
    // ends at 0x61, one too far. With 0x19A bytes in use, only two of the end marker's four bytes
    // at 0x198 remain.
    const ntfstest::PatchCase<Fault> cases[] = {
        {"zero length", 0x38 + 4, 4, 0, Fault::ZeroLength},
        {"length past the bytes in use", 0x38 + 4, 4, 0x400, Fault::PastEnd},
        {"length shorter than a resident header", 0x38 + 4, 4, 0x10, Fault::BadField},
        {"length shorter than the common header", 0x38 + 4, 4, 0x08, Fault::BadField},
        {"resident value past the attribute", 0x38 + 0x10, 4, 0x49, Fault::PastEnd},
        {"value offset past the attribute", 0x38 + 0x14, 2, 0x100, Fault::PastEnd},
        {"name past the attribute", 0x38 + 9, 1, 0x30, Fault::PastEnd},
        {"residency flag 2", 0x38 + 8, 1, 2, Fault::BadField},
        {"mapping pairs past the attribute", 0x100 + 0x20, 2, 0x49, Fault::PastEnd},
        {"mapping pairs inside the header", 0x100 + 0x20, 2, 0x18, Fault::BadField},
        {"end marker gone", 0x198, 4, 0, Fault::PastEnd},
        {"end marker cut by the bytes in use", 0x18, 4, 0x19A, Fault::PastEnd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ntfs::RecordHeader header;
        const auto record = c.applyTo(openedWindowsRecord(header));
        // The header has to be decoded again from the patched bytes, since the last case changes
        // the bytes in use at 0x18 and the header filled earlier still has the old count.
        header = *ntfs::decodeRecordHeader(record);
        ntfs::AttributeWalker walker(record, header);
        int steps = 0;
        while (walker.next()) ++steps;
        EXPECT_EQ(walker.fault(), c.fault) << ntfs::describe(walker.fault());
        EXPECT_LE(steps, 4);
        // A walk that has ended stays ended; another call must not resume behind the damage.
        EXPECT_FALSE(walker.next());
    }
}

TEST(NtfsAttribute, FindsOnlyTheAttributeWithTheGivenName) {
    ntfs::RecordHeader header;
    auto record = openedWindowsRecord(header);
    EXPECT_TRUE(ntfs::findAttribute(record, header, ntfs::attr::kData));
    // The record's $DATA has no name, so asking for a named stream finds nothing even though the
    // type matches.
    EXPECT_FALSE(ntfs::findAttribute(record, header, ntfs::attr::kData, u"$Bad"));
    Fault fault = Fault::None;
    platform::putLe32(record, 0x100 + 4, 0);  // the walk breaks before $DATA
    // The optional fault pointer separates an attribute that is absent from a walk that broke
    // before reaching it; the return value alone is empty in both cases.
    EXPECT_FALSE(ntfs::findAttribute(record, header, ntfs::attr::kData, {}, &fault));
    EXPECT_EQ(fault, Fault::ZeroLength);
}

TEST(NtfsAttributeValues, ShortOrInconsistentValuesAreRefused) {
    // The fixed part of a $FILE_NAME value is 0x42 bytes, with the name length in UTF-16 units at
    // 0x40 and the name space at 0x41. Four units fill the other 8 bytes exactly; five would end
    // at 0x4C in a value of 0x4A.
    std::vector<std::uint8_t> fileName(0x42 + 8, 0);
    fileName[0x40] = 4;  // "ab.c"
    fileName[0x41] = 1;
    const char16_t name[] = u"ab.c";
    for (int i = 0; i < 4; ++i) platform::putLe16(fileName, 0x42 + 2 * i, name[i]);
    EXPECT_EQ(ntfs::decodeFileName(fileName)->name, u"ab.c");
    fileName[0x40] = 5;  // the name would leave the value
    EXPECT_FALSE(ntfs::decodeFileName(fileName));
    fileName[0x40] = 4;
    fileName[0x41] = 4;  // no such name space
    EXPECT_FALSE(ntfs::decodeFileName(fileName));
    EXPECT_FALSE(ntfs::decodeFileName(std::span(fileName).first(0x41)));

    // 0x23 bytes cut into the four-byte file attributes at 0x20.
    EXPECT_FALSE(ntfs::decodeStandardInformation(std::vector<std::uint8_t>(0x23)));
    // An empty volume name is a valid answer, unlike three bytes, which end in half a UTF-16 unit.
    EXPECT_EQ(ntfs::decodeVolumeName({}), u"");
    EXPECT_FALSE(ntfs::decodeVolumeName(std::vector<std::uint8_t>(3)));
    EXPECT_FALSE(ntfs::decodeVolumeInformation(std::vector<std::uint8_t>(11)));
}

// Builds one $ATTRIBUTE_LIST entry, with the name placed directly behind the 0x1A-byte header. The
// length is taken as given, so it must cover 0x1A plus two bytes per name unit: "$Z" needs 0x1E
// and gets 0x28.
std::vector<std::uint8_t> listEntry(std::uint32_t type, std::uint16_t length, std::uint64_t vcn, std::uint64_t ref,
                                    std::u16string_view name = {}) {
    std::vector<std::uint8_t> e(length, 0);
    platform::putLe32(e, 0, type);
    platform::putLe16(e, 4, length);
    e[6] = static_cast<std::uint8_t>(name.size());
    e[7] = 0x1A;
    platform::putLe64(e, 8, vcn);
    platform::putLe64(e, 0x10, ref);
    for (std::size_t i = 0; i < name.size(); ++i) platform::putLe16(e, 0x1A + 2 * i, name[i]);
    return e;
}

TEST(NtfsAttributeValues, AttributeListEntriesAreWalkedWithinTheValue) {
    std::vector<std::uint8_t> list = listEntry(0x10, 0x20, 0, 0x0001'0000'0000'0040ULL);
    const auto data = listEntry(0x80, 0x28, 1000, 0x0002'0000'0000'0051ULL, u"$Z");
    list.insert(list.end(), data.begin(), data.end());

    ntfs::AttributeListWalker walker(list);
    const auto first = walker.next();
    const auto second = walker.next();
    // An attribute list has no end marker; using up its bytes exactly is the regular end, so no
    // fault follows.
    EXPECT_FALSE(walker.next());
    EXPECT_EQ(walker.fault(), Fault::None);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->type, 0x10u);
    // A file reference keeps the record number in its low 48 bits and a sequence number above, so
    // the 0x0002 at the top must be gone.
    EXPECT_EQ(ntfs::recordNumberOf(second->reference), 0x51u);
    EXPECT_EQ(second->lowestVcn, 1000u);
    EXPECT_EQ(ntfs::utf16FromBytes(second->name), u"$Z");

    // Offsets from 0x20 hit the second entry, so the first is still returned before the fault. The
    // list is 0x48 bytes long: a length of 0x30 would end at 0x50, and eight name units would end
    // at 0x2A in an entry of 0x28.
    const ntfstest::PatchCase<Fault> cases[] = {
        {"zero length", 0x20 + 4, 2, 0, Fault::ZeroLength},
        {"length past the value", 0x20 + 4, 2, 0x30, Fault::PastEnd},
        {"length shorter than the header", 0x20 + 4, 2, 0x10, Fault::BadField},
        {"name past the entry", 0x20 + 6, 1, 8, Fault::PastEnd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto bad = c.applyTo(list);
        ntfs::AttributeListWalker w(bad);
        int entries = 0;
        while (w.next()) ++entries;
        EXPECT_EQ(entries, 1);
        EXPECT_EQ(w.fault(), c.fault);
    }
    // Only 0x10 bytes of the second entry are left, fewer than its header needs.
    ntfs::AttributeListWalker cut(platform::Bytes(list).first(0x20 + 0x10));
    while (cut.next()) {}
    EXPECT_EQ(cut.fault(), Fault::PastEnd);
}

}  // namespace
