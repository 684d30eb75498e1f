#include "engine/carve/DeepScanMediaRules.h"

#include "engine/carve/DeepScanText.h"
#include "engine/carve/DeepScanTypes.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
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

// Atoms that hold only atoms.
bool ContainerAtom(Bytes name) {
    static constexpr std::string_view kNames[] = {"moov", "trak", "stbl", "edts", "minf", "dinf"};
    return std::any_of(std::begin(kNames), std::end(kNames),
                       [&](std::string_view known) { return HasAtNoCase(name, 0, known); });
}

// Names are four characters, printable but for the copyright sign some
// writers lead their own names with.
bool AtomName(Bytes name) {
    return std::all_of(name.begin(), name.end(), [](std::uint8_t c) { return (c >= 0x20 && c < 0x7F) || c == 0xA9; });
}

struct AtomHead {
    std::uint64_t bytes = 0;      // the whole atom's
    std::uint64_t headBytes = 8;  // 16 with a 64-bit size
    bool container = false;
};

// The atom whose head stands at q, when the head is one: its 32-bit size, or
// the 64-bit one after it when that is 1, no smaller than the head. A 64-bit
// size that would carry past 2^64 is none: the walk would go round to an
// atom it passed, and again.
std::optional<AtomHead> ReadAtomHead(DeepScanReader& r, std::uint64_t q, bool (*named)(Bytes)) {
    auto head = r.Get(q, 8);
    if (!head || !named(head->subspan(4))) return std::nullopt;
    AtomHead atom{*platform::be32(*head, 0), 8, ContainerAtom(head->subspan(4))};
    if (atom.bytes == 1) {
        atom.bytes = r.Be64(q + 8).value_or(0);
        atom.headBytes = 16;
    }
    if (atom.bytes < atom.headBytes || atom.bytes > std::numeric_limits<std::uint64_t>::max() - q) return std::nullopt;
    return atom;
}

// True when atoms fill [from, to) exactly, each head leading to the next: a
// container whose contents hold to its end.
bool AtomsFill(DeepScanReader& r, std::uint64_t from, std::uint64_t to) {
    constexpr int kMostChildren = 4096;
    for (int child = 0; from < to && child < kMostChildren; ++child) {
        auto atom = ReadAtomHead(r, from, AtomName);
        if (!atom || atom->bytes > to - from) return false;
        from += atom->bytes;
    }
    return from == to;
}

// Top-level atoms, each its own size long. An atom is the file's own when a
// known atom follows it; the last one (the movie's "moov" where the writer
// put it after the media data) when it is a container that its own atoms
// fill.
WalkedLength AtomWalk(DeepScanReader& r) {
    std::uint64_t q = 0;
    std::uint64_t own = 0;
    std::uint64_t lastAt = 0;
    std::optional<AtomHead> last;
    while (q <= kAtomWalkLimit) {
        auto atom = ReadAtomHead(r, q, KnownAtom);
        if (!atom) break;
        own = lastAt = q;
        last = atom;
        q += atom->bytes;
    }
    if (last && last->container && AtomsFill(r, lastAt + last->headBytes, q)) own = q;
    return {ClampCarvedSize(q), ClampCarvedSize(own)};
}

}  // namespace

WalkedLength MeasureMp4File(DeepScanByteSource& device, std::uint64_t offset) {
    DeepScanReader r(device, offset);
    if (!r.Matches(4, AsBytes("ftypMSNV"))) return {kMp4Default};
    return AtomWalk(r);
}

WalkedLength Measure3gp4File(DeepScanByteSource& device, std::uint64_t offset) {
    DeepScanReader r(device, offset);
    return AtomWalk(r);
}

std::uint32_t GetMp4FileSize(DeepScanByteSource& device, std::uint64_t offset) {
    return MeasureMp4File(device, offset).bytes;
}

