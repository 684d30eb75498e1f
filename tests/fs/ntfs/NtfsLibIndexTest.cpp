// Index entries looked up by each collation rule the library supports: file
// names in folder indexes that reach into index blocks, security ids in
// $Secure's $SII index as numbers and as bytes; and the mapping pairs of every
// non-resident attribute of the library's volumes built back from their runs.
#include <gtest/gtest.h>

#include "NtfsLibWriteTestSupport.h"
#include "format/ntfs/NtfsIndex.h"
#include "fs/ntfs/NtfsLibIndex.h"
#include "platform/DiskImages.h"

namespace {

using namespace ntfs;
using namespace ntfswritetest;

using ntfswritetest::kRootFolder;
using ntfswritetest::kSecure;

// The $FILE_NAME value of an inode, as its folder's index keys it.
std::vector<std::uint8_t> fileNameOf(ntfs_volume* vol, std::uint64_t inode) {
    // Takes the first $FILE_NAME the lookup finds. A function that returns a value cannot use
    // ASSERT, so a failed open is recorded by EXPECT and answered with an empty key.
    ntfs_inode_ptr ni = ntfs_inode_open(vol, inode, 0);
    EXPECT_TRUE(ni);
    if (!ni) return {};
    auto ctx = ntfs_attr_get_search_ctx(ni.get());
    EXPECT_EQ(ntfs_attr_lookup(attr::kFileName, {}, false, 0, {}, *ctx, 0), 0);
    const auto a = ntfs_attr_current(*ctx);
    // Copies the bytes, since the inode and the search context they are read through end with this
    // function.
    return {a->value.begin(), a->value.end()};
}

// A $FILE_NAME key with another name.
std::vector<std::uint8_t> renamed(std::vector<std::uint8_t> key, std::u16string_view name) {
    // A $FILE_NAME value has 66 fixed bytes, with the name's length in characters at byte 64,
    // followed by the name in UTF-16. "zzz" gives 66 + 2 * 3 = 72 bytes. The length is a single
    // byte, so a name may have at most 255 characters.
    key.resize(66 + 2 * name.size());
    key[64] = static_cast<std::uint8_t>(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) platform::putLe16(key, 66 + 2 * i, name[i]);
    return key;
}

// The key must hold at least its 66 fixed bytes. The last entry of an index has no key, so callers
// check for it before coming here.
std::u16string keyName(std::span<const std::uint8_t> key) {
    return utf16FromBytes(key.subspan(66, 2 * std::size_t{key[64]}));
}

// Little-endian, as the index stores its ids: 0x101 becomes 01 01 00 00.
std::vector<std::uint8_t> ulong(std::uint32_t v) {
    std::vector<std::uint8_t> key(4);
    platform::putLe32(key, 0, v);
    return key;
}

// Mounts the volume anew for each test. The disk is declared before the volume and so is destroyed
// after it.
class IndexTest : public testing::Test {
protected:
    void SetUp() override {
        // The image must be set before the device is opened, because drive 0 stands for whatever
        // image is set.
        platform::UseDiskImages(writeFixture("w4096.img"));
        disk_ = platform::OpenDevice(platform::physicalDriveName(0), platform::kGenericRead);
        vol_ = ntfs_mount(&disk_, 0);
        // A failure here skips the test body, but TearDown still runs, then with an empty vol_.
        ASSERT_TRUE(vol_);
    }
    void TearDown() override { ntfs_umount(vol_, 0); }

