/*
 * Follows FAT chains one entry at a time, and guesses a contiguous run where no chain is left to
 * follow. The walker marks clusters in a bitmap that it keeps between walks; each return from walk
 * after marking has begun first clears the marks it set, so the next walk starts from an empty
 * bitmap. A walk that breaks off still returns the clusters gathered so far, together with the
 * reason it stopped.
 */
#include "format/fat/FatChain.h"

#include <algorithm>

namespace fat {

namespace {

// The walker calls this only for kinds other than Next; the final return gives Next a defined
// result all the same.
ChainEnd endFor(EntryKind kind) {
    switch (kind) {
        case EntryKind::Free: return ChainEnd::Free;
        case EntryKind::EndOfChain: return ChainEnd::EndOfChain;
        case EntryKind::Bad: return ChainEnd::Bad;
        case EntryKind::Reserved: return ChainEnd::Reserved;
        case EntryKind::OutOfRange: return ChainEnd::OutOfRange;
        case EntryKind::Next: break;
    }
    return ChainEnd::OutOfRange;
}

}  // namespace

const char* describeChainEnd(ChainEnd end) {
    switch (end) {
        case ChainEnd::EndOfChain: return "end of chain";
        case ChainEnd::Free: return "free cluster inside the chain";
        case ChainEnd::Bad: return "bad cluster inside the chain";
        case ChainEnd::Reserved: return "reserved FAT value inside the chain";
        case ChainEnd::OutOfRange: return "cluster outside the volume";
        case ChainEnd::Loop: return "chain loops back on itself";
        case ChainEnd::Limit: return "chain longer than allowed";
        case ChainEnd::Unreadable: return "FAT entry could not be read";
        case ChainEnd::InvalidStart: return "first cluster is not a data cluster";
    }
    return "unknown";
}

ChainWalker::ChainWalker(FatType type, std::uint32_t maxCluster) : type_(type), maxCluster_(maxCluster) {}

// The bitmap is allocated on first use and covers 0 to maxCluster_, so a larger number must not be
// passed in. Cluster 130 is bit 2 of word 2.
bool ChainWalker::testAndSet(std::uint32_t cluster) {
    if (visited_.empty()) visited_.assign(std::size_t{maxCluster_} / 64 + 1, 0);
    std::uint64_t& word = visited_[cluster / 64];
    const std::uint64_t bit = std::uint64_t{1} << (cluster % 64);
    const bool seen = (word & bit) != 0;
    word |= bit;
    return seen;
}

void ChainWalker::clear(const std::vector<std::uint32_t>& clusters) {
    for (std::uint32_t c : clusters) visited_[c / 64] &= ~(std::uint64_t{1} << (c % 64));
}

ChainResult ChainWalker::walk(std::uint32_t first, const FatEntrySource& entries, std::size_t limit) {
    ChainResult result;
    // Returns with the default end, InvalidStart, and touches no bitmap.
    if (first < kFirstDataCluster || first > maxCluster_) return result;
    std::uint32_t current = first;
    // Marking the first cluster makes a chain that leads back to its start count as a loop.
    testAndSet(current);
    result.clusters.push_back(current);
    for (;;) {
        auto value = entries(current);
        if (!value) {
            result.end = ChainEnd::Unreadable;
            break;
        }
        const EntryKind kind = classifyEntry(type_, *value, maxCluster_);
        if (kind != EntryKind::Next) {
            result.end = endFor(kind);
            break;
        }
        // Drops bits that are not part of the cluster number, such as the top four of a FAT32
        // entry.
        current = *value & fatEntryMask(type_);
        if (testAndSet(current)) {
            result.end = ChainEnd::Loop;
            break;
        }
        result.clusters.push_back(current);
        if (result.clusters.size() > limit) {
            // Clearing must come before pop_back: the surplus cluster is already marked, and a
            // mark left behind would show up as a false loop in a later walk. With a limit of 3,
            // only a fourth cluster leads here.
            clear(result.clusters);
            result.clusters.pop_back();
            result.end = ChainEnd::Limit;
            return result;
        }
    }
    clear(result.clusters);
    return result;
}

FatEntrySource fatEntriesFrom(FatType type, platform::Bytes fat) {
    return [type, fat](std::uint32_t cluster) { return readFatEntry(type, fat, cluster); };
}

std::vector<std::uint32_t> contiguousClusters(const FatLayout& layout, std::uint32_t first, std::uint64_t bytes) {
    std::vector<std::uint32_t> clusters;
    if (!layout.isDataCluster(first) || layout.bytesPerCluster == 0) return clusters;
    // Rounds up, and grants one cluster even for 0 bytes; 10000 bytes at 4096 per cluster need 3.
    const std::uint64_t wanted =
        std::max<std::uint64_t>(1, (bytes + layout.bytesPerCluster - 1) / layout.bytesPerCluster);
    const std::uint64_t available = std::uint64_t{layout.maxCluster()} - first + 1;
    const std::uint64_t count = std::min(wanted, available);
    clusters.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) clusters.push_back(static_cast<std::uint32_t>(first + i));
    return clusters;
}

ChainResult walkChain(FatType type, std::uint32_t maxCluster, std::uint32_t first, const FatEntrySource& entries) {
    // Each call builds a new bitmap, so code that walks many chains should keep one ChainWalker.
    ChainWalker walker(type, maxCluster);
    return walker.walk(first, entries);
}

}  // namespace fat
