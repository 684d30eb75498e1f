// Mapping pairs decoded and encoded back: whatever decodes encodes to pairs
// that decode to the same runs and are never longer, encoding is stable, a
// destination too small for the pairs still gets a terminated prefix of them,
// and encoding from inside the runlist gives its tail.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "format/ntfs/NtfsRunList.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void check(bool condition) {
    if (!condition) std::abort();
}

ntfs::runlist runlistOf(const std::vector<ntfs::Run>& runs, std::int64_t first) {
    ntfs::runlist rl;
    std::int64_t end = first;
    for (const ntfs::Run& r : runs) {
        rl.push_back({static_cast<std::int64_t>(r.vcn), r.lcn, static_cast<std::int64_t>(r.length)});
        end = static_cast<std::int64_t>(r.endVcn());
    }
    rl.push_back({end, ntfs::LCN_ENOENT, 0});
    return rl;
}

Bytes encode(const ntfs::runlist& rl, std::int64_t start) {
    std::size_t size = 0;
    check(ntfs::mappingPairsSize(rl, start, false, size) == ntfs::PairsFault::None);
    Bytes pairs(size);
    std::int64_t stop = 0;
    check(ntfs::encodeMappingPairs(rl, start, false, pairs, stop) == ntfs::PairsFault::None);
    check(stop == rl.back().vcn);
    return pairs;
}

std::vector<ntfs::Run> decode(const Bytes& pairs, std::uint64_t first) {
    std::vector<ntfs::Run> runs;
    check(ntfs::decodeMappingPairs(pairs, first, runs) == ntfs::Fault::None);
    return runs;
}

// Runs from the start of a runlist's encoding up to where a short
// destination made the encoder stop.
void checkShortDestination(const ntfs::runlist& rl, const std::vector<ntfs::Run>& runs, std::size_t room) {
    Bytes pairs(room);
    std::int64_t stop = 0;
    const ntfs::PairsFault fault = ntfs::encodeMappingPairs(rl, rl.front().vcn, false, pairs, stop);
    if (fault != ntfs::PairsFault::NoRoom) return;
    if (room == 0) return;
    const auto prefix = decode(pairs, static_cast<std::uint64_t>(rl.front().vcn));
    check(prefix.size() < runs.size() || runs.empty());
    for (std::size_t i = 0; i < prefix.size(); ++i) check(prefix[i] == runs[i]);
    check(stop == (prefix.empty() ? rl.front().vcn : static_cast<std::int64_t>(prefix.back().endVcn())));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint64_t first = data[0] % 4 == 0 ? 0 : data[0];
    const std::size_t room = data[1];
    const Bytes input(data + 2, data + size);
    std::vector<ntfs::Run> runs;
    if (ntfs::decodeMappingPairs(input, first, runs) != ntfs::Fault::None) return 0;
    const auto rl = runlistOf(runs, static_cast<std::int64_t>(first));
    const Bytes pairs = encode(rl, static_cast<std::int64_t>(first));
    check(decode(pairs, first) == runs);
    check(encode(runlistOf(decode(pairs, first), static_cast<std::int64_t>(first)), static_cast<std::int64_t>(first)) ==
          pairs);
    // The encoder's fields are the shortest, so its pairs never outgrow the input's.
    check(pairs.size() <= input.size());
    checkShortDestination(rl, runs, room);
    // Encoding from inside the runlist gives the tail of its runs.
    if (!runs.empty()) {
        const std::int64_t middle = rl.front().vcn + (rl.back().vcn - rl.front().vcn) / 2;
        const Bytes tail = encode(rl, middle);
        const auto tailRuns = decode(tail, static_cast<std::uint64_t>(middle));
        std::int64_t vcn = middle;
        for (const ntfs::Run& r : tailRuns) {
            check(static_cast<std::int64_t>(r.vcn) == vcn);
            vcn = static_cast<std::int64_t>(r.endVcn());
        }
        check(vcn == rl.back().vcn);
    }
    return 0;
}
