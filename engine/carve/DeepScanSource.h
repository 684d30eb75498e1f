// Where the size rules and the identifier read bytes beyond the sector they
// were given: the deep-scan worker supplies its own read-only device here.
#pragma once

#include "engine/carve/DeepScanFrameRuns.h"
#include "engine/carve/DeepScanTypes.h"
#include "format/ByteReader.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace engine {

class DeepScanByteSource {
public:
    virtual ~DeepScanByteSource() = default;
    // Reads up to out.size() bytes at a device byte offset and gives how many
    // were delivered; fewer (down to 0) at the end of the device or on an error.
    // The offsets and lengths asked for are always multiples of 512.
    virtual std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
    // All of [offset, offset + length) where the source holds it in memory
    // that stays put while a walk reads (the chunk being examined), else
    // empty: a window over those bytes needs no copy of them.
    virtual platform::Bytes View(std::uint64_t /*offset*/, std::size_t /*length*/) const { return {}; }
    // Called whenever a walk reads on, so that a long walk can refresh the
    // elapsed-time text.
    virtual void OnWalkProgress() {}
    // The device's size in bytes where it is known, so that a walk over a
    // small device keeps a small window.
    virtual std::uint64_t KnownSize() const { return UINT64_MAX; }
    // True once the scan is asked to stop: a walk then reads nothing more and
    // ends as at the device's end, and the scan drops what it measured.
    virtual bool Stopping() const { return false; }
    // False when the device is known to end before [offset, offset + length)
    // does: a length read from a header that the device cannot hold is no
    // file's, and would make the scan pass over everything to the end.
    bool Holds(std::uint64_t offset, std::uint64_t length) const {
        const std::uint64_t size = KnownSize();
        return size == UINT64_MAX || (offset <= size && length <= size - offset);
    }

    // Window memory for the readers over this source, kept from one walk to
    // the next: a scan walks thousands of files, and fresh memory for each
    // would cost more than reading them.
    struct Window {
        std::unique_ptr<std::uint8_t[]> bytes;
        std::size_t capacity = 0;
        // The device bytes its last read delivered, which it still holds:
        // [heldOffset, heldOffset + heldBytes).
        std::uint64_t heldOffset = 0;
        std::size_t heldBytes = 0;
    };
    Window BorrowWindow(std::size_t bytes);
    void ReturnWindow(Window window);

    // The runs of audio frames walked over this source so far.
    FrameRunMemory& FrameRuns() { return frameRuns_; }

protected:
    // Copies into `out` the longest run of bytes from `offset` on that a
    // spare window still holds, and gives its length (0 when none does): a
    // walk that ended after a file's last byte has read what the scan reads
    // next, and a second walk over the same file reads what the first did.
    std::size_t CopyHeld(std::uint64_t offset, std::span<std::uint8_t> out) const;

private:
    // Windows made before a spare one holding bytes is written over.
    static constexpr std::size_t kKeptWindows = 4;
    std::vector<Window> spareWindows_;
    std::size_t windowsMade_ = 0;
    FrameRunMemory frameRuns_;
};

// A device held in memory (a test image, a fuzzer input, a chunk already read),
// which may keep its size to itself, as some devices do.
class MemoryByteSource final : public DeepScanByteSource {
public:
    explicit MemoryByteSource(platform::Bytes bytes, bool sized = true) : bytes_(bytes), sized_(sized) {}
    std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override;
    platform::Bytes View(std::uint64_t offset, std::size_t length) const override;
    std::uint64_t KnownSize() const override { return sized_ ? bytes_.size() : UINT64_MAX; }

private:
    platform::Bytes bytes_;
    bool sized_;
};

// A forward window over the device from a file's first byte. Positions are
// counted from that byte; a field is handed out only when every byte of it was
// actually read, so a header straddling a window edge is read again at its own
// position instead of being lost, and the end of the device ends a walk.
//
// The window starts small (`firstRead`) and doubles with every read up to
// `windowBytes`: most files a scan meets are small, and one bulk read for each
// of them would read the device many times over; a long walk soon reads in
// bulk.
class DeepScanReader {
public:
    static constexpr std::size_t kFirstReadBytes = 16 * 1024;  // most files a scan meets fit in it

    DeepScanReader(DeepScanByteSource& source, std::uint64_t origin, std::size_t windowBytes = kIoBlockBytes,
                   std::size_t firstRead = kFirstReadBytes);
    ~DeepScanReader();
    DeepScanReader(const DeepScanReader&) = delete;
    DeepScanReader& operator=(const DeepScanReader&) = delete;

    // [pos, pos + length) when the device holds all of it (length <= window).
    std::optional<platform::Bytes> Get(std::uint64_t pos, std::size_t length);
    // What the window holds from pos on, re-read at pos when it holds fewer
    // than `atLeast` bytes there; shorter only at the end of the device.
    platform::Bytes From(std::uint64_t pos, std::size_t atLeast = 1);

    std::optional<std::uint8_t> U8(std::uint64_t pos);
    std::optional<std::uint16_t> Le16(std::uint64_t pos);
    std::optional<std::uint32_t> Le32(std::uint64_t pos);
    std::optional<std::uint64_t> Le64(std::uint64_t pos);
    std::optional<std::uint16_t> Be16(std::uint64_t pos);
    std::optional<std::uint32_t> Be32(std::uint64_t pos);
    std::optional<std::uint64_t> Be64(std::uint64_t pos);
    // True when the bytes at pos equal `text` exactly.
    bool Matches(std::uint64_t pos, std::span<const std::uint8_t> text);

private:
    // Reads the window at pos, at least `atLeast` bytes from pos when the
    // window allows; true when it holds pos.
    bool Load(std::uint64_t pos, std::size_t atLeast);
    // Fills window_ with the device bytes [aligned, aligned + read) that can
    // be read, and gives how many.
    std::size_t ReadWindow(std::uint64_t aligned, std::size_t read);

    DeepScanByteSource& source_;
    std::uint64_t origin_;
    // Left uninitialised: only bytes a read delivered are ever looked at.
    DeepScanByteSource::Window window_;
    // The byte at windowStart_: in window_, or in the source's own memory.
    const std::uint8_t* data_ = nullptr;
    std::size_t windowBytes_;        // the largest window
    std::size_t nextRead_ = 0;       // the size of the next read
    std::uint64_t windowStart_ = 0;  // position of data_[0]
    std::size_t windowValid_ = 0;    // bytes the last read delivered
};

}  // namespace engine
