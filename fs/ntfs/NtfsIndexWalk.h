// The folder entries of one "$I30" index node, read from the bytes of an
// $INDEX_ROOT value or of an "INDX" block as they come off the disk. Every
// offset, length and name is checked against the buffer, so damaged or hostile
// bytes end the walk early instead of being read past.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "format/ByteReader.h"
#include "format/ntfs/NtfsAttributeValues.h"

namespace ntfs {

// One key of a folder index: the file it names and that file's $FILE_NAME.
struct IndexedFile {
    std::uint64_t mftRecord = 0;  // low 48 bits of the entry's file reference
    FileName key;
};

// Index blocks of other sizes are not believed.
inline constexpr std::uint32_t kMinIndexBlockBytes = 512;
inline constexpr std::uint32_t kMaxIndexBlockBytes = 65536;
bool saneIndexBlockSize(std::uint32_t bytes);

// Appends the keys of the node whose header sits at `headerAt` (16 in an
// $INDEX_ROOT value, 24 in an index block). Entries with a child pointer carry
// a real key too; the end entry, a length below 16 or past the node, and a key
// too short for a $FILE_NAME end or skip as they must. False when the node
// header itself is unusable.
bool walkIndexNode(platform::Bytes node, std::size_t headerAt, std::vector<IndexedFile>& out);

// The keys of an $INDEX_ROOT value; the index block size it names goes to
// `blockSize` (0 when the value is too short to hold it).
bool walkIndexRootValue(platform::Bytes value, std::uint32_t& blockSize, std::vector<IndexedFile>& out);

// The keys of one index block read from disk: the "INDX" magic, the
// update-sequence fix-up (done here, in place) and the node's own allocated
// size are checked first; a block that fails any of them gives nothing.
bool walkIndexBlock(std::span<std::uint8_t> block, std::vector<IndexedFile>& out);

}  // namespace ntfs
