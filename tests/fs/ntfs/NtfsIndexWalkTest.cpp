// The folder-index entry walk over hand-made nodes: what a damaged or hostile
// node may claim, and what the walk makes of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/ByteReader.h"
#include "fs/ntfs/NtfsIndexWalk.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds NTFS index nodes byte by byte and checks which file names the walk gets out of them.
// Entries from entry and endEntry are joined behind a header by node, which rootValue and block
// wrap into the two forms the walk accepts. The tests then damage single fields of a valid node,
// so a refusal can be laid to that field. Values are stored little-endian through this helper,
// which takes the value before the width.
void put(Bytes& b, std::size_t at, std::uint64_t value, std::size_t width) { platform::putLeN(b, at, width, value); }

// An index entry naming `name` in record `record`; flags 1 adds a child VCN.
Bytes entry(std::uint64_t record, const std::u16string& name, std::uint16_t flags = 0, std::uint8_t space = 1) {
    const std::size_t key = 66 + 2 * name.size();
    // Entries are padded to a multiple of 8. For "first" the key is 76 bytes and 16 + 76 = 92, so
    // the entry takes 96, or 104 with a child VCN, which fills the last 8 bytes and stays zero.
    std::size_t length = (16 + key + 7) / 8 * 8;
    if (flags & 1) length += 8;
    Bytes e(length);
    // The low 48 bits hold the record number, the top 16 a sequence number of 3.
    put(e, 0, record | (std::uint64_t{3} << 48), 8);
    put(e, 8, length, 2);
    put(e, 10, key, 2);
    put(e, 12, flags, 2);
    put(e, 16 + 0x30, 123, 8);
    e[16 + 0x40] = static_cast<std::uint8_t>(name.size());
    e[16 + 0x41] = space;
    for (std::size_t i = 0; i < name.size(); ++i) put(e, 16 + 66 + 2 * i, name[i], 2);
    return e;
}

Bytes endEntry(std::uint16_t flags = 2) {
    Bytes e(flags & 1 ? 24 : 16);
    put(e, 8, e.size(), 2);
    put(e, 12, flags, 2);
    return e;
}

// A node header at `headerAt` followed by `entries`.
Bytes node(std::size_t headerAt, const std::vector<Bytes>& entries, std::size_t total = 0) {
    Bytes b(headerAt + 16);
    for (const Bytes& e : entries) b.insert(b.end(), e.begin(), e.end());
    // Sizes count from the node header, not from the buffer's start. This one is taken before the
    // padding, so it ends with the last entry.
    const std::size_t used = b.size() - headerAt;
    if (total > b.size()) b.resize(total);
    put(b, headerAt, 16, 4);
    put(b, headerAt + 4, used, 4);
    put(b, headerAt + 8, b.size() - headerAt, 4);
    return b;
}

Bytes rootValue(const std::vector<Bytes>& entries) {
    Bytes b = node(16, entries);
    put(b, 0, 0x30, 4);
    put(b, 4, 1, 4);
    put(b, 8, 4096, 4);
    return b;
}

// An "INDX" block of 1024 bytes with a good update sequence.
Bytes block(const std::vector<Bytes>& entries) {
    Bytes b = node(24, entries, 1024);
    put(b, 0, 0x58444E49, 4);  // "INDX"
    put(b, 4, 0x28, 2);        // update sequence at 0x28: 3 words
    put(b, 6, 3, 2);
    // The entries start after the update sequence.
    Bytes shifted(b.begin(), b.begin() + 24 + 16);
    // The update sequence takes bytes 40 to 45, just where node put the entries, so they are laid
    // again from 24 + 0x28 = 64.
    put(shifted, 24, 0x28, 4);
    shifted.resize(24 + 0x28);
    for (const Bytes& e : entries) shifted.insert(shifted.end(), e.begin(), e.end());
    put(shifted, 28, shifted.size() - 24, 4);
    shifted.resize(1024);
    put(shifted, 32, 1024 - 24, 4);
    put(shifted, 0x28, 7, 2);
    // Runs once all content is in place: the words at 510 and 1022 are saved at 0x2A and 0x2C
    // before 7 replaces them, so a later write there would spoil the check.
    for (std::size_t stride = 1; stride <= 2; ++stride) {
        put(shifted, 0x28 + 2 * stride, *platform::le16(shifted, stride * 512 - 2), 2);
        put(shifted, stride * 512 - 2, 7, 2);
    }
    return shifted;
}

std::vector<std::u16string> names(const std::vector<ntfs::IndexedFile>& files) {
    std::vector<std::u16string> out;
    for (const auto& f : files) out.push_back(f.key.name);
    return out;
}

