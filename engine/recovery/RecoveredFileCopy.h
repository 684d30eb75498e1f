// Copies a located recovered file (RecoveredFileData.h) from its device into
// an output file, in blocks of at most kIoBlockBytes. Nothing past the file's
// size is written. A file written past the system's cache (unbuffered) has its
// blocks gathered into writes of whole aligned blocks of kGatherBytes, its
// last write excepted. A block whose read fails or comes back short is tried once
// more, then read sector by sector: a sector that cannot be read is written
// as zeros, so what could be read is kept and no stale buffer byte ever
// reaches the output. A block of which no sector can be read (the device is
// gone) ends the copy as a failure.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/common/AlignedBuffer.h"
#include "engine/common/ByteSource.h"
#include "engine/recovery/NtfsScanTypes.h"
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

// Files of at least this many bytes are written past the system's cache:
// their bytes go to the medium as they are copied, instead of being copied
// once more into the cache, pushing out what it held, and written back at the
// save's flush.
inline constexpr std::uint64_t kUnbufferedFileBytes = 64ull << 20;
// What an unbuffered file's writes gather: ten blocks, whole aligned blocks.
inline constexpr std::size_t kGatherBytes = 10 * kIoBlockBytes;

// How the output file of `file` should be created.
platform::FileWriting WritingFor(const RecoveredFileData& file);

class RecoveredFileCopier {
public:
    RecoveredFileCopier();
    // Copies `file` from `device` to `out`. A file that cannot be read whole
    // still gets every byte that could be read, and the reason.
    CopyOutcome copy(ByteSource& device, const RecoveredFileData& file, const platform::OutputFile& out,
                     const CopyWatch& watch = {});

private:
    bool copyExtent(ByteSource& device, const FileExtent& extent, std::uint32_t sectorBytes,
                    const platform::OutputFile& out, const CopyWatch& watch, CopyOutcome& outcome);
    bool readBlock(ByteSource& device, std::uint64_t position, platform::MutableBytes out, std::uint32_t sectorBytes,
                   CopyOutcome& outcome);
    bool readChunk(ByteSource& device, std::uint64_t position, std::size_t chunk, std::uint32_t sectorBytes,
                   platform::Bytes& bytes, CopyOutcome& outcome);
    bool gather(ByteSource& device, const FileExtent& extent, std::uint64_t done, std::size_t chunk,
                std::uint32_t sectorBytes, const platform::OutputFile& out, const CopyWatch& watch,
                CopyOutcome& outcome);
    bool writeGathered(const platform::OutputFile& out, bool last, const CopyWatch& watch, CopyOutcome& outcome);
    bool put(const platform::OutputFile& out, platform::Bytes bytes, const CopyWatch& watch, CopyOutcome& outcome);
    static bool fitsRoom(platform::Bytes& bytes, const CopyWatch& watch, CopyOutcome& outcome);

    AlignedBuffer buffer_;
    std::vector<std::uint8_t> zeros_;
    // An unbuffered file's gathered bytes: made at the first such file.
    AlignedBuffer gathered_;
    std::size_t gatheredBytes_ = 0;
    bool gathering_ = false;
};

// A short text for a Windows error number of a failed create or write.
std::string DescribeWriteError(std::uint32_t error);
// True for the errors of a target without room.
bool IsTargetFullError(std::uint32_t error);
