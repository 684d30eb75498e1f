// Following a cluster chain through the FAT.
//
// The walker asks an entry source for one entry at a time, so the caller
// decides where the FAT comes from (the whole table in memory, a window it
// reloads on demand, a test table). Each cluster is marked in a bitmap as it
// is visited: a repeat is found in constant time, and the bitmap is cleared
// by walking the result, so reusing one walker over many chains costs only
// the chains' own length.
#pragma once

#include "format/fat/FatBootSector.h"
#include "format/fat/FatTable.h"
#include "format/fat/FatType.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace fat {

// The entry of a cluster, or nullopt when it cannot be read.
using FatEntrySource = std::function<std::optional<std::uint32_t>(std::uint32_t cluster)>;

// Why a walk stopped.
enum class ChainEnd : std::uint8_t {
    EndOfChain,    // an end-of-chain mark: the chain is complete
    Free,          // a free entry inside the chain
    Bad,           // a bad-cluster mark inside the chain
    Reserved,      // a reserved value
    OutOfRange,    // a next cluster past the volume's last cluster
    Loop,          // a next cluster already in the chain
    Limit,         // the caller's limit on the chain length was reached
    Unreadable,    // the entry source could not give an entry
    InvalidStart,  // the first cluster is 0, 1 or past the volume
};

const char* describeChainEnd(ChainEnd end);

struct ChainResult {
    std::vector<std::uint32_t> clusters;  // in chain order, each one a data cluster
    ChainEnd end = ChainEnd::InvalidStart;
    bool complete() const { return end == ChainEnd::EndOfChain; }
};

class ChainWalker {
public:
    ChainWalker(FatType type, std::uint32_t maxCluster);

    // Follows the chain from `first`, keeping at most `limit` clusters (the
    // first one always). A next value that is no data cluster ends the walk
    // without being added.
    ChainResult walk(std::uint32_t first, const FatEntrySource& entries, std::size_t limit);
    ChainResult walk(std::uint32_t first, const FatEntrySource& entries) {
        return walk(first, entries, maxChainLength());
    }

    // No chain is longer than the volume has clusters.
    std::size_t maxChainLength() const { return maxCluster_ >= kFirstDataCluster ? maxCluster_ - 1 : 0; }

private:
    bool testAndSet(std::uint32_t cluster);
    void clear(const std::vector<std::uint32_t>& clusters);

    FatType type_;
    std::uint32_t maxCluster_;
    std::vector<std::uint64_t> visited_;
};

// An entry source over a FAT held in memory from its first byte.
FatEntrySource fatEntriesFrom(FatType type, platform::Bytes fat);

// The clusters a deleted file whose FAT entries were cleared most likely
// held: `bytes` worth of consecutive clusters from `first`, cut at the
// volume's last cluster. Empty when `first` is no data cluster.
std::vector<std::uint32_t> contiguousClusters(const FatLayout& layout, std::uint32_t first, std::uint64_t bytes);

// One walk with a walker of its own.
ChainResult walkChain(FatType type, std::uint32_t maxCluster, std::uint32_t first, const FatEntrySource& entries);

}  // namespace fat
