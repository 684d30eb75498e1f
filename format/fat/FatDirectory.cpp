/*
 * Steps through directory buffers one fixed-size entry at a time, for reading and for recovery.
 * `feed` gathers long-name pieces in `names_` until a short entry claims them and goes to the
 * visitor, so the state left by one call affects the next. `startsFolder` and
 * `judgeDirectoryCluster` keep no state: they look at a single cluster's raw bytes and decide
 * whether it can belong to a directory.
 */
#include "format/fat/FatDirectory.h"

#include <string_view>

#include "format/fat/FatType.h"

namespace fat {

WalkState DirectoryWalker::feed(platform::Bytes directory, const std::function<Visit(const DirItem&)>& visit) {
    for (std::size_t offset = 0; offset + kDirEntryBytes <= directory.size(); offset += kDirEntryBytes) {
        const DirEntry entry = *decodeDirEntry(directory, offset);
        if (entry.state == EntryState::End) {
            // Pieces before an end marker have no short entry to claim them. Without the reset, a
            // walk that goes on past the marker would hand them to the next short entry it finds.
            names_.reset();
            if (stopAtEnd_) return WalkState::Ended;
            continue;
        }
        if (entry.isLongNamePiece()) {
            names_.add(*decodeLfnPiece(directory, offset));
            continue;
        }
        // `takeFor` empties the collector, so the next short entry starts with no pieces even if
        // this name was faulty.
        DirItem item{entry, names_.takeFor(entry), offset};
        if (visit(item) == Visit::Stop) return WalkState::Stopped;
    }
    return WalkState::More;
}

bool startsFolder(platform::Bytes cluster, std::uint32_t firstCluster, bool fat32) {
    auto dot = decodeDirEntry(cluster, 0);
    auto dotDot = decodeDirEntry(cluster, kDirEntryBytes);
    if (!dot || !dotDot) return false;
    // "." and ".." both decode to the state Dot, so the second name byte tells them apart.
    if (dot->state != EntryState::Dot || dot->name[1] != ' ' || !dot->isDirectory()) return false;
    if (dotDot->state != EntryState::Dot || dotDot->name[1] != '.' || !dotDot->isDirectory()) return false;
    return firstCluster == 0 || dot->firstCluster(fat32) == firstCluster;
}

namespace {

constexpr std::uint8_t kReservedAttributeBits = 0xC0;
constexpr std::uint8_t kLastPieceFlag = 0x40;
constexpr std::uint8_t kMaxPieceOrder = 20;

bool ShortNameByte(std::uint8_t c) {
    static constexpr std::string_view kForbidden = "\"*+,./:;<=>?[\\]|";
    // Space passes because short names are padded with it, and bytes from 0x80 up pass as code
    // page characters.
    return c >= 0x20 && kForbidden.find(static_cast<char>(c)) == std::string_view::npos;
}

bool PlausibleShortEntry(platform::Bytes raw, const DirEntry& entry, std::uint32_t maxCluster, bool fat32) {
    if ((entry.attributes & kReservedAttributeBits) != 0) return false;
    for (std::size_t i = 0; i < entry.name.size(); ++i) {
        const std::uint8_t c = raw[i];
        // The two marker bytes skip the character test in the first position only; elsewhere they
        // are judged like any other byte.
        const bool lead = i == 0 && (c == kDeletedMarker || c == kKanjiLeadStandIn);
        if (!lead && !ShortNameByte(c)) return false;
        if (i == 0 && c == ' ') return false;
    }
    const std::uint32_t first = entry.firstCluster(fat32);
    // With `maxCluster` 100, the values 0 and 2 to 100 pass, while 1 and 101 fail.
    return first == 0 || (first >= kFirstDataCluster && first <= maxCluster);
}

bool PlausiblePiece(platform::Bytes raw) {
    const std::uint8_t order = raw[0];
    // Deletion overwrites the order byte, so 1 stands in for the lost number and passes the range
    // test. A live 0x43 gives 3, and 0x40 gives 0, which is refused.
    const std::uint8_t number = order == kDeletedMarker ? 1 : static_cast<std::uint8_t>(order & ~kLastPieceFlag);
    // A piece's type byte is 0 and its cluster field always 0.
    return number >= 1 && number <= kMaxPieceOrder && raw[12] == 0 && raw[26] == 0 && raw[27] == 0;
}

}  // namespace

DirectoryCluster judgeDirectoryCluster(platform::Bytes cluster, std::uint32_t maxCluster, bool fat32,
                                       bool folderStart) {
    std::size_t entries = 0;
    for (std::size_t offset = 0; offset + kDirEntryBytes <= cluster.size(); offset += kDirEntryBytes) {
        const auto entry = decodeDirEntry(cluster, offset);
        const platform::Bytes raw = cluster.subspan(offset, kDirEntryBytes);
        if (entry->state == EntryState::End)
            return entries == 0 ? DirectoryCluster::NotEntries : DirectoryCluster::Ended;
        if (entry->state == EntryState::Dot) {
            // Only the first two slots, offsets 0 and 32, may hold dot entries. In a continuing
            // cluster one of them means that another folder starts here.
            if (!folderStart || offset > kDirEntryBytes) return DirectoryCluster::NotEntries;
            ++entries;
            continue;
        }
        const bool plausible =
            entry->isLongNamePiece() ? PlausiblePiece(raw) : PlausibleShortEntry(raw, *entry, maxCluster, fat32);
        if (!plausible) return DirectoryCluster::NotEntries;
        ++entries;
    }
    // The count is still 0 here only when the buffer is shorter than one entry.
    return entries == 0 ? DirectoryCluster::NotEntries : DirectoryCluster::Full;
}

}  // namespace fat
