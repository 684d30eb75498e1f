// Long names: assembly across pieces and clusters, and the order, checksum
// and length checks that keep a stray piece from naming the wrong file.
#include "format/fat/FatDirectory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

using fat::LongNameStatus;
using Entry = std::vector<std::uint8_t>;

// The 11 name bytes as stored, blank-free and without a dot. The checksum in each long name piece
// is taken over exactly these bytes.
const std::array<std::uint8_t, 11> kShort{'L', 'O', 'N', 'G', 'N', 'A', '~', '1', 'T', 'X', 'T'};

// A different first byte changes the stored name but not the checksum in the pieces, which is
// still computed from kShort.
Entry shortEntry(std::uint8_t first = 'L') {
    Entry e(32, 0);
    std::memcpy(e.data(), kShort.data(), 11);
    e[0] = first;
    e[11] = fat::kAttrArchive;
    return e;
}

// The pieces a writer puts before the short entry, last piece first.
std::vector<Entry> pieces(const std::u16string& name) {
    // Where the 13 UTF-16 units of a piece sit in its 32 bytes: five from byte 1, six from 14 and
    // two from 28, around the attribute, checksum and cluster fields.
    static constexpr std::size_t kOffsets[] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    // Rounds up: the 44 units of kName need 4 pieces, and 255 units need 20.
    const std::size_t count = (name.size() + 12) / 13;
    std::vector<Entry> out;
    for (std::size_t n = count; n >= 1; --n) {
        Entry e(32, 0);
        // Pieces are numbered from 1, and the one with the highest number, written first, also
        // carries the last-piece flag.
        e[0] = static_cast<std::uint8_t>(n | (n == count ? fat::kLfnLastPieceFlag : 0));
        e[11] = fat::kAttrLongName;
        e[13] = fat::shortNameChecksum(kShort);
        for (std::size_t i = 0; i < 13; ++i) {
            const std::size_t at = (n - 1) * 13 + i;
            // The name is followed by one zero unit and then 0xFFFF. For kName the fourth piece
            // holds units 39 to 43, the zero at 44 and filler after it. A name of exactly 13 units
            // fills its piece and gets no zero.
            const char16_t unit = at < name.size() ? name[at] : at == name.size() ? 0 : 0xFFFF;
            platform::putLe16(e, kOffsets[i], unit);
        }
        out.push_back(e);
    }
    return out;
}

Entry join(const std::vector<Entry>& entries) {
    Entry out;
    for (const auto& e : entries) out.insert(out.end(), e.begin(), e.end());
    return out;
}

// Feeds all clusters to a single walker, because pieces waiting for their short entry must survive
// from one feed to the next.
std::vector<fat::DirItem> items(const std::vector<Entry>& clusters) {
    std::vector<fat::DirItem> out;
    fat::DirectoryWalker walker;
    for (const auto& c : clusters) {
        walker.feed(c, [&](const fat::DirItem& item) {
            out.push_back(item);
            return fat::Visit::Continue;
        });
    }
    return out;
}

const std::u16string kName = u"A long name with \u00FCml\u00E4uts, to span pieces.txt";

// The damage is applied to the pieces before the short entry is added, so the short entry itself
// stays intact in each case.
struct Case {
    const char* what;
    std::u16string name;
    std::function<void(std::vector<Entry>&)> damage;
    LongNameStatus status;
};

TEST(LongName, AssemblyAndChecks) {
    const std::u16string longest(255, u'n');
    const Case cases[] = {
        {"intact", kName, [](auto&) {}, LongNameStatus::Ok},
        {"13 units exactly", u"thirteen.unit", [](auto&) {}, LongNameStatus::Ok},
        {"255 units in 20 pieces", longest, [](auto&) {}, LongNameStatus::Ok},
        {"one piece's checksum differs", kName, [](auto& p) { p[1][13] ^= 1; }, LongNameStatus::BadChecksum},
        {"all checksums differ from the short name", kName,
         [](auto& p) {
             // The pieces still agree with each other here, so only a comparison with the short
             // name can reveal the mismatch.
             for (auto& e : p) e[13] ^= 1;
         },
         LongNameStatus::BadChecksum},
        {"pieces swapped", kName, [](auto& p) { std::swap(p[1], p[2]); }, LongNameStatus::BadOrder},
        {"a piece missing", kName, [](auto& p) { p.erase(p.begin() + 1); }, LongNameStatus::BadOrder},
        {"first piece lacks the last-piece flag", kName, [](auto& p) { p[0][0] &= 0x1F; }, LongNameStatus::BadOrder},
        {"21 pieces", longest,
         [](auto& p) {
             // A 21st piece would go past the 255-unit limit. The repeated piece also breaks the
             // numbering, yet the length is what must be reported.
             auto extra = p.back();
             p.push_back(extra);
         },
         LongNameStatus::TooLong},
    };
    for (const auto& c : cases) {
        auto entries = pieces(c.name);
        c.damage(entries);
        entries.push_back(shortEntry());
        const auto found = items({join(entries)});
        // Pieces are not reported as items of their own; only the short entry is, with the name
        // attached.
        ASSERT_EQ(found.size(), 1u) << c.what;
        EXPECT_EQ(found[0].longName.status, c.status) << c.what;
        if (c.status == LongNameStatus::Ok) {
            EXPECT_EQ(found[0].longName.name, c.name) << c.what;
        }
        EXPECT_EQ(found[0].longName.usable(), c.status == LongNameStatus::Ok) << c.what;
    }
}

