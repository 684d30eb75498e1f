/*
 * Writes a located file to the target, either its resident bytes in one write or its extents cut
 * into chunks. Chunks travel in two groups that take turns: the calling thread writes one while
 * the read-ahead thread fills the other, and waiting for that job hands the group over. Reading
 * leaves each chunk's bytes or its reason in a slot, and nothing is reported until the slot is
 * written. Every write goes through put(), which keeps to the room left and adds to the
 * CopyOutcome. The first failure or a stop ends the copy.
 */
#include "engine/recovery/RecoveredFileCopy.h"

#include <algorithm>

#include "engine/recovery/NtfsScanTypes.h"

namespace {

constexpr std::uint32_t kErrorHandleDiskFull = 39;

// A failed or short read is tried this many times before the copy gives up.
constexpr int kReadAttempts = 2;

bool ReadWithRetry(ByteSource& device, std::uint64_t position, platform::MutableBytes out) {
    for (int attempt = 0; attempt < kReadAttempts; ++attempt)
        if (device.read(position, out)) return true;
    return false;
}

}  // namespace

bool IsTargetFullError(std::uint32_t error) {
    return error == platform::kErrorDiskFull || error == kErrorHandleDiskFull;
}

std::string DescribeWriteError(std::uint32_t error) {
    switch (error) {
        case platform::kErrorDiskFull:
        case kErrorHandleDiskFull: return "the target disk is full";
        case platform::kErrorAccessDenied: return "the target refuses writing (access denied)";
        case platform::kErrorWriteProtect: return "the target is write-protected";
        case platform::kErrorPathNotFound: return "the target folder is missing";
        case platform::kErrorInvalidName: return "the name is too long for the target";
        default: return "write error " + std::to_string(error);
    }
}

// One block of zeros serves every zero chunk, since no chunk is longer than kIoBlockBytes.
RecoveredFileCopier::RecoveredFileCopier() : zeros_(kIoBlockBytes) {}

RecoveredFileCopier::~RecoveredFileCopier() = default;

CopyOutcome RecoveredFileCopier::copy(ByteSource& device, const RecoveredFileData& file,
                                      const platform::OutputFile& out, const CopyWatch& watch) {
    CopyOutcome outcome;
    if (file.isResident) {
        put(out, file.resident, watch, outcome);
    } else {
        // At least 1, because the sector size is a divisor when reads are aligned.
        copyExtents(device, file.extents, std::max<std::uint32_t>(file.sectorBytes, 1), out, watch, outcome);
    }
    // The reasons are ranked: a failure of the copy itself stands first, then the one found while
    // locating the file, then zeroed sectors, then a plain shortfall. A stopped copy gets none of
    // these. A file that came with a reason has still had its extents written by now.
    if (outcome.failure.empty() && !outcome.stopped) outcome.failure = file.failure;
    if (outcome.failure.empty() && !outcome.stopped && outcome.zeroFilled > 0)
        outcome.failure = std::to_string(outcome.zeroFilled) + " bytes could not be read and are zeros";
    if (outcome.failure.empty() && !outcome.stopped && outcome.written < file.size)
        outcome.failure = "only part of it could be read";
    return outcome;
}

void RecoveredFileCopier::TakeChunks(const std::vector<FileExtent>& extents, ChunkCursor& cursor, Group& group) {
    group.count = 0;
    while (group.count < kGroupChunks && cursor.extent < extents.size()) {
        const FileExtent& extent = extents[cursor.extent];
        // A used-up or empty extent is passed over without making a chunk, so no chunk has length
        // 0.
        if (cursor.done >= extent.length) {
            ++cursor.extent;
            cursor.done = 0;
            continue;
        }
        // With blocks of 409,600 bytes, an extent of 1,000,000 bytes gives chunks of 409,600,
        // 409,600 and 180,800.
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(extent.length - cursor.done, kIoBlockBytes));
        group.chunks[group.count++] = {extent.position + cursor.done, length, extent.zeros};
        cursor.done += length;
    }
}

