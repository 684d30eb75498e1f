// The swf size rule: the file length of the Flash header, taken only when the
// movie behind the three signature bytes holds up. "FWS" or "CWS" starts about
// one sector in eight million of random-looking data, and the length after it
// would make the scan pass over up to 4 GB.
#include "engine/carve/DeepScanMediaRules.h"

#include "engine/carve/DeepScanBitFields.h"
#include "engine/carve/DeepScanInflate.h"
#include "engine/carve/DeepScanText.h"
#include "engine/carve/DeepScanTypes.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace engine {

using platform::Bytes;

namespace {

// The versions made so far stay well below this; the margin costs a chance
// header little.
constexpr std::uint8_t kLastVersion = 64;
// Compression came with version 6.
constexpr std::uint8_t kFirstCompressedVersion = 6;
// Signature, version and file length; the rest may be compressed.
constexpr std::uint64_t kHeadBytes = 8;
// The frame size (at most 17 bytes), rate and count, and the first tag's head.
constexpr std::uint64_t kMovieHeaderBytes = 17 + 4 + 6;
// Enough of a zlib stream for those bytes, whatever its first block holds.
constexpr std::size_t kStreamPrefixBytes = 1024;
// Larger than any stage a player shows (8,192 pixels of 20 twips).
constexpr std::int64_t kLargestStageTwips = 1 << 20;
constexpr std::uint16_t kEndTag = 0;
constexpr std::uint64_t kShortTagBytes = 2;  // a ShowFrame or End tag

// A tag's whole length, its 2-byte head (6 with a long length) included.
struct Tag {
    std::uint16_t code;
    std::uint64_t bytes;
};

std::optional<Tag> ReadTag(Bytes head) {
    auto codeAndLength = platform::le16(head, 0);
    if (!codeAndLength) return std::nullopt;
    const auto code = static_cast<std::uint16_t>(*codeAndLength >> 6);
    const std::uint64_t shortLength = *codeAndLength & 0x3F;
    if (shortLength < 0x3F) return Tag{code, 2 + shortLength};
    auto longLength = platform::le32(head, 2);
    if (!longLength || *longLength > 0x7FFFFFFFu) return std::nullopt;  // a signed field
    return Tag{code, 6 + std::uint64_t{*longLength}};
}

// The movie header after the 8-byte head (`movie` holds its bytes): a frame
// size no larger than a stage, as many frames as the file can end with a
// ShowFrame tag each, and a first tag that fits in the file. Gives where the
// first tag starts.
std::optional<std::uint64_t> FirstTagAt(Bytes movie, std::uint64_t fileLength) {
    BitFields bits(movie);
    auto fieldBits = bits.Take(5);
    if (!fieldBits) return std::nullopt;
    std::int64_t frame[4];  // x min, x max, y min, y max
    for (std::int64_t& edge : frame) {
        auto value = bits.TakeSigned(*fieldBits);
        if (!value || std::llabs(*value) > kLargestStageTwips) return std::nullopt;
        edge = *value;
    }
    if (frame[0] > frame[1] || frame[2] > frame[3]) return std::nullopt;
    const std::size_t rateAt = bits.BytesTaken();
    auto frames = platform::le16(movie, rateAt + 2);
    if (!frames) return std::nullopt;
    const std::uint64_t firstTag = kHeadBytes + rateAt + 4;
    if (firstTag + (std::uint64_t{*frames} + 1) * kShortTagBytes > fileLength) return std::nullopt;
    auto tag = ReadTag(movie.subspan(rateAt + 4));
    if (!tag || tag->bytes > fileLength - firstTag) return std::nullopt;
    return firstTag;
}

// An uncompressed movie is a chain of tags that its End tag closes at exactly
// the header's file length.
bool TagsEndAtLength(DeepScanReader& r, std::uint64_t at, std::uint64_t length) {
    while (at < length) {
        auto head = r.Get(at, static_cast<std::size_t>(std::min<std::uint64_t>(6, length - at)));
        auto tag = head ? ReadTag(*head) : std::nullopt;
        if (!tag || tag->bytes > length - at) return false;
        at += tag->bytes;
        if (tag->code == kEndTag) return tag->bytes == kShortTagBytes && at == length;
    }
    return false;
}

std::optional<std::vector<std::uint8_t>> CompressedMovieHeader(DeepScanReader& r, std::uint64_t length) {
    const Bytes stream = r.From(kHeadBytes, kStreamPrefixBytes);
    const std::size_t wanted = static_cast<std::size_t>(std::min(kMovieHeaderBytes, length - kHeadBytes));
    return InflatePrefix(stream.first(std::min(stream.size(), kStreamPrefixBytes)), wanted);
}

}  // namespace

std::uint32_t GetSwfFileSize(DeepScanByteSource& device, std::uint64_t offset) {
    DeepScanReader r(device, offset);
    auto head = r.Get(0, kHeadBytes);
    if (!head) return 0;
    const bool compressed = HasAt(*head, 0, "CWS");
    if (!compressed && !HasAt(*head, 0, "FWS")) return 0;
    const std::uint8_t version = (*head)[3];
    if (version < (compressed ? kFirstCompressedVersion : 1) || version > kLastVersion) return 0;
    const std::uint64_t length = *platform::le32(*head, 4);
    if (length <= kHeadBytes) return 0;
    if (compressed) {
        // The length is that of the movie uncompressed: more than the file.
        // What is carved is as much of it as the device holds, so that a
        // movie near the device's end is carved too.
        auto movie = CompressedMovieHeader(r, length);
        if (!movie || !FirstTagAt(*movie, length)) return 0;
        const std::uint64_t known = device.KnownSize();
        return static_cast<std::uint32_t>(offset < known ? std::min(length, known - offset) : 0);
    }
    if (!device.Holds(offset, length)) return 0;
    const std::size_t headerBytes = static_cast<std::size_t>(std::min(kMovieHeaderBytes, length - kHeadBytes));
    auto movie = r.Get(kHeadBytes, headerBytes);
    auto firstTag = movie ? FirstTagAt(*movie, length) : std::nullopt;
    return firstTag && TagsEndAtLength(r, *firstTag, length) ? static_cast<std::uint32_t>(length) : 0;
}

}  // namespace engine
