#include "format/ntfs/NtfsRunList.h"

#include <limits>

namespace ntfs {
namespace {

using platform::Bytes;

constexpr std::size_t kMaxFieldBytes = 8;
constexpr std::uint64_t kMaxVcn = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

}  // namespace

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
        const auto length = platform::leSignedN(pairs, pos + 1, lengthBytes);
        if (!length) return Fault::PastEnd;
        if (*length <= 0) return Fault::BadField;
        Run run{vcn, kHoleLcn, static_cast<std::uint64_t>(*length)};
        if (deltaBytes != 0) {
            const auto delta = platform::leSignedN(pairs, pos + 1 + lengthBytes, deltaBytes);
            if (!delta) return Fault::PastEnd;
            if (__builtin_add_overflow(lcn, *delta, &lcn)) return Fault::Overflow;
            if (lcn < 0) return Fault::BadField;
            run.lcn = lcn;
        }
        if (run.length > kMaxVcn - vcn) return Fault::Overflow;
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
    if (highest != 0 && static_cast<std::int64_t>(end) - 1 > highest) return Fault::BadField;
    runs.insert(runs.end(), decoded.begin(), decoded.end());
    return Fault::None;
}

std::optional<std::int64_t> lcnOf(std::span<const Run> runs, std::uint64_t vcn) {
    for (const Run& r : runs) {
        if (vcn < r.vcn || vcn >= r.endVcn()) continue;
        return r.isHole() ? kHoleLcn : r.lcn + static_cast<std::int64_t>(vcn - r.vcn);
    }
    return std::nullopt;
}

}  // namespace ntfs
