// Mapping pairs: where a non-resident attribute's clusters lie.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "format/ByteReader.h"
#include "format/ntfs/NtfsAttribute.h"
#include "format/ntfs/NtfsFault.h"

namespace ntfs {

// The LCN of a run that has no clusters: it reads as zeros.
inline constexpr std::int64_t kHoleLcn = -1;

struct Run {
    std::uint64_t vcn = 0;     // first virtual cluster
    std::int64_t lcn = 0;      // first logical cluster, or kHoleLcn
    std::uint64_t length = 0;  // clusters, never 0

    bool isHole() const { return lcn == kHoleLcn; }
    std::uint64_t endVcn() const { return vcn + length; }
    bool operator==(const Run&) const = default;
};

// Appends the runs of a mapping-pairs array to `runs`, the first starting at
// `firstVcn`. Each pair: a header byte (low nibble: bytes of the length, high
// nibble: bytes of the signed LCN delta from the previous real run; 0 bytes of
// delta make a hole), ending at a 0 header. Every field must lie inside `pairs`;
// lengths are positive, LCNs never negative, VCN and LCN sums never overflow.
// On a fault `runs` is left as it was.
Fault decodeMappingPairs(platform::Bytes pairs, std::uint64_t firstVcn, std::vector<Run>& runs);

// The runs of one non-resident attribute (one extent), from its lowest VCN; the
// runs must not pass its highest VCN.
Fault decodeRunList(const Attribute& attribute, std::vector<Run>& runs);

// The LCN that holds `vcn`: a cluster number, kHoleLcn inside a hole, nullopt
// when no run covers it.
std::optional<std::int64_t> lcnOf(std::span<const Run> runs, std::uint64_t vcn);

}  // namespace ntfs
