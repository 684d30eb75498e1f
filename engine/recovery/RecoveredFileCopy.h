// Copies a located recovered file (RecoveredFileData.h) from its device into
// an output file, in blocks of at most kIoBlockBytes; a file of more than
// ten blocks has its next ten read on a thread of the copier's own while it
// writes the ten before. Nothing past the file's size is written. A block
// whose read fails or comes back short is tried once more, then read sector
// by sector: a sector that cannot be read is written as zeros, so what could
// be read is kept and no stale buffer byte ever reaches the output. A block
// of which no sector can be read (the device is gone) ends the copy as a
// failure.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/common/AlignedBuffer.h"
#include "engine/common/ByteSource.h"
#include "engine/recovery/ReadAhead.h"
#include "engine/recovery/RecoveredFileData.h"
#include "platform/Files.h"

struct CopyOutcome {
    std::uint64_t written = 0;
    bool stopped = false;          // the stop flag was seen
    bool writeFailed = false;      // the target refused a write
    bool targetFull = false;       // the target has no room left: no later file will fit either
    std::uint64_t zeroFilled = 0;  // bytes of unreadable sectors written as zeros
    std::string failure;           // empty when the whole file was written

    bool whole() const { return !stopped && failure.empty(); }
};

// What a copy reports while it runs: called after every write with the bytes
// it wrote. `stop` is looked at before every block.
struct CopyWatch {
    const std::atomic<bool>* stop = nullptr;
    std::function<void(std::uint64_t bytes)> written;
    // The bytes the copy may write: the free space the save was given, less
    // what it has written. A file that would need more is written as far as
    // this allows and ends as the target being full.
    std::uint64_t room = UINT64_MAX;
};

class RecoveredFileCopier {
public:
    RecoveredFileCopier();
    ~RecoveredFileCopier();
    RecoveredFileCopier(const RecoveredFileCopier&) = delete;
    RecoveredFileCopier& operator=(const RecoveredFileCopier&) = delete;
    // Copies `file` from `device` to `out`. A file that cannot be read whole
    // still gets every byte that could be read, and the reason.
    CopyOutcome copy(ByteSource& device, const RecoveredFileData& file, const platform::OutputFile& out,
                     const CopyWatch& watch = {});

private:
    // At most kIoBlockBytes of one extent.
    struct Chunk {
        std::uint64_t position;
        std::size_t length;
        bool zeros;
    };
    // A chunk as read: its bytes (in its group's buffer), or why it could not be read.
    struct Slot {
        platform::Bytes bytes;
        std::uint64_t zeroFilled = 0;  // bytes of unreadable sectors, read as zeros
        std::string failure;           // nothing of it could be read
    };
    // The chunks read at once: ten blocks (4,096,000 bytes), read in as few
    // reads as they lie in stretches, while the group before is written.
    static constexpr std::size_t kGroupChunks = 10;
    struct Group {
        AlignedBuffer buffer;
        Chunk chunks[kGroupChunks];
        std::size_t count = 0;  // chunks in this group; none once the file is done
        Slot slots[kGroupChunks];
    };
    // Where the next chunk of a file's extents begins.
    struct ChunkCursor {
        std::size_t extent = 0;
        std::uint64_t done = 0;  // bytes of that extent already in chunks
    };

    // Fills `group` with the next chunks of `extents` from `cursor`, moving it on.
    static void TakeChunks(const std::vector<FileExtent>& extents, ChunkCursor& cursor, Group& group);
    bool copyExtents(ByteSource& device, const std::vector<FileExtent>& extents, std::uint32_t sectorBytes,
                     const platform::OutputFile& out, const CopyWatch& watch, CopyOutcome& outcome);
    bool putGroup(const Group& group, const platform::OutputFile& out, const CopyWatch& watch, CopyOutcome& outcome);
    static void readGroup(ByteSource& device, std::uint32_t sectorBytes, Group& group);
    static bool readStretch(ByteSource& device, std::span<const Chunk> chunks, std::uint32_t sectorBytes,
                            platform::MutableBytes space, Slot* slots);
    bool putChunk(const Chunk& chunk, const Slot& slot, const platform::OutputFile& out, const CopyWatch& watch,
                  CopyOutcome& outcome);
    static void readChunk(ByteSource& device, const Chunk& chunk, std::uint32_t sectorBytes,
                          platform::MutableBytes space, Slot& slot);
    static bool readBlock(ByteSource& device, std::uint64_t position, platform::MutableBytes out,
                          std::uint32_t sectorBytes, Slot& slot);
    bool put(const platform::OutputFile& out, platform::Bytes bytes, const CopyWatch& watch, CopyOutcome& outcome);
    static bool fitsRoom(platform::Bytes& bytes, const CopyWatch& watch, CopyOutcome& outcome);

    Group groups_[2];
    std::vector<std::uint8_t> zeros_;
    ReadAhead readAhead_;  // last: its thread ends before the slots go
};

// A short text for a Windows error number of a failed create or write.
std::string DescribeWriteError(std::uint32_t error);
// True for the errors of a target without room.
bool IsTargetFullError(std::uint32_t error);
