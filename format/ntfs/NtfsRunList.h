// Mapping pairs: where a non-resident attribute's clusters lie, decoded into
// runs and encoded back from a runlist.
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

// ---- Runlists ---------------------------------------------------------------

// One run of a runlist: VCN, LCN (or a marker below) and length in clusters.
struct runlist_element {
    std::int64_t vcn = 0;
    std::int64_t lcn = 0;
    std::int64_t length = 0;
    bool operator==(const runlist_element&) const = default;
};
// Ascending runs closed by a terminator of length 0.
using runlist = std::vector<runlist_element>;

inline constexpr std::int64_t LCN_HOLE = -1;
inline constexpr std::int64_t LCN_RL_NOT_MAPPED = -2;
inline constexpr std::int64_t LCN_ENOENT = -3;
inline constexpr std::int64_t LCN_EINVAL = -4;

// ---- Encoding ----------------------------------------------------------------

// Why a runlist could not be sized or encoded as mapping pairs.
enum class PairsFault : std::uint8_t {
    None,
    NoRoom,    // the destination ended first; what was written is terminated
    BadStart,  // the start VCN lies outside the runlist
    Unmapped,  // a run that is not mapped (LCN_RL_NOT_MAPPED) must be encoded
    BadRun,    // a negative length or an LCN below LCN_HOLE
};

// Bytes that `n` takes as a signed little-endian field of minimal width: 0x7F
// takes 1, 0x80 takes 2 (80 00), -1 takes 1 (FF), -0x81 takes 2 (7F FF), 0 takes 1.
int significantBytes(std::int64_t n);

// Writes `n` in minimal width at dst[at]; the bytes written, or 0 (nothing
// written) when they do not fit.
int writeSignificantBytes(platform::MutableBytes dst, std::size_t at, std::int64_t n);

// The bytes of the mapping pairs that encode `rl` from `startVcn` to its end,
// terminator included. Holes carry an LCN change only when `holesCarryLcn`
// (volumes before version 3). An empty runlist encodes from VCN 0 as the
// terminator alone. The runlist ends at its first element of length 0 or at
// the end of the span.
PairsFault mappingPairsSize(std::span<const runlist_element> rl, std::int64_t startVcn, bool holesCarryLcn,
                            std::size_t& size);

// Encodes as `mappingPairsSize` sizes into `dst`; `stopVcn` receives the VCN at
// which encoding stopped (the runlist's end when all fitted). A pair that does
// not fit, with room left for a terminator after it, ends the array there
// (NoRoom): what was written stays a valid, terminated array.
PairsFault encodeMappingPairs(std::span<const runlist_element> rl, std::int64_t startVcn, bool holesCarryLcn,
                              platform::MutableBytes dst, std::int64_t& stopVcn);

// ---- Decoding -----------------------------------------------------------------

// The runs of one non-resident attribute (one extent), from its lowest VCN; the
// runs must not pass its highest VCN.
Fault decodeRunList(const Attribute& attribute, std::vector<Run>& runs);

// The LCN that holds `vcn`: a cluster number, kHoleLcn inside a hole, nullopt
// when no run covers it.
std::optional<std::int64_t> lcnOf(std::span<const Run> runs, std::uint64_t vcn);

}  // namespace ntfs
