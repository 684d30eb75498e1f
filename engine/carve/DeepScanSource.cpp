/*
 * Supplies the bytes that file walks read beyond the sector they started from. A reader turns
 * positions counted from a file's first byte into sector-aligned device reads and answers field
 * requests from one window, loading again when the window lacks the bytes asked for. It points
 * straight into the source's memory where View offers the whole span, and otherwise fills a window
 * borrowed from the source. The reader's destructor gives that window back with its bytes still
 * recorded, so CopyHeld can serve later reads from it. The source must therefore outlive its
 * readers.
 */
#include "engine/carve/DeepScanSource.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace engine {

// A spare window that still holds device bytes may spare a later read of
// them: an empty one is taken first, then a new one while there are few,
// and only then the one whose bytes end first.
DeepScanByteSource::Window DeepScanByteSource::BorrowWindow(std::size_t bytes) {
    const auto rank = [](const Window& w) { return w.heldBytes == 0 ? 0 : w.heldOffset + w.heldBytes; };
    auto best = spareWindows_.end();
    for (auto it = spareWindows_.begin(); it != spareWindows_.end(); ++it)
        if (it->capacity >= bytes && (best == spareWindows_.end() || rank(*it) < rank(*best))) best = it;
    // The count of windows made never falls. A request larger than every spare's capacity still
    // makes a new window after the fourth.
    if (best != spareWindows_.end() && (best->heldBytes == 0 || windowsMade_ >= kKeptWindows)) {
        // Moved out before the erase, which would destroy the buffer and invalidate the iterator.
        Window window = std::move(*best);
        spareWindows_.erase(best);
        window.heldBytes = 0;
        return window;
    }
    ++windowsMade_;
    return {std::make_unique_for_overwrite<std::uint8_t[]>(bytes), bytes};
}

void DeepScanByteSource::ReturnWindow(Window window) { spareWindows_.push_back(std::move(window)); }

// Windows may overlap, so all are compared. With bytes 1024 to 5119 held, a request at 2048 can
// get up to 3072 bytes from that window.
std::size_t DeepScanByteSource::CopyHeld(std::uint64_t offset, std::span<std::uint8_t> out) const {
    const Window* best = nullptr;
    std::size_t bestBytes = 0;
    for (const Window& window : spareWindows_) {
        if (offset < window.heldOffset || offset - window.heldOffset >= window.heldBytes) continue;
        const auto from = static_cast<std::size_t>(offset - window.heldOffset);
        const std::size_t bytes = std::min(out.size(), window.heldBytes - from);
        if (bytes > bestBytes) {
            best = &window;
            bestBytes = bytes;
        }
    }
    if (best) std::memcpy(out.data(), best->bytes.get() + (offset - best->heldOffset), bestBytes);
    return bestBytes;
}

std::size_t MemoryByteSource::ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) {
    // Tested before the narrowing cast, and it keeps the subtraction below from wrapping.
    if (offset >= bytes_.size()) return 0;
    const std::size_t from = static_cast<std::size_t>(offset);
    const std::size_t count = std::min(out.size(), bytes_.size() - from);
    std::memcpy(out.data(), bytes_.data() + from, count);
    return count;
}

// All or nothing, unlike ReadAt: a span that runs past the end gives an empty view, and the reader
// then falls back to a short read.
platform::Bytes MemoryByteSource::View(std::uint64_t offset, std::size_t length) const {
    if (offset > bytes_.size() || length > bytes_.size() - offset) return {};
    return bytes_.subspan(static_cast<std::size_t>(offset), length);
}

namespace {

std::size_t RoundUpToSector(std::size_t bytes) { return (bytes + kSectorBytes - 1) / kSectorBytes * kSectorBytes; }

// Any field that the device holds fits in a window one sector larger than the
// device, wherever the window starts.
std::size_t WindowFor(const DeepScanByteSource& source, std::size_t wanted) {
    const std::uint64_t known = source.KnownSize();
    // For a 1000-byte device this gives 512 + 1024 = 1536 bytes, and Get then accepts fields of up
    // to 1024. An unknown size is the largest 64-bit value, so the wanted size stands.
    const std::uint64_t enough = known / kSectorBytes * kSectorBytes + 2 * kSectorBytes;
    const std::uint64_t window = known < wanted ? std::min<std::uint64_t>(wanted, enough) : wanted;
    // The two-sector minimum keeps the subtraction in Get from wrapping and leaves room for a
    // field of one sector.
    return std::max<std::size_t>(static_cast<std::size_t>(window), 2 * kSectorBytes);
}

}  // namespace

DeepScanReader::DeepScanReader(DeepScanByteSource& source, std::uint64_t origin, std::size_t windowBytes,
                               std::size_t firstRead)
    : source_(source),
      origin_(origin),
      windowBytes_(WindowFor(source, windowBytes)),
      nextRead_(std::min(windowBytes_, firstRead)) {}

