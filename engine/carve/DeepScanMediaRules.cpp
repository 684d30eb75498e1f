#include "engine/carve/DeepScanMediaRules.h"

#include "engine/carve/DeepScanText.h"
#include "engine/carve/DeepScanTypes.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace engine {

using platform::Bytes;

namespace {

constexpr std::uint64_t kAtomWalkLimit = 400000000;
constexpr std::uint64_t kMovLimit = 2000000000;
constexpr std::uint64_t kMidLimit = 200000000;
constexpr std::uint64_t kFlvLimit = 400000000;
constexpr std::uint32_t kMp4Default = 409600;
constexpr std::uint32_t kMovDefault = 2048;
constexpr std::uint32_t kMovTooLong = 512;
constexpr std::uint32_t kAsfDefault = 2000000;
constexpr std::uint32_t kFlvNoHeader = 512;
constexpr std::uint8_t kFlvAudioVideoFlags = 0x05;

constexpr std::array<std::uint8_t, 16> kAsfFilePropertiesGuid{0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                                              0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};

bool KnownAtom(Bytes name) {
    static constexpr std::string_view kNames[] = {
        "ftyp", "hdlr", "mdat", "mdhd", "moov", "mvhd", "stbl", "stsd", "trak", "stts", "free", "uuid", "tjhd",
        "edts", "elst", "minf", "smhd", "dinf", "dref", "stsc", "stsz", "stco", "mp4a", "mp4v", "esds", "vmhd",
    };
    if (HasAtNoCase(name, 0, "url")) return true;
    return std::any_of(std::begin(kNames), std::end(kNames),
                       [&](std::string_view known) { return HasAtNoCase(name, 0, known); });
}

// Top-level atoms, each its own 32-bit (or 64-bit extended) size long.
std::uint32_t AtomWalk(DeepScanReader& r) {
    std::uint64_t q = 0;
    while (q <= kAtomWalkLimit) {
        auto head = r.Get(q, 8);
        if (!head || !KnownAtom(head->subspan(4))) break;
        std::uint64_t size = *platform::be32(*head, 0);
        if (size == 1) size = r.Be64(q + 8).value_or(0);
        if (size < 8) break;
        q += size;
    }
    return ClampCarvedSize(q);
}

}  // namespace

std::uint32_t GetMp4FileSize(DeepScanByteSource& device, std::uint64_t offset) {
    DeepScanReader r(device, offset);
    if (!r.Matches(4, AsBytes("ftypMSNV"))) return kMp4Default;
    return AtomWalk(r);
}

std::uint32_t Get3gp4FileSize(DeepScanByteSource& device, std::uint64_t offset) {
    DeepScanReader r(device, offset);
    return AtomWalk(r);
}

// A QuickTime file that opens with a 440-byte skip atom: that atom, the one
// after it and the one after that.
std::uint32_t GetMovFileSize(DeepScanByteSource& device, std::uint64_t offset) {
    static constexpr std::uint8_t kSkipAtom[] = {0, 0, 0x01, 0xB8, 's', 'k', 'i', 'p'};
    DeepScanReader r(device, offset, 2 * kSectorBytes);
    if (!r.Matches(0, kSkipAtom)) return kMovDefault;
    const std::uint64_t second = 440 + std::uint64_t{r.Be32(440).value_or(0)};
    const std::uint64_t total = second + r.Be32(second).value_or(0);
    return total > kMovLimit ? kMovTooLong : static_cast<std::uint32_t>(total);
}

// The 14-byte header chunk, then track chunks.
std::uint32_t GetMidFileSize(DeepScanByteSource& device, std::uint64_t offset) {
    DeepScanReader r(device, offset);
    std::uint64_t q = 14;
    while (q <= kMidLimit) {
        auto head = r.Get(q, 8);
        if (!head || !HasAtNoCase(*head, 0, "MTrk")) break;
        const std::uint32_t length = *platform::be32(*head, 4);
        q += std::uint64_t{length} + 8;
        if (length == 0) break;
    }
    return ClampCarvedSize(q);
}

// The File Properties object among the ASF header's objects holds the size.
std::uint32_t GetWmaFileSize(DeepScanByteSource& device, std::uint64_t offset) {
    DeepScanReader r(device, offset, kAsfHeaderScanBytes + kSectorBytes);
    std::uint64_t x = 30;
    while (x + 43 < kAsfHeaderScanBytes) {
        auto object = r.Get(x, 48);
        if (!object) return kAsfDefault;
        if (HasAt(*object, 0, kAsfFilePropertiesGuid)) return ClampCarvedSize(*platform::le64(*object, 40));
        const std::uint64_t size = *platform::le64(*object, 16);
        if (size < 24 || size > kAsfHeaderScanBytes) return kAsfDefault;
        x += size;
    }
    return kAsfDefault;
}

