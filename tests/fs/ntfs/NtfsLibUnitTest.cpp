// The library's pieces on crafted bytes: names, runlists, fixups, LZNT1 and
// the size advice.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <span>

#include "fs/ntfs/NtfsLib.h"
#include "fs/ntfs/NtfsNameConversion.h"
#include "fs/ntfs/NtfsResizeConstraints.h"

namespace {

using namespace ntfs;

TEST(NtfsLibNames, DefaultUpcaseTableMapsTheDocumentedCharacters) {
    std::vector<std::uint16_t> table(kDefaultUpcaseEntries);
    ntfs_upcase_table_build(table);
    // Beyond plain letters: U+00FF has its capital outside Latin-1, final sigma U+03C2 shares that
    // of the ordinary one, and U+007B, the first character after 'z', stays.
    const std::array<std::pair<std::uint16_t, std::uint16_t>, 6> cases{
        {{0x61, 0x41}, {0xFF, 0x178}, {0x101, 0x100}, {0x100, 0x100}, {0x3C2, 0x3A3}, {0x7B, 0x7B}}};
    for (const auto& [c, upper] : cases) EXPECT_EQ(table[c], upper) << std::hex << c;
}

TEST(NtfsLibNames, CollationAndEquality) {
    std::vector<std::uint16_t> table(kDefaultUpcaseEntries);
    ntfs_upcase_table_build(table);
    EXPECT_EQ(ntfs_collate_names_nocheck(u"ab", u"abc", false, table), -1);
    EXPECT_EQ(ntfs_collate_names_nocheck(u"abc", u"ab", false, table), 1);
    EXPECT_EQ(ntfs_collate_names_nocheck(u"ABC", u"abc", true, table), 0);
    EXPECT_EQ(ntfs_collate_names_nocheck(u"ABC", u"abc", false, table), -1);
    EXPECT_TRUE(ntfs_names_are_equal(u"$I30", u"$i30", true, table));
    EXPECT_FALSE(ntfs_names_are_equal(u"$I30", u"$i30", false, table));
    // The view is given its length, 3, so the closing 0 counts as a unit and the names differ in
    // length.
    EXPECT_FALSE(ntfs_names_are_equal(std::u16string_view(u"ab\0", 3), u"ab", true, table));
    EXPECT_EQ(ntfs_ucsnlen(u"hello", 3), 3u);
    EXPECT_EQ(ntfs_ucsnlen(u"", 3), 0u);
}

TEST(NtfsLibNames, MultibyteNamesConvertStrictlyAndWithinTheBuffer) {
    struct Case {
        std::string_view in;
        std::u16string_view out;  // empty with code != 0: refused
        int code;
    };
    const Case cases[] = {
        {"$Bad", u"$Bad", 0},
        {"caf\xC3\xA9", u"caf\u00E9", 0},
        {"\xE2\x82\xAC", u"\u20AC", 0},
        {"\xF0\x9F\x98\x80", u"\U0001F600", 0},     // a surrogate pair
        {std::string_view("ab\0cd", 5), u"ab", 0},  // text ends at its first 0
        {"\xC3", u"", kErrInvalid},                 // truncated sequence
        {"\xC0\xAF", u"", kErrInvalid},             // overlong '/'
        {"\xED\xA0\x80", u"", kErrInvalid},         // an encoded surrogate
        {"\xF4\x90\x80\x80", u"", kErrInvalid},     // beyond U+10FFFF
        {"a\x80", u"", kErrInvalid},                // stray continuation byte
    };
    for (const Case& c : cases) {
        std::array<char16_t, 8> buffer{};
        g_ntfs_errno = 0;
        const int n = ntfs_mbs_to_ucs(c.in, buffer);
        if (c.code != 0) {
            EXPECT_EQ(n, -1) << c.in;
            EXPECT_EQ(g_ntfs_errno, c.code) << c.in;
            continue;
        }
        ASSERT_EQ(n, static_cast<int>(c.out.size())) << c.in;
        // The count is in UTF-16 units, not bytes or characters: U+1F600 takes four bytes in and
        // two units out, 0xD83D and 0xDE00, so n is 2.
        EXPECT_EQ(std::u16string_view(buffer.data(), static_cast<std::size_t>(n)), c.out);
        EXPECT_EQ(buffer[static_cast<std::size_t>(n)], u'\0');
    }
}

TEST(NtfsLibNames, ConversionNeverWritesPastTheCallersBuffer) {
    // Four units and the closing 0 need five places; the guard must survive.
    std::array<char16_t, 6> buffer{};
    // All six places get the filler, but the calls below are handed only the first five.
    buffer.fill(u'#');
    EXPECT_EQ(ntfs_mbs_to_ucs("abcd", std::span(buffer).first(5)), 4);
    EXPECT_EQ(buffer[5], u'#');
    EXPECT_EQ(ntfs_mbs_to_ucs("abcde", std::span(buffer).first(5)), -1);
    EXPECT_EQ(g_ntfs_errno, kErrOverflow);
    EXPECT_EQ(buffer[5], u'#');
    // A surrogate pair never goes in half.
    EXPECT_EQ(ntfs_mbs_to_ucs("abc\xF0\x9F\x98\x80", std::span(buffer).first(5)), -1);
    // "abc" and the two units of the pair would fill all five places and leave none for the
    // closing 0, so the name is refused.
    EXPECT_EQ(buffer[5], u'#');
    EXPECT_EQ(ntfs_mbs_to_ucs("a", std::span<char16_t>()), -1);
    EXPECT_EQ(g_ntfs_errno, kErrOverflow);
}

TEST(NtfsLibNames, NameConversionLimitsAndErrnoTwin) {
    EXPECT_EQ(ntfs_name_to_ucs(""), std::u16string());
    EXPECT_EQ(ntfs_name_to_ucs(std::string(255, 'x'))->size(), 255u);
    g_ntfs_errno = 0;
    EXPECT_FALSE(ntfs_name_to_ucs(std::string(256, 'x')));
    EXPECT_EQ(g_ntfs_errno, kErrOverflow);
    // 200 two-byte characters are 400 bytes but only 200 units.
    std::string wide;
    for (int i = 0; i < 200; ++i) wide += "\xC3\xA9";
    EXPECT_EQ(ntfs_name_to_ucs(wide)->size(), 200u);

    std::u16string out = u"kept";
    // This variant reports through errno instead of g_ntfs_errno. Both are cleared first, so the
    // checks can tell which one the failed call set.
    g_ntfs_errno = 0;
    errno = 0;
    EXPECT_EQ(ntfs_mbs_to_ucs_alloc("\xFF", out), -1);
    EXPECT_EQ(errno, kErrInvalid);
    EXPECT_EQ(g_ntfs_errno, 0);
    EXPECT_EQ(out, u"kept");
    EXPECT_EQ(ntfs_mbs_to_ucs_alloc("$MFT", out), 4);
    EXPECT_EQ(out, u"$MFT");
}

TEST(NtfsLibRecord, FixupRepairsStridesAndRefusesBadGeometry) {
    std::vector<std::uint8_t> rec(1024, 0xAB);
    // Read as bytes this is "FILE". Offset 4 holds where the update sequence array starts and
    // offset 6 its length in words: 3, one for the number and one for each 512-byte stride.
    platform::putLe32(rec, 0, 0x454C4946);
    platform::putLe16(rec, 4, 0x30);
    platform::putLe16(rec, 6, 3);
    platform::putLe16(rec, 0x30, 7);       // update sequence number
    platform::putLe16(rec, 0x32, 0x1111);  // saved words
    platform::putLe16(rec, 0x34, 0x2222);
    // On disk the last word of each stride is replaced by the sequence number, here 7, and the
    // real words wait in the array.
    platform::putLe16(rec, 510, 7);
    platform::putLe16(rec, 1022, 7);
    auto good = rec;
    ASSERT_EQ(ntfs_mst_post_read_fixup(good), 0);
    EXPECT_EQ(platform::le16(good, 510), 0x1111);
    EXPECT_EQ(platform::le16(good, 1022), 0x2222);

    auto torn = rec;
    // The second stride ends in 8 while the array says 7, as after a write that stopped halfway.
    // Beside the error, the record in memory gets a new signature.
    platform::putLe16(torn, 1022, 8);
    EXPECT_EQ(ntfs_mst_post_read_fixup(torn), -1);
    EXPECT_EQ(g_ntfs_errno, kErrIo);
    EXPECT_EQ(platform::le32(torn, 0), 0x44414142u);  // "BAAD"

    auto shortArray = rec;
    platform::putLe16(shortArray, 6, 2);
    EXPECT_EQ(ntfs_mst_post_read_fixup(shortArray), -1);
    EXPECT_EQ(g_ntfs_errno, kErrInvalid);
}

TEST(NtfsLibRecord, NtfsTimesBecomeUnixSeconds) {
    // NTFS counts 100 ns steps from 1601, so 10,000,000 of them make a second. The first constant
    // is the start of 1970, the last the start of 2000.
    EXPECT_EQ(ntfs2utc(116444736000000000LL), 0u);
    EXPECT_EQ(ntfs2utc(116444736000000000LL + 10000000), 1u);
    EXPECT_EQ(ntfs2utc(125911584000000000LL), 946684800u);
}

// A non-resident $DATA record holding `pairs`.
std::vector<std::uint8_t> nonResident(std::vector<std::uint8_t> pairs, std::int64_t lowest, std::int64_t highest,
                                      std::int64_t allocated) {
    // The 0x40-byte header, the pairs rounded up to 8 bytes, and 8 bytes for the end marker. Five
    // bytes of pairs give 64 + 8 + 8 = 80, of which 72 are the attribute's length.
    std::vector<std::uint8_t> a(0x40 + ((pairs.size() + 7) & ~std::size_t{7}) + 8, 0);
    platform::putLe32(a, 0, attr::kData);
    platform::putLe32(a, 4, static_cast<std::uint32_t>(a.size() - 8));
    a[8] = 1;
    platform::putLe64(a, 0x10, static_cast<std::uint64_t>(lowest));
    platform::putLe64(a, 0x18, static_cast<std::uint64_t>(highest));
    platform::putLe16(a, 0x20, 0x40);
    platform::putLe64(a, 0x28, static_cast<std::uint64_t>(allocated));
    std::copy(pairs.begin(), pairs.end(), a.begin() + 0x40);
    platform::putLe32(a, a.size() - 8, attr::kEnd);
    return a;
}

std::optional<runlist> decodeCase(const std::vector<std::uint8_t>& record) {
    ntfs_volume vol;
    vol.cluster_size = 4096;
    vol.cluster_size_bits = 12;
    std::optional<Attribute> a;
    // A fault in the header fails the test here, so an empty result without that failure means
    // that the pairs were refused.
    EXPECT_EQ(decodeAttribute(record, 0, a), Fault::None);
    return a ? ntfs_runpairs_to_runlist(&vol, *a, nullptr) : std::nullopt;
}

TEST(NtfsLibRunlist, MappingPairsDecodeAsDocumented) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> pairs;
        std::int64_t highest, allocatedClusters;
        runlist expected;
    };
    // The low half of a pair's first byte is the number of length bytes, the high half the number
    // of LCN bytes, and the LCN is a signed difference from the run before. 0x21 0x18 0x34 0x56 is
    // thus 0x18 clusters at 0x5634, 0xFF is -1 and leads from 0x10 to 0x0F, and 0x01 has no LCN
    // bytes and makes a hole. In the last case 10 clusters are allocated but the pairs end after
    // 4, so 6 stay unmapped.
    const Case cases[] = {
        {"one run", {0x21, 0x18, 0x34, 0x56, 0}, 0x17, 0x18, {{0, 0x5634, 0x18}, {0x18, LCN_ENOENT, 0}}},
        {"delta added",
         {0x11, 0x30, 0x60, 0x21, 0x10, 0x00, 0x01, 0},
         0x3F,
         0x40,
         {{0, 0x60, 0x30}, {0x30, 0x160, 0x10}, {0x40, LCN_ENOENT, 0}}},
        {"negative delta",
         {0x11, 0x04, 0x10, 0x11, 0x04, 0xFF, 0},
         7,
         8,
         {{0, 0x10, 4}, {4, 0x0F, 4}, {8, LCN_ENOENT, 0}}},
        {"hole", {0x01, 0x08, 0}, 7, 8, {{0, LCN_HOLE, 8}, {8, LCN_ENOENT, 0}}},
        {"more extents follow",
         {0x11, 0x04, 0x10, 0},
         3,
         10,
         {{0, 0x10, 4}, {4, LCN_RL_NOT_MAPPED, 6}, {10, LCN_ENOENT, 0}}},
    };
    for (const Case& c : cases) {
        const auto rl = decodeCase(nonResident(c.pairs, 0, c.highest, c.allocatedClusters * 4096));
        ASSERT_TRUE(rl) << c.what;
        EXPECT_EQ(*rl, c.expected) << c.what;
    }
}

