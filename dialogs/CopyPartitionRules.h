// What the Copy Partition wizard says about a clicked row: whether it may be
// copied (the source page) or may receive the copy (the target page), and of
// which kind the new partition will be. Window-free, so the rules are tested
// as tables.
#pragma once

#include <cstdint>
#include <string>

class CMyPartition;

struct PartitionCopyVerdict {
    std::string message;
    bool next = false;  // "Next" enabled
};

// The clicked source row as the overview table and the disk scan give it.
struct PartitionCopySourceFacts {
    int disk = -1;             // -1: a blank or separator row
    int kind = 0;              // PartitionKind of the row
    int partitionStyle = 0;    // g_nPartitionStyle of its disk
    bool gptSupported = true;  // g_bGptSupported
};

PartitionCopyVerdict JudgePartitionCopySource(const PartitionCopySourceFacts& facts);

// The clicked target row, with what the copy needs of it.
struct PartitionCopyTargetFacts {
    std::string style;  // the row's table-style text, lower case: "mbr", "gpt", "dynamic", "raw"
    int kind = 0;
    std::uint64_t sourceSectors = 0;  // the source partition's region
    std::uint64_t targetSectors = 0;  // the clicked region
    std::uint64_t regionStart = 0;    // its first sector
    std::uint32_t sourceBytesPerSector = 0;
    std::uint32_t targetBytesPerSector = 0;
    int dataPartitions = 0;  // kind 1 or 11 on the target disk
    bool diskWritable = false;
    bool regionWritable = false;
    // MBR placement: the sectors of the region that are really free (up to the
    // EBR of a logical partition that follows it), whether an extended
    // partition holds it, whether a logical partition lies right before or
    // right after it, whether the disk has logical partitions at all, and how
    // many of the MBR's four entries hold a partition (the extended one
    // counted once).
    std::uint64_t freeSectors = 0;
    bool insideExtended = false;
    bool logicalBefore = false;
    bool logicalAfter = false;
    bool diskHasLogical = false;
    int usedMbrEntries = 0;
    // The EBR that describes the logical partition right after the region
    // when it lies at or before the region's start: the region is that
    // partition's, from its EBR on, and holds nothing new. 0: none.
    std::uint64_t ebrBeforeRegion = 0;
    // The extended partition of the disk that no copy goes into (its chain
    // broken, or of Linux's type 0x85; ClosedExtended.h): why, when the
    // region lies in it (`insideClosed`) or the disk has one
    // (`extendedClosed`: a logical copy would go into it, grow it, or make a
    // second extended partition beside it); empty when neither.
    std::string closedReason;
    bool insideClosed = false;
    bool extendedClosed = false;
};

struct PartitionCopyTargetVerdict : PartitionCopyVerdict {
    int newKind = 0;  // 1 primary, 3 logical, 11 GPT basic data; 0 when refused
};

// `sizeText` formats a byte count for the "Required at least: " message.
PartitionCopyTargetVerdict JudgePartitionCopyTarget(const PartitionCopyTargetFacts& facts,
                                                    std::string (*sizeText)(std::uint64_t bytes));

// The facts of overview row `row` (clicked on the target page) for a source
// of `sourceSectors` sectors on `sourceDisk`.
PartitionCopyTargetFacts GatherPartitionCopyTargetFacts(CMyPartition& engine, int row, int sourceDisk,
                                                        std::uint64_t sourceSectors);

// What the target page says as it opens: why no copy goes into the extended
// partitions of the disks that no copy goes into, a sentence for each
// ("Hard disk N: ..."); empty when there are none.
std::string CopyTargetNotice(CMyPartition& engine);

// The drive letter of a display name ("X: label"), or 0.
char DisplayNameLetter(const std::string& name);

// What Finish will copy where, as the confirmation page says it.
struct PartitionCopyPlan {
    std::string sourceName;  // the display name ("X: label", "(*)label")
    std::string fileSystem;
    std::string sizeText;
    int sourceDisk = 0;
    int targetDisk = 0;
    std::uint64_t targetRegionStart = 0;  // first sector of the chosen unallocated space
    int newKind = 0;                      // 1 primary, 3 logical, 11 GPT basic data
};
std::string PartitionCopySummary(const PartitionCopyPlan& plan);

// The guide and message texts of the pages.
inline constexpr const char* kCopyGuideSource = "Please choose a partiton that you want to copy.";
inline constexpr const char* kCopyGuideTarget = "Select an unallocated space where you want to create partition.";
inline constexpr const char* kCopyClickFinish = "Please click Finish to continue.";