// Writes the extents in chunks, a group of up to kGroupChunks at a time.
// While one group is written, the read-ahead thread reads the next.
bool RecoveredFileCopier::copyExtents(ByteSource& device, const std::vector<FileExtent>& extents,
                                      std::uint32_t sectorBytes, const platform::OutputFile& out,
                                      const CopyWatch& watch, CopyOutcome& outcome) {
    ChunkCursor cursor;
    TakeChunks(extents, cursor, groups_[0]);
    // The first group is read on this thread, as there is nothing to write meanwhile. A file that
    // fits in one group never posts a job.
    readGroup(device, sectorBytes, groups_[0]);
    // The two groups swap roles each round; an empty group means the extents are used up.
    for (std::size_t group = 0; groups_[group % 2].count > 0; ++group) {
        Group& next = groups_[(group + 1) % 2];
        TakeChunks(extents, cursor, next);
        const bool more = next.count > 0;
        if (more) readAhead_.post([&device, sectorBytes, &next] { readGroup(device, sectorBytes, next); });
        const bool written = putGroup(groups_[group % 2], out, watch, outcome);
        // Waits even when the write failed: the job still holds references to the device and the
        // next group, and a later copy would use the same buffers.
        if (more) readAhead_.wait();
        if (!written) return false;
    }
    return true;
}

bool RecoveredFileCopier::putGroup(const Group& group, const platform::OutputFile& out, const CopyWatch& watch,
                                   CopyOutcome& outcome) {
    for (std::size_t i = 0; i < group.count; ++i) {
        // Looked at before each chunk, zero chunks included; without a stop flag the copy cannot
        // be stopped.
        if (watch.stop && watch.stop->load()) {
            outcome.stopped = true;
            return false;
        }
        if (!putChunk(group.chunks[i], group.slots[i], out, watch, outcome)) return false;
    }
    return true;
}

// Each chunk has its own room in the group's buffer, its bytes and the
// sectors around them. A stretch of chunks that lie one after another on the
// device is read in one go into the room of its chunks; where that fails,
// each chunk on its own, sector by sector.
void RecoveredFileCopier::readGroup(ByteSource& device, std::uint32_t sectorBytes, Group& group) {
    if (group.count == 0) return;
    const std::span<const Chunk> chunks(group.chunks, group.count);
    // The two extra sectors hold what aligning adds, less than one sector before the chunk and
    // less than one after it.
    const std::size_t room = kIoBlockBytes + 2 * static_cast<std::size_t>(sectorBytes);
    // The buffer only grows, so it is kept from file to file.
    if (group.buffer.size() < kGroupChunks * room) group.buffer = AlignedBuffer(kGroupChunks * room);
    for (std::size_t at = 0; at < chunks.size();) {
        std::size_t end = at + 1;
        // A zero chunk has no place on the device, so it neither starts nor joins a stretch.
        while (end < chunks.size() && !chunks[at].zeros && !chunks[end].zeros &&
               chunks[end].position == chunks[end - 1].position + chunks[end - 1].length)
            ++end;
        const platform::MutableBytes space = group.buffer.span().subspan(at * room, (end - at) * room);
        // On failure the stretch has set no slots, and its space is free to be divided into one
        // room per chunk.
        if (!readStretch(device, chunks.subspan(at, end - at), sectorBytes, space, group.slots + at))
            for (std::size_t i = at; i < end; ++i)
                readChunk(device, chunks[i], sectorBytes, space.subspan((i - at) * room, room), group.slots[i]);
        at = end;
    }
}

bool RecoveredFileCopier::readStretch(ByteSource& device, std::span<const Chunk> chunks, std::uint32_t sectorBytes,
                                      platform::MutableBytes space, Slot* slots) {
    // A single chunk, which may be a zero one, is left to readChunk().
    if (chunks.size() < 2) return false;
    const std::uint64_t begin = chunks.front().position - chunks.front().position % sectorBytes;
    const std::uint64_t end = chunks.back().position + chunks.back().length;
    const std::uint64_t span = (end - begin + sectorBytes - 1) / sectorBytes * sectorBytes;
    const platform::MutableBytes block = space.first(static_cast<std::size_t>(span));
    if (!ReadWithRetry(device, begin, block)) return false;
    // The bytes lie in one piece here, so a slot points to its chunk's offset from `begin`, not to
    // the start of its own room.
    for (std::size_t i = 0; i < chunks.size(); ++i)
        slots[i] = {
            platform::Bytes(block).subspan(static_cast<std::size_t>(chunks[i].position - begin), chunks[i].length),
            0,
            {}};
    return true;
}

