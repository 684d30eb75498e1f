// The chunk loop that the disk copy and the partition copy share, and the
// remaining-time estimate they keep up to date while it runs.
//
// A chunk is read completely or not at all: a read that fails or comes back
// short is tried again, and when it still fails the copy ends there without
// writing that chunk. A write that moves fewer bytes than asked ends the copy
// too. The user's Cancel is obeyed between chunks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "engine/common/AlignedBuffer.h"
#include "format/ByteReader.h"
#include "platform/Device.h"

namespace diskengine {

// Bytes moved by one read and one write: 800 sectors of 512 bytes. Measured
// against dd with 4 MiB blocks, a 4,096,000-byte chunk copied no faster, so
// the one buffer stays this size. A multiple of every sector size in use
// (512 to 4,096 bytes), so a sector never straddles two chunks.
inline constexpr std::uint32_t kCopyChunkBytes = 409'600;
// The unit of the remaining-time estimate.
inline constexpr std::uint32_t kEstimateBlockBytes = 409'600;
// How often a chunk's read is tried before the copy gives up.
inline constexpr int kReadAttempts = 3;

// The remaining-time estimate of a copy, in blocks: "Calculating..." until a
// second has passed, then the time the rest takes at the average rate so far.
class RemainingTime {
public:
    RemainingTime(std::uint64_t totalBlocks, std::int64_t startSeconds)
        : totalBlocks_(totalBlocks), startSeconds_(startSeconds) {}
    // Writes g_strTimeRemaining and g_strRemaining before block `done`, at
    // `nowSeconds` of the monotonic clock.
    void update(std::uint64_t done, std::int64_t nowSeconds);

private:
    std::uint64_t totalBlocks_;
    std::int64_t startSeconds_;
};

// Starts a copy's clock: g_nStartSeconds from the monotonic clock, both time
// texts "Calculating...", the work counter 0.
void StartCopyClock();

// The one buffer of a copy, page-aligned; empty when it could not be had.
struct CopyBuffer {
    AlignedBuffer bytes;
    std::uint32_t size = 0;

    static CopyBuffer allocate(std::uint32_t size = kCopyChunkBytes);
    explicit operator bool() const { return static_cast<bool>(bytes); }
    platform::MutableBytes span() const { return {bytes.data(), size}; }
};

// Starts the copy's clock and takes its buffer; an empty buffer has been
// announced with "Run out of the memory.".
CopyBuffer StartCopy();

// A handle the executor handed over that leads to an open disk.
inline bool usableHandle(const platform::DeviceHandle* handle) { return handle != nullptr && handle->valid(); }

// `length` bytes from `sourceOffset` of the source to `targetOffset` of the
// target; progress counts `sectorBytes` units.
struct CopyRange {
    std::uint64_t sourceOffset = 0;
    std::uint64_t targetOffset = 0;
    std::uint64_t length = 0;
    std::uint32_t sectorBytes = 512;
};

// A flush that failed is a write that failed: the target did not confirm
// that what was written before it reached the medium.
enum class CopyFailure { None, Read, Write, Flush, Cancelled };

struct CopyOutcome {
    CopyFailure failure = CopyFailure::None;
    std::uint32_t error = 0;   // the Win32 error of a failed transfer or flush
    std::uint64_t offset = 0;  // where in the range the copy ended
    // The bytes the target took, a write cut short included: whether any of
    // the source reached it.
    std::uint64_t written = 0;
    // Whether the copy's first sector, held back to the end, was written.
    bool firstSectorWritten = false;
};

// Puts every write made so far on the target's medium; the Win32 error of a
// flush that failed, else kErrorSuccess.
std::uint32_t FlushDevice(const platform::DeviceHandle& device);

// Changes a chunk's bytes (at `offset` into the range) before they are written.
using ChunkPatch = std::function<void(std::uint64_t offset, platform::MutableBytes chunk)>;

// Copies the range chunk by chunk, keeping g_nWorkCounter, g_nProgressDone
// and the time texts up to date; stops at the first failure or when
// g_bStopRequested is set before a chunk.
CopyOutcome CopyChunks(const platform::DeviceHandle& source, const platform::DeviceHandle& target,
                       const CopyRange& range, const CopyBuffer& buffer, const ChunkPatch& patch = {});

// Tests: `hold` runs before the last chunk of every copy is copied, once the
// Cancel check before that chunk has passed: a Cancel that comes while it
// runs lands where no check follows, as one does that comes in the last
// moments of a copy. Set before a copy starts; empty for none.
void SetLastChunkHoldForTest(std::function<void()> hold);

// The caption of a copy the user cancelled: a cancel is no error.
inline constexpr const char* kCopyCancelledCaption = "Copy cancelled";

// Writes the report of a failed copy under `title`: a read that failed
// ("Device read error."), a write or a flush (what refused it, with "Write
// sector error." in the log and g_dwLastWriteError) or the user's Cancel
// ("The copy was cancelled.", with no error heading and the caption
// kCopyCancelledCaption).
void ReportCopyFailure(std::string_view title, const CopyOutcome& outcome);
// Whether the latest report is that of a cancelled copy.
bool CopyWasCancelled();

}  // namespace diskengine