    platform::DeviceHandle disk_;
    ntfs_volume_ptr vol_;
};

TEST_F(IndexTest, FileNamesAreFoundInTheRootAndInIndexBlocks) {
    const std::uint64_t folder = inodeOf("w4096", "/Folder");
    const auto file075 = fileNameOf(vol_.get(), inodeOf("w4096", "/Folder/file075.txt"));
    const auto small = fileNameOf(vol_.get(), inodeOf("w4096", "/small.txt"));
    // A miss leaves the context on the entry the key would precede, the place where an insertion
    // would go. "file075a.txt" differs from "file075.txt" first at 'A' (0x41) against '.' (0x2E),
    // so it sorts after it and stops at "file076.txt". "FILE075.TXT" is equal when case is
    // ignored, then 'F' (0x46) sorts before 'f' (0x66), so it stops at "file075.txt" itself.
    const struct {
        const char* what;
        std::uint64_t folder;
        std::vector<std::uint8_t> key;
        int result;
        std::u16string at;  // the entry found, or the one the key would precede ("" the last)
    } cases[] = {
        {"a file of the root", kRootFolder, small, 0, u"small.txt"},
        {"a file deep in a folder", folder, file075, 0, u"file075.txt"},
        {"the same name in other case", folder, renamed(file075, u"FILE075.TXT"), -1, u"file075.txt"},
        {"a name between two", folder, renamed(file075, u"file075a.txt"), -1, u"file076.txt"},
        {"a name before all", folder, renamed(file075, u"0.txt"), -1, u"file001.txt"},
        {"a name after all", folder, renamed(file075, u"zzz"), -1, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ntfs_inode_ptr dir = ntfs_inode_open(vol_.get(), c.folder, 0);
        ASSERT_TRUE(dir);
        auto ictx = ntfs_index_ctx_get(dir.get(), u"$I30");
        ASSERT_EQ(ntfs_index_lookup(c.key, *ictx, 0), c.result);
        // The error code is checked only on a miss; a hit makes no promise here about
        // g_ntfs_errno.
        if (c.result != 0) {
            EXPECT_EQ(g_ntfs_errno, kErrNotFound);
        }
        // An entry is expected after a miss as well, so has_entry alone does not tell a caller
        // that the key was found.
        ASSERT_TRUE(ictx->has_entry);
        if (c.at.empty()) {
            EXPECT_EQ(ictx->data_len, 0) << "the last entry holds no key";
        } else {
            EXPECT_EQ(keyName(ictx->data), c.at);
        }
        EXPECT_EQ(ictx->is_in_root, 0) << "both folders keep their entries in index blocks";
        EXPECT_EQ(ntfs_index_ctx_put(ictx, 0), 0);
    }
}

TEST_F(IndexTest, SecurityIdsAreFoundAsNumbersAndAsBytes) {
    ntfs_inode_ptr secure = ntfs_inode_open(vol_.get(), kSecure, 0);
    ASSERT_TRUE(secure);
    auto ictx = ntfs_index_ctx_get(secure.get(), u"$SII");
    ASSERT_EQ(ntfs_index_lookup(ulong(0x100), *ictx, 0), 0) << why();
    EXPECT_EQ(ictx->data_len, 4);
    EXPECT_EQ(*platform::le32(ictx->data, 0), 0x100u);
    // A large id that the index does not hold. The context is used again for each lookup here
    // without being reset.
    EXPECT_EQ(ntfs_index_lookup(ulong(0x7FFF0000), *ictx, 0), -1);
    EXPECT_EQ(g_ntfs_errno, kErrNotFound);
    // The failed comparison has its own code, so a malformed key can be told apart from an id that
    // is absent.
    EXPECT_EQ(ntfs_index_lookup(std::vector<std::uint8_t>{1, 2, 3}, *ictx, 0), -1);
    EXPECT_EQ(g_ntfs_errno, kErrRange) << "a key of three bytes cannot be collated as a number";
    ntfs_index_ctx_put(ictx, 0);

    // The same index compared byte by byte: its ids, 0x100 and up, sort alike both ways.
    auto ctx = ntfs_attr_get_search_ctx(secure.get());
    ASSERT_EQ(ntfs_attr_lookup(attr::kIndexRoot, u"$SII", false, 0, {}, *ctx, 0), 0);
    // Finds the collation rule inside the record: the 16-bit field at 0x14 of a resident attribute
    // is the offset of its value, and the rule follows the 4-byte attribute type that opens an
    // $INDEX_ROOT value. With the attribute at 0x100 and a value offset of 0x20, the rule is at
    // 0x124.
    const std::size_t rule = ctx->attr + platform::le16(ctx->mrec, ctx->attr + 0x14).value() + 4;
    // Only the record in memory is changed; the disk is open for reading and the inode is not
    // marked dirty.
    platform::putLe32(ctx->mrec, rule, collation::kBinary);
    ictx = ntfs_index_ctx_get(secure.get(), u"$SII");
    // Ids from 0x100 to 0x1FF differ only in their first stored byte, so both rules agree on them.
    // 0x200 would not fit: as bytes, 00 02 00 00 sorts before 01 01 00 00.
    EXPECT_EQ(ntfs_index_lookup(ulong(0x101), *ictx, 0), 0);
    EXPECT_EQ(*platform::le32(ictx->data, 0), 0x101u);
    ntfs_index_ctx_put(ictx, 0);

    // A rule the library does not know: the security hashes of $SDH.
    ictx = ntfs_index_ctx_get(secure.get(), u"$SDH");
    EXPECT_EQ(ntfs_index_lookup(ulong(1), *ictx, 0), -1);
    EXPECT_EQ(g_ntfs_errno, kErrNotSupported);
}

// Needs no disk: a bare volume with an upcase table is enough for the file name rule to fold case.
TEST(NtfsLibCollation, RulesOrderKeys) {
    ntfs_volume vol;
    // The table gets its full size before ntfs_upcase_table_build fills it in place.
    vol.upcase.assign(kDefaultUpcaseEntries, 0);
    vol.upcase_len = kDefaultUpcaseEntries;
    ntfs_upcase_table_build(vol.upcase);
    // Every name starts from the same 66 zero bytes, so two keys differ only in their length and
    // letters.
    const auto name = [](std::u16string_view n) { return renamed(std::vector<std::uint8_t>(66, 0), n); };
    // The pairs are chosen so that a wrong rule would show. 0x100 is stored as 00 01 and 0xFF as
    // FF 00, so comparing bytes would give -1 where numbers give 1. For "abc" and "ABD", comparing
    // case at once would put 'a' (0x61) after 'A' (0x41) and give 1; folding first compares C with
    // D and gives -1.
    const struct {
        const char* what;
        std::uint32_t rule;
        std::vector<std::uint8_t> a, b;
        int order;
    } cases[] = {
        {"bytes", collation::kBinary, {1, 2, 3}, {1, 2, 4}, -1},
        {"a shorter prefix first", collation::kBinary, {1, 2}, {1, 2, 0}, -1},
        {"equal bytes", collation::kBinary, {9, 9}, {9, 9}, 0},
        {"numbers, not bytes", collation::kNtofsUlong, ulong(0x100), ulong(0xFF), 1},
        {"equal numbers", collation::kNtofsUlong, ulong(7), ulong(7), 0},
        {"a number of three bytes", collation::kNtofsUlong, {1, 2, 3}, ulong(1), kCollateError},
        {"names ignore case first", collation::kFileName, name(u"abc"), name(u"ABD"), -1},
        {"then case decides", collation::kFileName, name(u"ABC"), name(u"abc"), -1},
        {"a prefix first", collation::kFileName, name(u"ab"), name(u"abc"), -1},
        {"a value shorter than its name", collation::kFileName, {1, 2, 3}, name(u"a"), kCollateError},
        {"a rule not supported", collation::kNtofsSid, {1}, {1}, kCollateError},
    };
    for (const auto& c : cases) EXPECT_EQ(ntfs_collate(&vol, c.rule, c.a, c.b), c.order) << c.what;
    // A null volume is an error even under the binary rule and with two equal, empty keys.
    EXPECT_EQ(ntfs_collate(nullptr, collation::kBinary, {}, {}), kCollateError);
}

// The library's volumes: every non-resident attribute of every record in use
// builds back to the mapping pairs it holds, through the library.
TEST(NtfsLibMappingPairs, EveryAttributeOfTheLibraryVolumesBuildsBackItsPairs) {
    const char* const volumes[] = {"c512",   "c1024",  "c2048",  "c4096", "c8192",
                                   "c16384", "c32768", "c65536", "s4096", "ntfs3"};
    std::size_t checked = 0;
    for (const std::string name : volumes) {
        SCOPED_TRACE(name);
        const char* root = std::getenv("VELMARIS_TEST_DATA");
        // Testing root first avoids building a string from a null pointer when the variable is
        // unset; the path then starts at "/ntfs-library/" and the mount check below fails if no
        // volume is there.
        const std::string image =
            std::string(root ? root : "") + "/ntfs-library/" + name + (name == "ntfs3" ? ".raw" : ".img");
        platform::UseDiskImages(image);
        platform::DeviceHandle disk = platform::OpenDevice(platform::physicalDriveName(0), platform::kGenericRead);
        ntfs_volume_ptr vol = ntfs_mount(&disk, 0);
        ASSERT_TRUE(vol);
        // Counts records only up to the initialized size of $MFT, as the space past it holds no
        // records yet. For 262144 bytes and 1024-byte records that is 256.
        const std::int64_t records = vol->mft_na->initialized_size / vol->mft_record_size;
        for (std::int64_t r = 0; r < records; ++r) {
            std::vector<std::uint8_t> m;
            if (ntfs_file_record_read(vol.get(), static_cast<std::uint64_t>(r), m, nullptr, 0) != 0) continue;
            // The context is built on the bare record without an inode, so the walk stays within
            // this record. Extension records get their own turn in the outer loop.
            auto ctx = ntfs_attr_get_search_ctx(nullptr, m);
            // Type 0 with no name matches every attribute, so each call moves on to the next one
            // until the record ends.
            while (ntfs_attr_find(0, {}, false, {}, *ctx) == 0) {
                const auto a = ntfs_attr_current(*ctx);
                if (!a || !a->nonResident) continue;
                std::vector<ntfs::Run> runs;
                if (decodeRunList(*a, runs) != Fault::None) continue;
                runlist rl;
                for (const ntfs::Run& run : runs)
                    rl.push_back({static_cast<std::int64_t>(run.vcn), run.lcn, static_cast<std::int64_t>(run.length)});
                // The library's run lists end with an element of length 0 at the first VCN after
                // the runs. One run of 8 clusters from VCN 0 puts it at VCN 8; with no runs it
                // sits at the attribute's lowest VCN.
                rl.push_back({runs.empty() ? static_cast<std::int64_t>(a->lowestVcn)
                                           : static_cast<std::int64_t>(runs.back().endVcn()),
                              LCN_ENOENT, 0});
                // A later piece of a split attribute starts above VCN 0, and its pairs are encoded
                // from there.
                const auto start = static_cast<std::int64_t>(a->lowestVcn);
                const std::int64_t size = ntfs_get_size_for_mapping_pairs(vol.get(), rl, start);
                ASSERT_GT(size, 0);
                std::vector<std::uint8_t> built(static_cast<std::size_t>(size));
                std::int64_t stop = 0;
                ASSERT_EQ(ntfs_mapping_pairs_build(vol.get(), built, rl, start, &stop), 0);
                // Stopping at the end element's VCN shows that every run was encoded, not just
                // those that fitted.
                EXPECT_EQ(stop, rl.back().vcn);
                // The record's bytes may run on past the closing zero as padding, so only the
                // built length is compared. This check must be fatal, or std::equal could read
                // beyond the shorter range.
                ASSERT_LE(built.size(), a->mappingPairs.size());
                EXPECT_TRUE(std::equal(built.begin(), built.end(), a->mappingPairs.begin()))
                    << "record " << r << " type 0x" << std::hex << a->type;
                ++checked;
            }
        }
        ntfs_umount(vol, 0);
    }
    // The loops skip whatever they cannot read or decode without a word, so this count keeps the
    // test from passing with hardly anything compared.
    EXPECT_GT(checked, 100u);
}

}  // namespace
