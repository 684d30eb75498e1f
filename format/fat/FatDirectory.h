// Walking the entries of a directory, one cluster (or the fixed FAT12/16 root
// area) at a time, pairing every short entry with the long name before it.
//
// The walker keeps its long-name pieces between feeds, so a name whose
// pieces end one cluster and whose short entry starts the next stays whole
// when the caller feeds the clusters in chain order.
#pragma once

#include "format/ByteReader.h"
#include "format/fat/FatDirEntry.h"
#include "format/fat/FatLongName.h"

#include <cstddef>
#include <functional>

namespace fat {

struct DirItem {
    DirEntry entry;
    LongName longName;
    std::size_t offset = 0;  // of the short entry within the buffer fed
};

// What a visitor wants after an item.
enum class Visit : std::uint8_t { Continue, Stop };

enum class WalkState : std::uint8_t {
    More,     // every entry of the buffer was seen; the next cluster may hold more
    Ended,    // the end marker was met: nothing follows in this directory
    Stopped,  // the visitor asked to stop
};

class DirectoryWalker {
public:
    // With stopAtEnd false, entries after the end marker are read too (a
    // recovery reader may look past it); the marker entries themselves are
    // never reported.
    explicit DirectoryWalker(bool stopAtEnd = true) : stopAtEnd_(stopAtEnd) {}

    // Reports every short entry (files, folders, volume labels, "." and "..")
    // of `directory`, whole 32-byte entries only.
    WalkState feed(platform::Bytes directory, const std::function<Visit(const DirItem&)>& visit);

private:
    LongNameCollector names_;
    bool stopAtEnd_;
};

// True when `cluster` begins with a folder's "." and ".." entries, both
// marked as folders, and the "." entry names `firstCluster` (0 accepts any):
// the test that a folder's first cluster, deleted or not, still holds it.
bool startsFolder(platform::Bytes cluster, std::uint32_t firstCluster, bool fat32);

// What a cluster that may continue a directory holds.
enum class DirectoryCluster : std::uint8_t {
    NotEntries,  // something else: an entry no FAT writer makes, "." entries, or nothing before an end marker
    Full,        // valid entries to its last byte: the directory may go on in another cluster
    Ended,       // valid entries up to an end marker: the directory ends here
};

// Judges `cluster` by the usual undelete rule for a deleted folder whose
// chain was cleared: the clusters after its first one still belong to it
// while they hold plausible entries. An entry is plausible when its name bytes
// are ones a FAT writer stores, its reserved attribute bits are clear, and its
// first cluster is 0 or a data cluster up to `maxCluster`; a long-name piece
// when its order byte, type and cluster field are those of a piece. "." and
// ".." entries belong only at the start of a folder's first cluster
// (`folderStart`).
DirectoryCluster judgeDirectoryCluster(platform::Bytes cluster, std::uint32_t maxCluster, bool fat32,
                                       bool folderStart = false);

}  // namespace fat
