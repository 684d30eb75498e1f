// What the Disk Copy wizard decides about a clicked disk, without a window:
// the verdict shown in its message line and whether "Next" may be pressed.
#pragma once

#include <cstdint>

struct DiskCopyVerdict {
    const char* message = "";
    bool next = false;
};

// The facts of a disk clicked on the source page.
struct CopySourceFacts {
    std::int32_t partitionStyle = 0;  // as the start-up scan classified it
    std::int32_t recordStyle = 0;     // the style the disk engine loaded it with
    bool gptSupported = true;
    bool writable = true;
};

// The facts of a disk clicked on the target page, with the source's.
struct CopyTargetFacts {
    int disk = 0;
    int sourceDisk = 0;
    int systemDisk = -1;
    int programDisk = -1;
    std::uint64_t targetSectors = 0;
    std::uint64_t sourceSectors = 0;
    std::uint32_t targetBytesPerSector = 512;
    std::uint32_t sourceBytesPerSector = 512;
    bool writable = true;
};

DiskCopyVerdict JudgeCopySource(const CopySourceFacts& facts);
DiskCopyVerdict JudgeCopyTarget(const CopyTargetFacts& facts);