TEST(NtfsLibRunlist, CorruptPairsAreRefused) {
    // In order: 0x48 announces 12 bytes where the attribute has 7 left; a run of 0x30 clusters
    // reaches VCN 0x2F, past 0x10; highest VCN 0x3F lies outside an allocation of 4 clusters; and
    // the second difference, 0xF0 or -16, takes LCN 1 to -15.
    EXPECT_FALSE(decodeCase(nonResident({0x48, 0x01}, 0, 0x17, 0x18 * 4096)));           // past the record
    EXPECT_FALSE(decodeCase(nonResident({0x11, 0x30, 0x60, 0}, 0, 0x10, 0x40 * 4096)));  // past highest VCN
    EXPECT_FALSE(decodeCase(nonResident({0x11, 0x04, 0x10, 0}, 0, 0x3F, 0x04 * 4096)));  // highest past the size
    EXPECT_FALSE(decodeCase(nonResident({0x11, 0x04, 0x01, 0x11, 0x04, 0xF0, 0}, 0, 7, 8 * 4096)));  // LCN below 0
}

TEST(NtfsLibRunlist, TranslationAndMerge) {
    const runlist rl{{0, 50, 10}, {10, LCN_HOLE, 5}, {15, LCN_ENOENT, 0}};
    EXPECT_EQ(ntfs_rl_vcn_to_lcn(rl, -5), LCN_EINVAL);
    EXPECT_EQ(ntfs_rl_vcn_to_lcn(rl, 3), 53);
    EXPECT_EQ(ntfs_rl_vcn_to_lcn(rl, 12), LCN_HOLE);
    EXPECT_EQ(ntfs_rl_vcn_to_lcn(rl, 20), LCN_ENOENT);

    const runlist base{{0, 50, 100}, {100, LCN_RL_NOT_MAPPED, 60}, {160, LCN_ENOENT, 0}};
    const runlist extent{{0, LCN_RL_NOT_MAPPED, 100}, {100, 500, 60}, {160, LCN_RL_NOT_MAPPED, 0}};
    const auto merged = ntfs_runlists_merge(base, extent);
    ASSERT_TRUE(merged);
    EXPECT_EQ(*merged, (runlist{{0, 50, 100}, {100, 500, 60}, {160, LCN_ENOENT, 0}}));

    // The run at VCN 90 overlaps the base's mapped VCNs 0 to 99, so two LCNs would claim VCNs 90
    // to 99.
    const runlist clash{{0, LCN_RL_NOT_MAPPED, 90}, {90, 700, 20}, {110, LCN_RL_NOT_MAPPED, 0}};
    EXPECT_FALSE(ntfs_runlists_merge(base, clash));
    EXPECT_EQ(g_ntfs_errno, kErrRange);
}

