/*
 * Converts between the packed mapping pairs of an attribute and runs in memory. Sizing and
 * encoding both drive walkPairs, which trims the first run to the start VCN and turns LCNs into
 * differences, so the two agree on every pair. Decoding adds the differences up again in order,
 * collects the runs in a local vector and appends them to the caller's only after the whole array
 * has passed.
 */
#include "format/ntfs/NtfsRunList.h"

#include <limits>

namespace ntfs {
namespace {

using platform::Bytes;

constexpr std::size_t kMaxFieldBytes = 8;
// Keeping VCNs within the signed range lets them be cast to int64 without changing sign.
constexpr std::uint64_t kMaxVcn = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// One pair of mapping pairs to be written: where it starts, its length and,
// unless it is a hole without an LCN, the change of LCN from the previous pair.
struct Pair {
    std::int64_t vcn = 0;
    std::int64_t length = 0;
    bool hasLcn = false;
    std::int64_t lcnDelta = 0;
};

bool isEnd(std::span<const runlist_element> rl, std::size_t k) { return k >= rl.size() || rl[k].length == 0; }

// The run that holds `startVcn`, or nullopt when it lies outside the runlist.
std::optional<std::size_t> firstRunOf(std::span<const runlist_element> rl, std::int64_t startVcn) {
    // Stops at the last element that starts at or before startVcn. With runs at 0 and 4 and a
    // terminator at 8, VCN 5 selects index 1 and VCN 8 the terminator. The span must not be empty,
    // because rl[i] is read unchecked.
    std::size_t i = 0;
    while (!isEnd(rl, i) && i + 1 < rl.size() && startVcn >= rl[i + 1].vcn) ++i;
    if (startVcn < rl[i].vcn) return std::nullopt;
    // Starting exactly at the end is valid and produces no pairs, just the array's terminator.
    if (isEnd(rl, i)) return startVcn > rl[i].vcn ? std::nullopt : std::optional<std::size_t>(i);
    if (startVcn - rl[i].vcn >= rl[i].length) return std::nullopt;
    return i;
}

// Hands every pair that encodes `rl` from `startVcn` to `emit`, which answers
// false when the pair does not fit; `endVcn` is where the pairs stopped.
template <class Emit>
PairsFault walkPairs(std::span<const runlist_element> rl, std::int64_t startVcn, bool holesCarryLcn,
                     std::int64_t& endVcn, Emit emit) {
    endVcn = startVcn;
    if (startVcn < 0) return PairsFault::BadStart;
    if (rl.empty()) return startVcn == 0 ? PairsFault::None : PairsFault::BadStart;
    const auto first = firstRunOf(rl, startVcn);
    if (!first) return PairsFault::BadStart;
    std::int64_t previousLcn = 0;
    std::size_t k = *first;
    for (; !isEnd(rl, k); ++k) {
        const runlist_element& r = rl[k];
        // Only runs from the start VCN onward are tested, so an unmapped run before it does no
        // harm.
        if (r.length < 0 || r.lcn < LCN_HOLE)
            return r.lcn == LCN_RL_NOT_MAPPED ? PairsFault::Unmapped : PairsFault::BadRun;
        // Only the first run can be entered part way. A run at VCN 10, LCN 100, length 8, started
        // at VCN 13, becomes length 5 at LCN 103.
        const std::int64_t skip = k == *first ? startVcn - r.vcn : 0;
        Pair pair{r.vcn + skip, r.length - skip, r.lcn >= 0 || holesCarryLcn, 0};
        std::int64_t lcn = r.lcn;
        // A hole's LCN is a marker, not a position, so it is not moved by the skip.
        if (r.lcn >= 0 && __builtin_add_overflow(r.lcn, skip, &lcn)) return PairsFault::BadRun;
        // When holes carry an LCN, the marker -1 takes part in the differences: LCN 100, a hole,
        // then LCN 120 give 100, -101 and 121. Otherwise the hole leaves previousLcn alone and the
        // last difference is 20.
        if (pair.hasLcn) {
            pair.lcnDelta = lcn - previousLcn;
            previousLcn = lcn;
        }
        if (__builtin_add_overflow(pair.vcn, pair.length, &endVcn)) return PairsFault::BadRun;
        if (!emit(pair)) {
            // Reports the start of the pair that was refused, so a caller can continue encoding
            // from that VCN.
            endVcn = pair.vcn;
            return PairsFault::NoRoom;
        }
    }
    // Takes the end from the terminator when there is one; a span without one keeps the end of its
    // last pair.
    if (k < rl.size()) endVcn = rl[k].vcn;
    return PairsFault::None;
}

}  // namespace

// Drops low bytes until only sign extension remains, then adds a byte if the top one shows the
// wrong sign. For -0x100 the loop stops after the byte 00, whose sign bit is clear, so the result
// is 2 (00 FF).
int significantBytes(std::int64_t n) {
    int bytes = 0;
    std::int64_t rest = n;
    std::uint8_t last = 0;
    do {
        last = static_cast<std::uint8_t>(rest);
        rest >>= 8;
        ++bytes;
    } while (rest != 0 && rest != -1);
    // The top byte must carry the sign the value has.
    if ((n < 0 && (last & 0x80) == 0) || (n >= 0 && (last & 0x80) != 0)) ++bytes;
    return bytes;
}

int writeSignificantBytes(platform::MutableBytes dst, std::size_t at, std::int64_t n) {
    const int bytes = significantBytes(n);
    if (!platform::fits(dst.size(), at, static_cast<std::size_t>(bytes))) return 0;
    for (int i = 0; i < bytes; ++i)
        dst[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i < 8 ? n >> (8 * i) : (n < 0 ? 0xFF : 0));
    return bytes;
}

PairsFault mappingPairsSize(std::span<const runlist_element> rl, std::int64_t startVcn, bool holesCarryLcn,
                            std::size_t& size) {
    // Starts at 1 for the terminator.
    std::size_t total = 1;
    std::int64_t end = 0;
    const PairsFault fault = walkPairs(rl, startVcn, holesCarryLcn, end, [&](const Pair& p) {
        total += 1 + static_cast<std::size_t>(significantBytes(p.length));
        if (p.hasLcn) total += static_cast<std::size_t>(significantBytes(p.lcnDelta));
        return true;
    });
    if (fault == PairsFault::None) size = total;
    return fault;
}

PairsFault encodeMappingPairs(std::span<const runlist_element> rl, std::int64_t startVcn, bool holesCarryLcn,
                              platform::MutableBytes dst, std::int64_t& stopVcn) {
    stopVcn = startVcn;
    // Even an empty runlist needs one byte, and the terminator written at the end relies on dst[0]
    // existing.
    if (dst.empty()) return PairsFault::NoRoom;
    std::size_t pos = 0;
    const PairsFault fault = walkPairs(rl, startVcn, holesCarryLcn, stopVcn, [&](const Pair& p) {
        // The fields are written before their header byte. If the pair is then refused, their
        // bytes stay behind the terminator that takes the header's place.
        const int lengthBytes = writeSignificantBytes(dst, pos + 1, p.length);
        int lcnBytes = 0;
        if (lengthBytes != 0 && p.hasLcn) lcnBytes = writeSignificantBytes(dst, pos + 1 + lengthBytes, p.lcnDelta);
        const std::size_t next = pos + 1 + static_cast<std::size_t>(lengthBytes + lcnBytes);
        // The pair counts only when the byte after it can still end the array.
        if (lengthBytes == 0 || (p.hasLcn && lcnBytes == 0) || next >= dst.size()) return false;
        // A first run of length 5 at LCN 103 is written as 11 05 67, followed by 00 if it is the
        // last.
        dst[pos] = static_cast<std::uint8_t>(lengthBytes | (lcnBytes << 4));
        pos = next;
        return true;
    });
    // pos is within dst because a pair is accepted only if a byte remains after it. Other faults
    // leave the array without a terminator.
    if (fault == PairsFault::None || fault == PairsFault::NoRoom) dst[pos] = 0;
    return fault;
}

Fault decodeMappingPairs(Bytes pairs, std::uint64_t firstVcn, std::vector<Run>& runs) {
    if (firstVcn > kMaxVcn) return Fault::BadField;
    std::vector<Run> decoded;
    std::uint64_t vcn = firstVcn;
    std::int64_t lcn = 0;
    std::size_t pos = 0;
    for (;;) {
        const auto header = platform::u8(pairs, pos);
        if (!header) return Fault::MissingTerminator;
        if (*header == 0) break;
        const std::size_t lengthBytes = *header & 0x0F;
        const std::size_t deltaBytes = *header >> 4;
        if (lengthBytes == 0 || lengthBytes > kMaxFieldBytes || deltaBytes > kMaxFieldBytes) return Fault::BadField;
        // The length is read as signed, so a single byte C8 is negative and rejected; 200 clusters
        // need C8 00.
        const auto length = platform::leSignedN(pairs, pos + 1, lengthBytes);
        if (!length) return Fault::PastEnd;
        if (*length <= 0) return Fault::BadField;
        // From VCN 0, the bytes 11 08 64 11 04 F0 00 decode to 8 clusters at LCN 100 and 4
        // clusters at LCN 84, since F0 is -16.
        Run run{vcn, kHoleLcn, static_cast<std::uint64_t>(*length)};
        if (deltaBytes != 0) {
            const auto delta = platform::leSignedN(pairs, pos + 1 + lengthBytes, deltaBytes);
            if (!delta) return Fault::PastEnd;
            // lcn outlives the loop pass and a hole leaves it unchanged, so the next difference
            // counts from the last real run.
            if (__builtin_add_overflow(lcn, *delta, &lcn)) return Fault::Overflow;
            if (lcn < 0) return Fault::BadField;
            run.lcn = lcn;
        }
        // Compared by subtraction because the sum could overflow. vcn stays at or below kMaxVcn,
        // so the subtraction cannot wrap.
        if (run.length > kMaxVcn - vcn) return Fault::Overflow;
        // The run's last cluster must also be a valid signed LCN, which keeps the addition in
        // lcnOf from overflowing for decoded runs.
        if (run.lcn >= 0 && run.length - 1 > kMaxVcn - static_cast<std::uint64_t>(run.lcn)) return Fault::Overflow;
        vcn += run.length;
        decoded.push_back(run);
        pos += 1 + lengthBytes + deltaBytes;
    }
    runs.insert(runs.end(), decoded.begin(), decoded.end());
    return Fault::None;
}

Fault decodeRunList(const Attribute& attribute, std::vector<Run>& runs) {
    if (!attribute.nonResident) return Fault::BadField;
    std::vector<Run> decoded;
    if (const Fault f = decodeMappingPairs(attribute.mappingPairs, attribute.lowestVcn, decoded); f != Fault::None)
        return f;
    const std::uint64_t end = decoded.empty() ? attribute.lowestVcn : decoded.back().endVcn();
    // An attribute without clusters stores a highest VCN of -1; some writers
    // leave 0 in a base extent, which says nothing.
    const std::int64_t highest = static_cast<std::int64_t>(attribute.highestVcn);
    if (highest < -1) return Fault::BadField;
    // Twelve clusters from VCN 0 end at VCN 11, so a highest VCN of 11 passes and 10 fails. Runs
    // that stop short of the highest VCN are accepted.
    if (highest != 0 && static_cast<std::int64_t>(end) - 1 > highest) return Fault::BadField;
    runs.insert(runs.end(), decoded.begin(), decoded.end());
    return Fault::None;
}

// Scans from the front and returns the first match. In a run of 4 clusters at VCN 8 and LCN 84,
// VCN 10 gives 86, while VCN 12 is already outside.
std::optional<std::int64_t> lcnOf(std::span<const Run> runs, std::uint64_t vcn) {
    for (const Run& r : runs) {
        if (vcn < r.vcn || vcn >= r.endVcn()) continue;
        return r.isHole() ? kHoleLcn : r.lcn + static_cast<std::int64_t>(vcn - r.vcn);
    }
    return std::nullopt;
}

}  // namespace ntfs
