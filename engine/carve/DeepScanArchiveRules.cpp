#include "engine/carve/DeepScanArchiveRules.h"

#include "engine/carve/DeepScanTypes.h"

#include <optional>

namespace engine {

using platform::Bytes;

namespace {

constexpr std::uint64_t kZipLimit = 600000000;
constexpr std::uint64_t kRarLimit = 500000000;
constexpr std::uint64_t kRarEndBlockBytes = 7;

constexpr std::uint32_t kLocalHeader = 0x04034B50;
constexpr std::uint32_t kCentralHeader = 0x02014B50;
constexpr std::uint32_t kEndOfCentralDir = 0x06054B50;
constexpr std::uint32_t kDigitalSignature = 0x05054B50;
constexpr std::uint32_t kZip64EndRecord = 0x06064B50;
constexpr std::uint32_t kZip64EndLocator = 0x07064B50;
constexpr std::uint32_t kArchiveExtraData = 0x08064B50;
constexpr std::uint32_t kDataDescriptor = 0x08074B50;
constexpr std::uint64_t kLocalHeaderBytes = 30;
// Bits 7 to 10, 14 and 15 of the general-purpose flags are unused.
constexpr std::uint16_t kUnusedFlags = 0xC780;
constexpr std::uint16_t kSizesInDescriptor = 0x0008;
// Methods 0 to 20 are PKWARE's own; 93 to 99 those taken up since.
constexpr std::uint16_t kLastPkwareMethod = 20;

struct ZipStep {
    std::uint64_t advance = 0;  // bytes of the record at q; 0 ends the walk before it
    bool last = false;          // the record ends the archive
};

// One record's length from its fixed head, or nothing when the record is not
// a zip record or its head is cut off by the end of the device.
ZipStep ZipRecord(DeepScanReader& r, std::uint64_t q, std::uint32_t sig) {
    auto field = [&](std::uint64_t at, std::size_t width) -> std::optional<std::uint64_t> {
        auto bytes = r.Get(q + at, width);
        return bytes ? platform::leN(*bytes, 0, width) : std::nullopt;
    };
    switch (sig) {
        case kLocalHeader: {
            auto c = field(18, 4), n = field(26, 2), e = field(28, 2);
            if (!c || !n || !e) return {};
            // A zero total is an entry whose sizes went to a data descriptor:
            // the walk stops at its data.
            return {30 + *c + *n + *e, *c + *n + *e == 0};
        }
        case kCentralHeader: {
            auto n = field(28, 2), e = field(30, 2), m = field(32, 2);
            if (!n || !e || !m) return {};
            return {46 + *n + *e + *m, *n + *e + *m == 0};
        }
        case kEndOfCentralDir: {
            auto m = field(20, 2);
            return m ? ZipStep{22 + *m, true} : ZipStep{};
        }
        case kDigitalSignature: {
            auto m = field(4, 2);
            return m ? ZipStep{6 + *m, false} : ZipStep{};
        }
        case kZip64EndRecord: {
            auto m = field(4, 8);
            return m && *m <= kZipLimit ? ZipStep{12 + *m, false} : ZipStep{};
        }
        case kZip64EndLocator: return {20, false};
        case kArchiveExtraData: {
            auto m = field(4, 4);
            return m ? ZipStep{8 + *m, false} : ZipStep{};
        }
        default: return {};
    }
}

bool IsZipRecord(std::uint32_t sig) {
    switch (sig) {
        case kLocalHeader:
        case kCentralHeader:
        case kEndOfCentralDir:
        case kDigitalSignature:
        case kZip64EndRecord:
        case kZip64EndLocator:
        case kArchiveExtraData:
        case kDataDescriptor: return true;
        default: return false;
    }
}

// True when a zip record starts at q, or the device ends right there.
bool RecordOrEndAt(DeepScanReader& r, std::uint64_t q) {
    if (auto sig = r.Le32(q)) return IsZipRecord(*sig);
    return q > 0 && !r.Get(q, 1) && r.Get(q - 1, 1);
}

// "PK" 03 04 starts one sector in four billion of random-looking data, and
// the sizes after it would claim up to 4 GB. The first entry is taken only
// when its flags and method are ones that writers use and, where its
// compressed size is known, another zip record follows its data (directly,
// or after a data descriptor without its signature). An entry whose sizes
// went to a data descriptor (compressed size 0) gives nothing to check and
// claims no more than its header.
bool FirstEntryHolds(DeepScanReader& r) {
    auto head = r.Get(0, kLocalHeaderBytes);
    if (!head) return false;
    const std::uint16_t flags = *platform::le16(*head, 6);
    const std::uint16_t method = *platform::le16(*head, 8);
    const std::uint64_t compressed = *platform::le32(*head, 18);
    if ((flags & kUnusedFlags) != 0 || !(method <= kLastPkwareMethod || (method >= 93 && method <= 99))) return false;
    if (compressed == 0) return true;
    const std::uint64_t next = kLocalHeaderBytes + *platform::le16(*head, 26) + *platform::le16(*head, 28) + compressed;
    if (RecordOrEndAt(r, next)) return true;
    const bool descriptor = (flags & kSizesInDescriptor) != 0;
    return descriptor && (RecordOrEndAt(r, next + 12) || RecordOrEndAt(r, next + 20));
}

}  // namespace

std::uint32_t GetZipFileSize(DeepScanByteSource& device, std::uint64_t offset) {
    DeepScanReader r(device, offset);
    if (!FirstEntryHolds(r)) return 0;
    std::uint64_t q = 0;
    while (q <= kZipLimit) {
        auto sig = r.Le32(q);
        if (!sig) break;
        const ZipStep step = ZipRecord(r, q, *sig);
        if (step.advance == 0) break;
        // A record that runs past the device's end is none of the archive's:
        // a header that is only "PK" 03 04 met by chance in other data (a
        // song's frames) would claim gigabytes, and the scan would pass
        // over every sector after it.
        if (!device.Holds(offset + q, step.advance)) break;
        q += step.advance;
        if (step.last) break;
    }
    return ClampCarvedSize(q);
}

// Blocks of types 72 to 7A; the walk stops at the end-of-archive block (7B)
// or at whatever follows the archive, and the 7-byte end block is counted in.
std::uint32_t GetRarFileSize(DeepScanByteSource& device, std::uint64_t offset) {
    DeepScanReader r(device, offset);
    std::uint64_t q = 0;
    while (q <= kRarLimit) {
        auto head = r.Get(q, 11);
        if (!head) break;
        const std::uint8_t type = (*head)[2];
        if (type < 0x72 || type > 0x7A) break;
        const std::uint64_t headBytes = *platform::le16(*head, 5);
        const bool hasData = type == 0x74 || type == 0x77 || type == 0x7A;
        const std::uint64_t dataBytes = hasData ? *platform::le32(*head, 7) : 0;
        if (headBytes + dataBytes == 0) break;
        q += headBytes + dataBytes;
    }
    return ClampCarvedSize(q + kRarEndBlockBytes);
}

}  // namespace engine