TEST(NtfsLibCompress, PlainAndCompressedChunks) {
    // Little-endian header 0x3FFF: bit 15 clear means stored bytes, and the low 12 bits hold the
    // length less one, so 4096 bytes follow.
    std::vector<std::uint8_t> plainChunk{0xFF, 0x3F};
    for (int i = 0; i < 4096; ++i) plainChunk.push_back(static_cast<std::uint8_t>(i * 7));
    std::vector<std::uint8_t> out(8192, 0xEE);
    ASSERT_EQ(ntfs_decompress(out, plainChunk), 0);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 4096, plainChunk.begin() + 2));

    // "abc" then a back reference of distance 3, length 6: "abcabcabc".
    const std::vector<std::uint8_t> packed{0x05, 0xB0, 0x08, 'a', 'b', 'c', 0x03, 0x20, 0, 0};
    // Header 0xB005 announces 6 bytes. Bit 3 of the flag byte 0x08 makes the fourth item a
    // reference: 0x2003 has 2 in its top 4 bits, distance 2 + 1, and 3 in the rest, length 3 + 3.
    // The copy rereads bytes it has just written.
    ASSERT_EQ(ntfs_decompress(out, packed), 0);
    EXPECT_EQ(std::string(out.begin(), out.begin() + 9), "abcabcabc");
    EXPECT_EQ(out[9], 0);  // the rest of the window is zeroed

    const std::vector<std::uint8_t> beforeWindow{0x02, 0xB0, 0x01, 0x00, 0x00, 0, 0};
    EXPECT_EQ(ntfs_decompress(out, beforeWindow), -1);
    EXPECT_EQ(g_ntfs_errno, kErrOverflow);
    const std::vector<std::uint8_t> pastInput{0x10, 0xB0, 0x00, 'a'};
    EXPECT_EQ(ntfs_decompress(out, pastInput), -1);
}