std::uint32_t Get3gp4FileSize(DeepScanByteSource& device, std::uint64_t offset) {
    return Measure3gp4File(device, offset).bytes;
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

// The 14-byte header chunk, then track chunks. A track is the file's own
// when another follows it or when it ends with its end-of-track event.
WalkedLength MeasureMidFile(DeepScanByteSource& device, std::uint64_t offset) {
    static constexpr std::uint8_t kEndOfTrack[] = {0xFF, 0x2F, 0x00};
    DeepScanReader r(device, offset);
    std::uint64_t q = 14;
    std::uint64_t own = 0;
    while (q <= kMidLimit) {
        auto head = r.Get(q, 8);
        if (!head || !HasAtNoCase(*head, 0, "MTrk")) break;
        own = q;
        const std::uint32_t length = *platform::be32(*head, 4);
        q += std::uint64_t{length} + 8;
        if (length >= sizeof kEndOfTrack && r.Matches(q - sizeof kEndOfTrack, kEndOfTrack)) own = q;
        if (length == 0) break;
    }
    return {ClampCarvedSize(q), ClampCarvedSize(own)};
}

std::uint32_t GetMidFileSize(DeepScanByteSource& device, std::uint64_t offset) {
    return MeasureMidFile(device, offset).bytes;
}

namespace {

// Where the File Properties object stands among the ASF header's objects.
std::optional<std::uint64_t> FindFileProperties(DeepScanReader& r) {
    std::uint64_t x = 30;
    while (x + 43 < kAsfHeaderScanBytes) {
        auto object = r.Get(x, 48);
        if (!object) return std::nullopt;
        if (HasAt(*object, 0, kAsfFilePropertiesGuid)) return x;
        const std::uint64_t size = *platform::le64(*object, 16);
        if (size < 24 || size > kAsfHeaderScanBytes) return std::nullopt;
        x += size;
    }
    return std::nullopt;
}

// The size of each of the data object's packets, which the File Properties
// object gives as its least and largest packet size alike; 0 when it does not.
std::uint64_t AsfPacketBytes(DeepScanReader& r) {
    auto at = FindFileProperties(r);
    if (!at) return 0;
    const auto least = r.Le32(*at + 92);
    return least && r.Le32(*at + 96) == least ? *least : 0;
}

// True when the data object at q, `length` bytes long, ends with its last
// packet: its 50-byte head and as many packets as it counts fill it, and the
// last of them opens as a packet does (error-correction flags 82, then two
// zero bytes).
bool AsfPacketsFill(DeepScanReader& r, std::uint64_t q, std::uint64_t length, std::uint64_t packetBytes) {
    static constexpr std::uint8_t kPacketStart[] = {0x82, 0x00, 0x00};
    constexpr std::uint64_t kDataHeadBytes = 50;
    const auto packets = r.Le64(q + 40);
    if (packetBytes == 0 || !packets || *packets == 0 || length < kDataHeadBytes) return false;
    if (*packets > (length - kDataHeadBytes) / packetBytes) return false;
    return kDataHeadBytes + *packets * packetBytes == length && r.Matches(q + length - packetBytes, kPacketStart);
}

}  // namespace

// The File Properties object among the ASF header's objects holds the size.
std::uint32_t GetWmaFileSize(DeepScanByteSource& device, std::uint64_t offset) {
    DeepScanReader r(device, offset, kAsfHeaderScanBytes + kSectorBytes);
    auto at = FindFileProperties(r);
    return at ? ClampCarvedSize(r.Le64(*at + 40).value_or(0)) : kAsfDefault;
}

// Only these stand at the top level of an avi's RIFF form, each its own
// length long and padded to an even length.
std::uint32_t GetAviStructureBytes(DeepScanByteSource& device, std::uint64_t offset, std::uint32_t claimed) {
    constexpr std::uint64_t kFormHeadBytes = 12;  // "RIFF", its size, "AVI "
    DeepScanReader r(device, offset, kIoBlockBytes, 2 * kSectorBytes);
    std::uint64_t q = kFormHeadBytes;
    std::uint64_t own = 0;
    while (q + 8 <= claimed) {
        auto head = r.Get(q, 8);
        if (!head || !(HasAt(*head, 0, "LIST") || HasAt(*head, 0, "JUNK") || HasAt(*head, 0, "idx1"))) break;
        const std::uint64_t length = *platform::le32(*head, 4);
        if (length > claimed - q - 8) break;
        own = q;
        q = std::min<std::uint64_t>(q + 8 + length + (length & 1), claimed);
    }
    return static_cast<std::uint32_t>(own);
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
    std::uint64_t own = 0;
    for (int object = 0; q + kObjectHeadBytes <= claimed; ++object) {
        auto head = r.Get(q, kObjectHeadBytes);
        if (!head) break;
        const bool known =
            object == 0 || (object == 1 ? HasAt(*head, 0, kDataObject)
                                        : std::any_of(std::begin(kIndexObjects), std::end(kIndexObjects),
                                                      [&](const auto& id) { return HasAt(*head, 0, id); }));
        const std::uint64_t length = *platform::le64(*head, 16);
        if (!known || length < kObjectHeadBytes || length > claimed - q) break;
        own = q;
        // A file without an index ends with its data object: its last packet
        // shows that the packets are still there.
        if (object == 1 && AsfPacketsFill(r, q, length, AsfPacketBytes(r))) own = q + length;
        q += length;
    }
    return static_cast<std::uint32_t>(own);
}

std::uint32_t GetWmvFileSize(DeepScanByteSource& device, std::uint64_t offset) {
    return GetWmaFileSize(device, offset);
}

// Tags, each after the previous tag's size field, up to the last size field.
// A header whose flags name more than audio and video, or whose first size
// field (before any tag) is not 0, is none: "FLV" 01 met by chance would
// otherwise claim up to 400 KB. A tag is the file's own when the size field
// after it gives its size, or another tag follows it.
WalkedLength MeasureFlvFile(DeepScanByteSource& device, std::uint64_t offset) {
    constexpr std::uint64_t kTagHeadBytes = 11;
    DeepScanReader r(device, offset);
    auto header = r.Get(0, 9);
    if (!header || !HasAt(*header, 0, "FLV") || (*header)[3] != 0x01 || (*header)[5] != 0x00) return {kFlvNoHeader};
    const std::uint64_t headerBytes = *platform::be32(*header, 5);
    if (headerBytes == 0 || headerBytes > kIoBlockBytes) return {};
    if (((*header)[4] & ~kFlvAudioVideoFlags) != 0 || r.Be32(headerBytes) != 0u) return {};
    std::uint64_t q = headerBytes;
    std::uint64_t own = 0;
    while (q <= kFlvLimit) {
        auto tag = r.Get(q, 4 + kTagHeadBytes);
        if (!tag || platform::beN(*tag, 12, 3) != 0) break;
        // Audio, video and script data are the only tags; anything else is
        // what follows the file.
        const std::uint8_t kind = (*tag)[4] & 0x1F;
        if (kind != 8 && kind != 9 && kind != 18) break;
        own = q + 4;
        const std::uint64_t length = *platform::beN(*tag, 5, 3);
        q += length + 4 + kTagHeadBytes;
        if (r.Be32(q) == length + kTagHeadBytes) own = q + 4;
        if (length == 0) break;
    }
    return {ClampCarvedSize(q + 4), ClampCarvedSize(own)};
}

std::uint32_t GetFlvFileSize(DeepScanByteSource& device, std::uint64_t offset) {
    return MeasureFlvFile(device, offset).bytes;
}

}  // namespace engine