TEST(LongName, DeletedNameKeepsItsPiecesWithoutSequenceNumbers) {
    auto entries = pieces(kName);
    // Deletion overwrites the first byte of each piece, where its number was, so only the position
    // is left to give the order. The short name loses its first letter as well and its bytes no
    // longer yield the stored checksum, yet the name must stay usable.
    for (auto& e : entries) e[0] = fat::kDeletedMarker;
    entries.push_back(shortEntry(fat::kDeletedMarker));
    auto found = items({join(entries)});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(found[0].longName.usable());
    EXPECT_EQ(found[0].longName.name, kName);

    // Live pieces before a deleted short entry belong to something else.
    entries = pieces(kName);
    entries.push_back(shortEntry(fat::kDeletedMarker));
    EXPECT_EQ(items({join(entries)})[0].longName.status, LongNameStatus::BadOrder);
}

TEST(LongName, NameSplitAcrossClustersStaysWhole) {
    auto entries = pieces(kName);
    ASSERT_EQ(entries.size(), 4u);
    // Pieces 4 and 3 go into the first cluster; 2, 1 and the short entry into the second.
    std::vector<Entry> first(entries.begin(), entries.begin() + 2);
    std::vector<Entry> second(entries.begin() + 2, entries.end());
    second.push_back(shortEntry());
    const auto found = items({join(first), join(second)});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].longName.name, kName);
    EXPECT_TRUE(found[0].longName.usable());
}

TEST(LongName, LongNameBelongsOnlyToTheEntryRightAfterIt) {
    auto entries = pieces(kName);
    entries.push_back(shortEntry());
    // Has no pieces of its own. The name must have been used up by the entry before, or two files
    // would share it.
    entries.push_back(shortEntry('X'));
    const auto found = items({join(entries)});
    ASSERT_EQ(found.size(), 2u);
    EXPECT_TRUE(found[0].longName.usable());
    EXPECT_EQ(found[1].longName.status, LongNameStatus::None);
    EXPECT_EQ(found[1].entry.shortName(), "XONGNA~1.TXT");
}

TEST(LongName, EndMarkerStopsTheWalkUnlessAskedToGoOn) {
    // A live entry, an end marker, another entry after it and 5 bytes too few to form an entry.
    Entry dir = join({shortEntry(), Entry(32, 0), shortEntry('Z'), Entry(5, 0xFF)});
    fat::DirectoryWalker stopping;
    std::size_t seen = 0;
    auto count = [&](const fat::DirItem&) {
        ++seen;
        return fat::Visit::Continue;
    };
    EXPECT_EQ(stopping.feed(dir, count), fat::WalkState::Ended);
    EXPECT_EQ(seen, 1u);
    // With false the walker passes over the zero entry and also finds 'Z', which makes 2 items. It
    // reports More, as no end was accepted, and ignores the 5 leftover bytes.
    fat::DirectoryWalker reading(false);
    seen = 0;
    EXPECT_EQ(reading.feed(dir, count), fat::WalkState::More);
    EXPECT_EQ(seen, 2u);
}

TEST(Directory, FolderStartNeedsBothDotEntriesNamingIt) {
    auto dot = [](const char* name, std::uint8_t attributes, std::uint16_t cluster) {
        // Blanks pad the name to its 11 bytes; the fill further down sets everything after the
        // attribute byte to zero.
        Entry e(32, ' ');
        std::memcpy(e.data(), name, std::strlen(name));
        e[11] = attributes;
        std::fill(e.begin() + 12, e.end(), 0);
        // The low word of the first cluster, which is the whole number on FAT16.
        platform::putLe16(e, 26, cluster);
        return e;
    };
    // The check asks for cluster 9. A ".." naming cluster 0 is normal: it means that the parent is
    // the root.
    const struct {
        const char* what;
        Entry cluster;
        bool starts;
    } cases[] = {
        {"folder start", join({dot(".", 0x10, 9), dot("..", 0x10, 0)}), true},
        {"names another cluster", join({dot(".", 0x10, 8), dot("..", 0x10, 0)}), false},
        {"file data of dots", join({dot(".", 0x20, 9), dot("..", 0x20, 0)}), false},
        {"no second entry", join({dot(".", 0x10, 9), shortEntry()}), false},
        {"too short", dot(".", 0x10, 9), false},
    };
    for (const auto& c : cases) EXPECT_EQ(fat::startsFolder(c.cluster, 9, false), c.starts) << c.what;
    // Passing 0 as the cluster leaves out the number check, so a start whose "." names 8 is
    // accepted on its form alone.
    EXPECT_TRUE(fat::startsFolder(cases[1].cluster, 0, false));
}

}  // namespace
