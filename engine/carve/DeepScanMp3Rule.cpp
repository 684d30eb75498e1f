// The mp3 size rule: an optional ID3v2 tag, then MPEG audio Layer III frames,
// each sized by its own header (or counted by a Xing/Info header), then an
// optional 128-byte ID3v1 tag.
//
// A frame sync is two bytes, and sample and pixel data hold it at sector
// starts by the thousand per gigabyte. A song without a tag is therefore
// found only where several frames follow one another at the lengths their
// own headers give, all of one version and sample rate, and whose side
// information puts each frame's main data where an encoder's bit reservoir
// does: a header met by chance is followed by one that says something else,
// or by none, and a flat colour in a picture (FF FB xx over and over) chains
// into frames whose side information no encoder writes.
#include "engine/carve/DeepScanMediaRules.h"

#include "engine/carve/DeepScanFrameRuns.h"
#include "engine/carve/DeepScanMp3MainData.h"
#include "engine/carve/DeepScanText.h"
#include "engine/carve/DeepScanTypes.h"

#include <algorithm>
#include <array>
#include <optional>

namespace engine {

using platform::Bytes;

namespace {

constexpr std::uint64_t kMp3Limit = 60000000;
constexpr std::uint32_t kMp3NoFrame = 512;
constexpr std::uint64_t kId3v1Bytes = 128;
constexpr std::uint64_t kId3v2HeadBytes = 10;
// Zero bytes passed between an ID3v2 tag and the first frame.
constexpr std::uint64_t kMostTagPadding = 1 << 20;
// The frames a song without a tag begins with, its first among them.
constexpr std::uint32_t kSongFrames = 4;

struct Frame {
    std::uint32_t bytes;
    bool mpeg1;
    bool mono;
    bool checkWord;
    // The version and sample rate, which every frame of a song shares (the
    // layer is always III here).
    std::uint32_t format;
};

constexpr std::uint16_t kMpeg1Kbps[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
constexpr std::uint16_t kMpeg2Kbps[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
constexpr std::uint32_t kRates[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};

// A frame's length before its padding byte, by version, sample rate and bit
// rate: 144 (MPEG-1) or 72 bytes per bit of rate over the sample rate. Made
// once: a song walk parses every frame of the song.
constexpr auto kFrameBytes = [] {
    std::array<std::array<std::array<std::uint16_t, 15>, 3>, 4> bytes{};
    for (unsigned version = 0; version < 4; ++version) {
        if (version == 1) continue;
        const bool mpeg1 = version == 3;
        for (unsigned rate = 0; rate < 3; ++rate)
            for (unsigned bitrate = 1; bitrate < 15; ++bitrate) {
                const std::uint32_t bitsPerSecond = 1000u * (mpeg1 ? kMpeg1Kbps : kMpeg2Kbps)[bitrate];
                bytes[version][rate][bitrate] =
                    static_cast<std::uint16_t>((mpeg1 ? 144u : 72u) * bitsPerSecond / kRates[version][rate]);
            }
    }
    return bytes;
}();

std::optional<Frame> ParseFrame(Bytes h) {
    if (h.size() < 4 || h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return std::nullopt;
    const unsigned version = (h[1] >> 3) & 3;
    const unsigned layer = (h[1] >> 1) & 3;
    const unsigned bitrateIndex = h[2] >> 4;
    const unsigned rateIndex = (h[2] >> 2) & 3;
    if (version == 1 || layer != 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) return std::nullopt;
    const bool mpeg1 = version == 3;
    const std::uint32_t padding = (h[2] >> 1) & 1;
    const std::uint32_t bytes = kFrameBytes[version][rateIndex][bitrateIndex] + padding;
    return Frame{bytes, mpeg1, (h[3] >> 6) == 3, (h[1] & 1) == 0, version << 2 | rateIndex};
}

// The frame at q, when it is one of a run whose frames are of `format`.
std::optional<Frame> FrameOf(DeepScanReader& r, std::uint64_t q, std::uint32_t format) {
    auto bytes = r.Get(q, 4);
    auto frame = bytes ? ParseFrame(*bytes) : std::nullopt;
    return frame && frame->format == format ? frame : std::nullopt;
}

std::optional<Mp3MainData> MainDataOf(DeepScanReader& r, std::uint64_t q, const Frame& frame) {
    const Mp3Layout layout{frame.mpeg1, frame.mono, frame.checkWord, frame.bytes};
    auto bytes = r.Get(q, Mp3SideInfoEnd(layout));
    return bytes ? ReadMp3MainData(*bytes, layout) : std::nullopt;
}

// True when the frame at q begins a song: the frames after it, at the
// lengths their headers give, agree with it, and each frame's main data lies
// in its own bytes and those before it that the frame before left free.
bool BeginsSong(DeepScanReader& r, std::uint64_t q, const Frame& first) {
    std::array<Mp3MainData, kSongFrames> mainData;
    std::optional<Frame> frame = first;
    for (std::uint32_t n = 0; n < kSongFrames; ++n) {
        if (n > 0) frame = FrameOf(r, q, first.format);
        const auto main = frame ? MainDataOf(r, q, *frame) : std::nullopt;
        if (!main) return false;
        mainData[n] = *main;
        q += frame->bytes;
    }
    return Mp3MainDataChains(mainData);
}

// An ID3v2 tag's length from its synchsafe size, with its footer if flagged.
std::uint64_t Id3v2Length(DeepScanReader& r) {
    auto head = r.Get(0, kId3v2HeadBytes);
    if (!head || !HasAt(*head, 0, "ID3")) return 0;
    std::uint64_t size = 0;
    for (std::size_t i = 6; i < 10; ++i) size = (size << 7) | ((*head)[i] & 0x7F);
    const bool footer = ((*head)[5] & 0x10) != 0;
    return kId3v2HeadBytes + size + (footer ? kId3v2HeadBytes : 0);
}

// Some writers leave zero bytes between an ID3v2 tag and the first frame,
// outside the tag's own length: the first frame follows them.
std::uint64_t PastZeros(DeepScanReader& r, std::uint64_t q) {
    const std::uint64_t limit = q + kMostTagPadding;
    while (q < limit) {
        const Bytes bytes = r.From(q);
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), limit - q));
        const auto nonZero = std::find_if(bytes.begin(), bytes.begin() + n, [](std::uint8_t b) { return b != 0; });
        q += static_cast<std::uint64_t>(nonZero - bytes.begin());
        if (n == 0 || nonZero != bytes.begin() + n) break;
    }
    return q;
}

struct XingCounts {
    std::optional<std::uint32_t> frames;
    std::optional<std::uint32_t> bytes;
};

// The Xing/Info header stands after the first frame's side information. Its
// counts are taken only when an audio frame follows the frame that holds
// them, as one does in every song that has one: a frame sync and "Xing" met
// by chance in other data would otherwise claim up to 4 GB.
XingCounts ReadXing(DeepScanReader& r, std::uint64_t frameStart, const Frame& frame) {
    const std::uint64_t sideInfo = frame.mpeg1 ? (frame.mono ? 17 : 32) : (frame.mono ? 9 : 17);
    const std::uint64_t at = frameStart + 4 + sideInfo;
    auto head = r.Get(at, 16);
    if (!head || !(HasAt(*head, 0, "Xing") || HasAt(*head, 0, "Info"))) return {};
    if (!FrameOf(r, frameStart + frame.bytes, frame.format)) return {};
    const std::uint32_t flags = *platform::be32(*head, 4);
    XingCounts counts;
    std::size_t field = 8;
    if (flags & 1) {
        counts.frames = *platform::be32(*head, field);
        field += 4;
    }
    if (flags & 2) counts.bytes = *platform::be32(*head, field);
    return counts;
}

struct CountedFrames {
    std::uint64_t end = 0;        // the position after the last frame
    std::uint64_t lastFrame = 0;  // where the last frame starts
};

// Follows frames from q until the count runs out, a header does not parse or
// the limit is passed.
CountedFrames WalkCountedFrames(DeepScanReader& r, std::uint64_t q, std::uint64_t frames, std::uint32_t format) {
    CountedFrames walked{q, q};
    while (frames-- > 0 && walked.end <= kMp3Limit) {
        const auto frame = FrameOf(r, walked.end, format);
        if (!frame) break;
        walked.lastFrame = walked.end;
        walked.end += frame->bytes;
    }
    return walked;
}

// The frame walk without a count, to the end of the run of frames that starts
// at device offset `frame`, for a file from `offset`: the run's end is where
// the walk stopped. A run walked before answers at once, or goes on from
// where its walk stopped on the limit.
FrameRun& WalkFrameRun(DeepScanReader& r, FrameRunMemory& runs, std::uint64_t offset, std::uint64_t frame,
                       std::uint32_t format) {
    FrameRun* run = runs.Find(offset, frame);
    if (run) {
        if (run->complete) return *run;
        run->origin = offset;  // the frames it gains now lie within this walk's limit
    } else {
        run = &runs.Start(offset, frame);
        run->format = format;
    }
    for (std::uint64_t q = run->end - offset; q <= kMp3Limit; q = run->end - offset) {
        const auto parsed = FrameOf(r, q, run->format);
        if (!parsed) {
            run->complete = true;
            break;
        }
        FrameRunMemory::Passed(*run, offset + q, parsed->bytes);
    }
    return *run;
}

std::uint64_t Id3v1Tail(DeepScanReader& r, std::uint64_t q) { return r.Matches(q, AsBytes("TAG")) ? kId3v1Bytes : 0; }

// The song's length, and its own bytes: up to the start of its last frame
// walked, where a run of frames ends whose first a sync pattern in other data
// may have begun, and whose length may run on over another file's start. A
// song whose Info header counts its bytes is its own to its end: the count was
// taken only with an audio frame after the Info frame.
Mp3Find MeasureMp3(DeepScanByteSource& device, std::uint64_t offset) {
    // The first read covers the headers of a file without an ID3v2 tag: most
    // starts inside a song need no more.
    DeepScanReader r(device, offset, kIoBlockBytes, 2 * kSectorBytes);
    const std::uint64_t tag = Id3v2Length(r);
    // An ID3v2 tag starts a song by itself.
    const bool tagged = tag > 0;
    const std::uint64_t start = tagged ? PastZeros(r, tag) : 0;
    auto head = r.Get(start, 4);
    const auto first = head ? ParseFrame(*head) : std::nullopt;
    if (!first) return tagged ? Mp3Find{kMp3NoFrame, 0} : Mp3Find{};
    const XingCounts xing = ReadXing(r, start, *first);
    const bool byteCount = xing.bytes && *xing.bytes > 0 && device.Holds(offset + start, *xing.bytes);
    if (!byteCount && !xing.frames) {
        // A frame of a run that a song was carved from is that song's.
        const FrameRun* known = device.FrameRuns().Find(offset, offset + start);
        if (!tagged && !(known && known->song) && !BeginsSong(r, 0, *first)) return {};
        FrameRun& run = WalkFrameRun(r, device.FrameRuns(), offset, offset + start, first->format);
        if (!tagged && FrameRunMemory::FramesFrom(run, offset) < kSongFrames) return {};
        run.song = true;
        const std::uint64_t q = run.end - offset;
        const auto own = ClampCarvedSize(run.last - offset);
        if (run.complete) {
            if (!run.trailer) run.trailer = static_cast<std::uint32_t>(Id3v1Tail(r, q));
            return {ClampCarvedSize(q + *run.trailer), own};
        }
        return {ClampCarvedSize(q + Id3v1Tail(r, q)), own};
    }
    if (!tagged && !BeginsSong(r, 0, *first)) return {};
    std::uint64_t q = start + (byteCount ? *xing.bytes : 0);
    std::uint64_t own = q;
    if (!byteCount) {
        // The Xing/Info frame itself is not among the frames it counts.
        const CountedFrames walked = WalkCountedFrames(r, q, std::uint64_t{*xing.frames} + 1, first->format);
        q = walked.end;
        own = walked.lastFrame;
    }
    // The song's later frames are not walked: the scan finds them in this run.
    device.FrameRuns().Counted(offset, offset + start, offset + q);
    return {ClampCarvedSize(q + Id3v1Tail(r, q)), ClampCarvedSize(own)};
}

}  // namespace

std::uint32_t GetMp3FileSize(DeepScanByteSource& device, std::uint64_t offset) {
    return MeasureMp3(device, offset).bytes;
}

Mp3Find MeasureMp3Find(Bytes sector, DeepScanByteSource& device, std::uint64_t offset) {
    // An ID3v2 tag always starts a song: no song holds one among its frames.
    if (!HasAt(sector, 0, "ID3") && device.FrameRuns().InsideEarlierRun(offset)) return {};
    return MeasureMp3(device, offset);
}

std::uint32_t GetMp3FindSize(Bytes sector, DeepScanByteSource& device, std::uint64_t offset) {
    return MeasureMp3Find(sector, device, offset).bytes;
}

}  // namespace engine