bool RecoveredFileCopier::putChunk(const Chunk& chunk, const Slot& slot, const platform::OutputFile& out,
                                   const CopyWatch& watch, CopyOutcome& outcome) {
    // Zeros that belong to the file are not counted in zeroFilled, which is for unreadable
    // sectors.
    if (chunk.zeros) return put(out, platform::Bytes(zeros_).first(chunk.length), watch, outcome);
    if (!slot.failure.empty()) {
        outcome.failure = slot.failure;
        return false;
    }
    outcome.zeroFilled += slot.zeroFilled;
    return put(out, slot.bytes, watch, outcome);
}

void RecoveredFileCopier::readChunk(ByteSource& device, const Chunk& chunk, std::uint32_t sectorBytes,
                                    platform::MutableBytes space, Slot& slot) {
    // Slots are used again by later groups, so an old failure or count must go first.
    slot = {};
    if (chunk.zeros) return;
    const std::uint64_t head = chunk.position % sectorBytes;
    // With 512-byte sectors, a chunk of 1,000 bytes at position 1,000 has head 488; 488 + 1,000
    // rounds up to a span of 1,536, read from byte 512. The slot then skips the 488 bytes.
    const std::uint64_t span = (head + chunk.length + sectorBytes - 1) / sectorBytes * sectorBytes;
    const platform::MutableBytes block = space.first(static_cast<std::size_t>(span));
    if (readBlock(device, chunk.position - head, block, sectorBytes, slot))
        slot.bytes = platform::Bytes(block).subspan(static_cast<std::size_t>(head), chunk.length);
}

bool RecoveredFileCopier::readBlock(ByteSource& device, std::uint64_t position, platform::MutableBytes out,
                                    std::uint32_t sectorBytes, Slot& slot) {
    if (ReadWithRetry(device, position, out)) return true;
    std::uint64_t unreadable = 0;
    for (std::size_t at = 0; at < out.size(); at += sectorBytes) {
        const platform::MutableBytes sector = out.subspan(at, std::min<std::size_t>(sectorBytes, out.size() - at));
        if (ReadWithRetry(device, position + at, sector)) continue;
        // The buffer may hold bytes of an earlier group or of a failed read, which must not reach
        // the output.
        std::fill(sector.begin(), sector.end(), std::uint8_t{0});
        unreadable += sector.size();
    }
    // Losing every sector is a failure, while losing some is only counted. If each sector reads on
    // its own, the count is 0 and the block is as good as read whole.
    if (unreadable == out.size()) {
        slot.failure = "the device cannot be read at byte " + std::to_string(position);
        return false;
    }
    slot.zeroFilled = unreadable;
    return true;
}

// Cuts `bytes` to the room left; false when they had to be cut.
bool RecoveredFileCopier::fitsRoom(platform::Bytes& bytes, const CopyWatch& watch, CopyOutcome& outcome) {
    // With room 1,000 and 900 written, 100 bytes are left. The comparison keeps the subtraction
    // from wrapping once the room is used up.
    const std::uint64_t left = watch.room > outcome.written ? watch.room - outcome.written : 0;
    if (bytes.size() <= left) return true;
    bytes = bytes.first(static_cast<std::size_t>(left));
    return false;
}

bool RecoveredFileCopier::put(const platform::OutputFile& out, platform::Bytes bytes, const CopyWatch& watch,
                              CopyOutcome& outcome) {
    const bool fits = fitsRoom(bytes, watch, outcome);
    std::uint32_t written = 0;
    // Empty data, from an empty resident file or a room already used up, makes no call to the
    // target.
    const bool ok = bytes.empty() || platform::WriteFile(out, bytes, written);
    outcome.written += written;
    // Bytes of a partial write are reported too, since they did reach the target.
    if (watch.written && written) watch.written(written);
    if (fits && ok && written == bytes.size()) return true;
    // Data cut to the room, or a short write that reports success, counts as a full disk; the
    // system's error is asked for only when the call itself failed.
    const std::uint32_t error = !fits || ok ? platform::kErrorDiskFull : platform::GetLastError();
    outcome.targetFull = IsTargetFullError(error);
    outcome.failure = DescribeWriteError(error);
    outcome.writeFailed = true;
    return false;
}