TEST(NtfsLibResize, AdviceRoundsUpAndKeepsAllBits) {
    ntfs_volume vol;
    vol.cluster_size = 4096;
    vol.nr_clusters = 1000;
    ntfs_resize_context ctx;
    ctx.volume = &vol;
    ctx.min_last_cluster = 99;
    std::uint64_t count = 0;
    // The advice is two clusters more than the last one's number: 101 clusters of 8 sectors are
    // 808.
    ASSERT_EQ(ntfs_advise_min_size(ctx, 512, count), 0);
    EXPECT_EQ(count, 808u);
    ctx.min_last_cluster = 10;
    ASSERT_EQ(ntfs_advise_min_size(ctx, 5000, count), 0);
    EXPECT_EQ(count, 10u);  // 12 clusters = 49152 bytes: 9.8 units, rounded up

    vol.cluster_size = 65536;
    vol.nr_clusters = std::int64_t{1} << 40;
    // Plus two this is 2^30 clusters of 64 KiB, 2^46 bytes or 2^37 sectors, which 32 bits could
    // not hold.
    ctx.min_last_cluster = (std::int64_t{1} << 30) - 2;
    ASSERT_EQ(ntfs_advise_min_size(ctx, 512, count), 0);
    EXPECT_EQ(count, std::uint64_t{1} << 37);

    // The two clusters added go past the volume's end, so no size can be advised.
    ctx.min_last_cluster = vol.nr_clusters - 1;
    EXPECT_EQ(ntfs_advise_min_size(ctx, 512, count), -1);
}

TEST(NtfsLibResize, UsedClustersRaiseTheMinimum) {
    ntfs_resize_context ctx;
    ctx.min_last_cluster = 10;
    ctx.used_clusters = 0;
    ntfs_raise_min_cluster(ctx);
    EXPECT_EQ(ctx.min_last_cluster, 10);
    // 500 clusters in use need numbers 0 to 499, so the last cluster cannot be below 499; a count
    // of 0 leaves the bound alone.
    ctx.used_clusters = 500;
    ntfs_raise_min_cluster(ctx);
    EXPECT_EQ(ctx.min_last_cluster, 499);
}

}  // namespace