bool DeepScanReader::Load(std::uint64_t pos, std::size_t atLeast) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // A position taken from a damaged length field could wrap past zero and read an unrelated part
    // of the device.
    if (pos > kMax - origin_) return false;
    if (source_.Stopping()) {
        // Emptying the window makes later requests fail too, and with no held bytes it offers
        // nothing to CopyHeld once returned.
        windowValid_ = 0;
        window_.heldBytes = 0;
        return false;
    }
    // Raw devices read whole sectors only: start the window at the sector that
    // holds pos, counted on the device. An origin inside a sector (a file
    // inside another file's data) has the bytes of that sector before it
    // dropped from the window.
    const std::uint64_t device = origin_ + pos;
    const std::uint64_t aligned = device - device % kSectorBytes;
    const std::size_t lead = aligned < origin_ ? static_cast<std::size_t>(origin_ - aligned) : 0;
    // With origin 700 and pos 0, the read starts at 512, lead is 188 and the window starts at
    // position 0. With pos 1000, the read starts at 1536, lead is 0 and the window starts at
    // position 836.
    windowStart_ = aligned + lead - origin_;
    const std::size_t needed = static_cast<std::size_t>(pos - windowStart_) + lead + atLeast;
    const std::size_t read = std::min(windowBytes_, RoundUpToSector(std::max(nextRead_, needed)));
    // Doubling follows the size actually read, so one large field also speeds up the reads after
    // it.
    nextRead_ = std::min(windowBytes_, 2 * read);
    source_.OnWalkProgress();
    // The bytes before origin_ in its sector are passed over, not moved.
    if (const platform::Bytes view = source_.View(aligned, read); view.size() == read) {
        data_ = view.data() + lead;
        windowValid_ = read > lead ? read - lead : 0;
    } else {
        const std::size_t delivered = ReadWindow(aligned, read);
        data_ = window_.bytes.get() + lead;
        windowValid_ = delivered > lead ? delivered - lead : 0;
    }
    // Only the byte at pos is promised; callers check for themselves whether atLeast bytes
    // arrived.
    return pos - windowStart_ < windowValid_;
}

std::size_t DeepScanReader::ReadWindow(std::uint64_t aligned, std::size_t read) {
    // Borrowed on the first real read, so a walk served wholly by views takes no window. The full
    // size is asked for because later reads grow up to it.
    if (!window_.bytes) window_ = source_.BorrowWindow(windowBytes_);
    const std::size_t delivered = std::min(source_.ReadAt(aligned, {window_.bytes.get(), read}), read);
    // Recorded from the aligned offset, without the lead, since CopyHeld works in device offsets.
    window_.heldOffset = aligned;
    window_.heldBytes = delivered;
    return delivered;
}

DeepScanReader::~DeepScanReader() {
    if (window_.bytes) source_.ReturnWindow(std::move(window_));
}

// The result points into the current window, so a later call that loads may overwrite it; decode
// or copy it first.
std::optional<platform::Bytes> DeepScanReader::Get(std::uint64_t pos, std::size_t length) {
    // Alignment can put up to 511 bytes before pos in the window, so one sector is set aside for
    // them.
    if (length > windowBytes_ - kSectorBytes) return std::nullopt;
    const bool inside =
        pos >= windowStart_ && pos - windowStart_ <= windowValid_ && length <= windowValid_ - (pos - windowStart_);
    if (!inside) {
        // The result is not needed: an empty field exactly at the end of the window is allowed,
        // though Load reports false there.
        Load(pos, length);
        if (pos < windowStart_ || pos - windowStart_ > windowValid_) return std::nullopt;
    }
    // An empty field at position 0 counts as inside before anything has been loaded.
    if (!data_) return std::nullopt;
    return platform::slice(platform::Bytes(data_, windowValid_),
                           static_cast<std::size_t>(pos - windowStart_), length);
}

platform::Bytes DeepScanReader::From(std::uint64_t pos, std::size_t atLeast) {
    // Unlike Get, a position at the very end of the window is not inside, so it triggers a load.
    const bool inside =
        pos >= windowStart_ && pos - windowStart_ < windowValid_ && windowValid_ - (pos - windowStart_) >= atLeast;
    if (!inside && !Load(pos, atLeast)) return {};
    const auto at = static_cast<std::size_t>(pos - windowStart_);
    return platform::Bytes(data_ + at, windowValid_ - at);
}

namespace {

// Decodes at once, while the bytes are still in the window; the width of T sets how many must be
// present.
template <typename T, typename Decode>
std::optional<T> Field(DeepScanReader& r, std::uint64_t pos, Decode decode) {
    auto bytes = r.Get(pos, sizeof(T));
    if (!bytes) return std::nullopt;
    return decode(*bytes, 0);
}

}  // namespace

std::optional<std::uint8_t> DeepScanReader::U8(std::uint64_t pos) {
    return Field<std::uint8_t>(*this, pos, platform::u8);
}
std::optional<std::uint16_t> DeepScanReader::Le16(std::uint64_t pos) {
    return Field<std::uint16_t>(*this, pos, platform::le16);
}
std::optional<std::uint32_t> DeepScanReader::Le32(std::uint64_t pos) {
    return Field<std::uint32_t>(*this, pos, platform::le32);
}
std::optional<std::uint64_t> DeepScanReader::Le64(std::uint64_t pos) {
    return Field<std::uint64_t>(*this, pos, platform::le64);
}
std::optional<std::uint16_t> DeepScanReader::Be16(std::uint64_t pos) {
    return Field<std::uint16_t>(*this, pos, platform::be16);
}
std::optional<std::uint32_t> DeepScanReader::Be32(std::uint64_t pos) {
    return Field<std::uint32_t>(*this, pos, platform::be32);
}
std::optional<std::uint64_t> DeepScanReader::Be64(std::uint64_t pos) {
    return Field<std::uint64_t>(*this, pos, platform::be64);
}

bool DeepScanReader::Matches(std::uint64_t pos, std::span<const std::uint8_t> text) {
    auto bytes = Get(pos, text.size());
    // Get returned exactly as many bytes as text has, so the comparison cannot run past them; text
    // cut off by the device's end does not match.
    return bytes && std::equal(text.begin(), text.end(), bytes->begin());
}

}  // namespace engine