TEST(IndexWalk, RootEntriesWithAndWithoutChildrenUpToTheEndEntry) {
    // The used size covers the fourth entry too, so it is the end flag that must stop the walk
    // before it.
    const Bytes value = rootValue({entry(64, u"a"), entry(65, u"b", 1), endEntry(3), entry(66, u"after end")});
    std::uint32_t blockSize = 0;
    std::vector<ntfs::IndexedFile> files;
    ASSERT_TRUE(ntfs::walkIndexRootValue(value, blockSize, files));
    EXPECT_EQ(blockSize, 4096u);
    EXPECT_EQ(names(files), (std::vector<std::u16string>{u"a", u"b"}));
    EXPECT_EQ(files[0].mftRecord, 64u);  // the sequence number is not part of it
    EXPECT_EQ(files[1].key.dataSize, 123u);
}

TEST(IndexWalk, DamagedEntriesEndOrSkipWithinTheNode) {
    struct Case {
        const char* what;
        std::size_t entryIndex;
        std::size_t at;
        std::uint64_t value;
        std::size_t width;
        std::vector<std::u16string> expected;
    };
    // A bad length hides where the next entry starts, so the walk ends there; with a good length
    // only the damaged entry is skipped and "third" is still found. A name of 200 units needs 66 +
    // 400 = 466 bytes, but the key of "second" has 78.
    const std::vector<Case> cases = {
        {"length below a header", 1, 8, 8, 2, {u"first"}},
        {"length past the node", 1, 8, 0x7000, 2, {u"first"}},
        {"key too short for a name", 1, 10, 40, 2, {u"first", u"third"}},
        {"key longer than the entry", 1, 10, 0x400, 2, {u"first", u"third"}},
        {"name longer than the key", 1, 16 + 0x40, 200, 1, {u"first", u"third"}},
        {"unknown name space", 1, 16 + 0x41, 9, 1, {u"first", u"third"}},
    };
    for (const Case& c : cases) {
        std::vector<Bytes> entries = {entry(70, u"first"), entry(71, u"second"), entry(72, u"third"), endEntry()};
        put(entries[c.entryIndex], c.at, c.value, c.width);
        const Bytes value = rootValue(entries);
        std::uint32_t blockSize = 0;
        std::vector<ntfs::IndexedFile> files;
        ntfs::walkIndexRootValue(value, blockSize, files);
        EXPECT_EQ(names(files), c.expected) << c.what;
    }
}

TEST(IndexWalk, NodeHeadersThatPointOutsideGiveNothing) {
    Bytes value = rootValue({entry(70, u"x"), endEntry()});
    put(value, 16, 0x9000, 4);  // entries offset past the value
    std::uint32_t blockSize = 0;
    std::vector<ntfs::IndexedFile> files;
    EXPECT_FALSE(ntfs::walkIndexRootValue(value, blockSize, files));
    // 20 bytes cannot hold the 16 before the node header and the 16 of the header itself.
    EXPECT_FALSE(ntfs::walkIndexRootValue(Bytes(20), blockSize, files));
    EXPECT_TRUE(files.empty());
}

TEST(IndexWalk, BlocksAreCheckedBeforeTheyAreWalked) {
    std::vector<ntfs::IndexedFile> files;
    Bytes good = block({entry(80, u"in a block", 1), endEntry()});
    ASSERT_TRUE(ntfs::walkIndexBlock(good, files));
    EXPECT_EQ(names(files), std::vector<std::u16string>{u"in a block"});

    Bytes badMagic = block({entry(80, u"x"), endEntry()});
    badMagic[0] = 'F';
    Bytes torn = block({entry(80, u"x"), endEntry()});
    // 7 ^ 0xFF is 0xF8, so the second sector's end no longer matches the sequence number.
    torn[1022] ^= 0xFF;
    Bytes wrongSize = block({entry(80, u"x"), endEntry()});
    // The header now claims 24 + 4072 = 4096 bytes in a buffer of 1024.
    put(wrongSize, 32, 4096 - 24, 4);
    for (Bytes* b : {&badMagic, &torn, &wrongSize}) {
        files.clear();
        EXPECT_FALSE(ntfs::walkIndexBlock(*b, files));
        EXPECT_TRUE(files.empty());
    }
}

TEST(IndexWalk, BlockSizesOutsideReasonAreRefused) {
    // 256 and 131072 are one doubling outside the accepted 512 and 65536; 1000 lies between them
    // but is no power of two.
    for (std::uint32_t size : {0u, 256u, 1000u, 131072u}) EXPECT_FALSE(ntfs::saneIndexBlockSize(size)) << size;
    for (std::uint32_t size : {512u, 4096u, 65536u}) EXPECT_TRUE(ntfs::saneIndexBlockSize(size)) << size;
}

}  // namespace
