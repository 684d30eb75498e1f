// Feeds arbitrary bytes through the FAT decoders: the first 512 bytes as a
// boot sector, the rest as directory entries and long-name pieces, and the
// whole input as a FAT whose chains are followed. Checks the promises the
// readers rely on: mapped clusters lie in the volume, chains hold only data
// clusters without repeats, names stay within their limits.
#include "format/fat/FatBootSector.h"
#include "format/fat/FatChain.h"
#include "format/fat/FatDirectory.h"
#include "format/fat/FatFsInfo.h"

#include <algorithm>
#include <cstdlib>
#include <set>

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

void fuzzBootSector(platform::Bytes input) {
    auto boot = fat::decodeBootSector(input);
    if (!boot) return;
    fat::decodeFsInfo(input);
    auto result = fat::computeLayout(*boot);
    check(result.layout.has_value() == (result.problem == fat::BootProblem::None));
    if (!result.layout) return;
    const fat::FatLayout& l = *result.layout;
    check(!l.clusterFirstSector(0) && !l.clusterFirstSector(1) && !l.clusterFirstSector(l.clusterCount + 2));
    // Total sectors may end inside the first cluster: then there is none.
    if (l.clusterCount == 0) {
        check(!l.clusterOfSector(l.firstDataSector));
        return;
    }
    for (std::uint64_t c : {std::uint64_t{2}, l.clusterCount + 1}) {
        auto sector = l.clusterFirstSector(c);
        check(sector && *sector >= l.firstDataSector && *sector < l.totalSectors);
        check(l.clusterOfSector(*sector) == c);
    }
}

void fuzzDirectory(platform::Bytes input, bool stopAtEnd) {
    fat::DirectoryWalker walker(stopAtEnd);
    // Two halves, as two clusters of one folder.
    const std::size_t half = input.size() / 64 * 32;
    for (auto part : {input.first(half), input.subspan(half)}) {
        walker.feed(part, [](const fat::DirItem& item) {
            check(!item.entry.isLongNamePiece() && item.entry.state != fat::EntryState::End);
            check(item.entry.shortName().size() <= 12);
            if (item.longName.usable()) check(item.longName.name.size() <= fat::kMaxLongNameUnits);
            check(item.longName.name.size() <= fat::kMaxLfnPieces * fat::kLfnUnitsPerPiece);
            return fat::Visit::Continue;
        });
    }
}

void fuzzChains(platform::Bytes input) {
    if (input.empty()) return;
    const auto type = static_cast<fat::FatType>(input[0] % 3);
    const auto maxCluster =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(fat::fatEntryCapacity(type, input.size()), 1u << 16) + 1);
    fat::ChainWalker walker(type, maxCluster);
    const auto source = fat::fatEntriesFrom(type, input);
    for (std::uint32_t first = 0; first < std::min<std::uint32_t>(maxCluster + 2, 64); ++first) {
        auto chain = walker.walk(first, source);
        std::set<std::uint32_t> seen;
        for (std::uint32_t c : chain.clusters) check(c >= 2 && c <= maxCluster && seen.insert(c).second);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const platform::Bytes input(data, size);
    fuzzBootSector(input);
    fuzzDirectory(input, true);
    fuzzDirectory(input, false);
    for (const bool start : {false, true}) fat::judgeDirectoryCluster(input, 1u << 20, input.size() % 2 == 0, start);
    fuzzChains(input);
    return 0;
}