// Only these stand at the top level of an avi's RIFF form, each its own
// length long and padded to an even length.
std::uint32_t GetAviStructureBytes(DeepScanByteSource& device, std::uint64_t offset, std::uint32_t claimed) {
    constexpr std::uint64_t kFormHeadBytes = 12;  // "RIFF", its size, "AVI "
    DeepScanReader r(device, offset, kIoBlockBytes, 2 * kSectorBytes);
    std::uint64_t q = kFormHeadBytes;
    while (q + 8 <= claimed) {
        auto head = r.Get(q, 8);
        if (!head || !(HasAt(*head, 0, "LIST") || HasAt(*head, 0, "JUNK") || HasAt(*head, 0, "idx1"))) break;
        const std::uint64_t length = *platform::le32(*head, 4);
        if (length > claimed - q - 8) break;
        q = std::min<std::uint64_t>(q + 8 + length + (length & 1), claimed);
    }
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(q, claimed));
}

// The header object, the data object with its packets, and the index
// objects: what an ASF file holds at its top level.
std::uint32_t GetAsfStructureBytes(DeepScanByteSource& device, std::uint64_t offset, std::uint32_t claimed) {
    static constexpr std::array<std::uint8_t, 16> kDataObject{0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                                              0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
    static constexpr std::array<std::uint8_t, 16> kIndexObjects[] = {
        {0x90, 0x08, 0x00, 0x33, 0xB1, 0xE5, 0xCF, 0x11, 0x89, 0xF4, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xCB},
        {0xD3, 0x29, 0xE2, 0xD6, 0xDA, 0x35, 0xD1, 0x11, 0x90, 0x34, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xBE},
        {0xF8, 0x03, 0xB1, 0xFE, 0xAD, 0x12, 0x64, 0x4C, 0x84, 0x0F, 0x2A, 0x1D, 0x2F, 0x7A, 0xD4, 0x8C},
        {0xD0, 0x3F, 0xB7, 0x3C, 0x4A, 0x0C, 0x03, 0x48, 0x95, 0x3D, 0xED, 0xF7, 0xB6, 0x22, 0x8F, 0x0C},
    };
    constexpr std::uint64_t kObjectHeadBytes = 24;
    DeepScanReader r(device, offset, kIoBlockBytes, 2 * kSectorBytes);
    std::uint64_t q = 0;
    for (int object = 0; q + kObjectHeadBytes <= claimed; ++object) {
        auto head = r.Get(q, kObjectHeadBytes);
        if (!head) break;
        const bool known =
            object == 0 || (object == 1 ? HasAt(*head, 0, kDataObject)
                                        : std::any_of(std::begin(kIndexObjects), std::end(kIndexObjects),
                                                      [&](const auto& id) { return HasAt(*head, 0, id); }));
        const std::uint64_t length = *platform::le64(*head, 16);
        if (!known || length < kObjectHeadBytes || length > claimed - q) break;
        q += length;
    }
    return static_cast<std::uint32_t>(q);
}

std::uint32_t GetWmvFileSize(DeepScanByteSource& device, std::uint64_t offset) {
    return GetWmaFileSize(device, offset);
}

// Tags, each after the previous tag's size field, up to the last size field.
// A header whose flags name more than audio and video, or whose first size
// field (before any tag) is not 0, is none: "FLV" 01 met by chance would
// otherwise claim up to 400 KB.
std::uint32_t GetFlvFileSize(DeepScanByteSource& device, std::uint64_t offset) {
    DeepScanReader r(device, offset);
    auto header = r.Get(0, 9);
    if (!header || !HasAt(*header, 0, "FLV") || (*header)[3] != 0x01 || (*header)[5] != 0x00) return kFlvNoHeader;
    const std::uint64_t headerBytes = *platform::be32(*header, 5);
    if (headerBytes == 0 || headerBytes > kIoBlockBytes) return 0;
    if (((*header)[4] & ~kFlvAudioVideoFlags) != 0 || r.Be32(headerBytes) != 0u) return 0;
    std::uint64_t q = headerBytes;
    while (q <= kFlvLimit) {
        auto tag = r.Get(q, 15);
        if (!tag || platform::beN(*tag, 12, 3) != 0) break;
        // Audio, video and script data are the only tags; anything else is
        // what follows the file.
        const std::uint8_t kind = (*tag)[4] & 0x1F;
        if (kind != 8 && kind != 9 && kind != 18) break;
        const std::uint64_t length = *platform::beN(*tag, 5, 3);
        q += length + 15;
        if (length == 0) break;
    }
    return ClampCarvedSize(q + 4);
}

}  // namespace engine
