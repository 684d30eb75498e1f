#include "dialogs/DiskCopyRules.h"

#include "engine/disk/DiskRecords.h"

namespace {

constexpr const char* kPleaseNext = "Please click Next.";

bool IsDynamic(std::int32_t style) { return style == kStyleDynamicMbr || style == kStyleDynamicGpt; }

}  // namespace

DiskCopyVerdict JudgeCopySource(const CopySourceFacts& facts) {
    if (IsDynamic(facts.partitionStyle)) return {"Not support dynamic disk.", false};
    if (facts.partitionStyle == kStyleBasicGpt) {
        if (!facts.gptSupported) return {"This windows operating system DOES NOT support GPT partition style.", false};
        return {kPleaseNext, true};
    }
    if (!facts.writable) return {"This disk is write protected.", false};
    // The copy writes the source's own table style onto the target; a disk
    // loaded without a readable MBR or GPT table would be refused by the copy
    // itself after the user had consented to losing the target's partitions.
    if (facts.recordStyle != kStyleBasicMbr && facts.recordStyle != kStyleBasicGpt)
        return {"Unknown partition style.", false};
    return {kPleaseNext, true};
}

DiskCopyVerdict JudgeCopyTarget(const CopyTargetFacts& facts) {
    if (facts.disk == facts.sourceDisk) return {"Cannot select the source disk.", false};
    if (facts.disk == 0) return {"Cannot select boot disk.", false};
    if (facts.disk == facts.systemDisk) return {"Cannot select the disk content OS.", false};
    if (facts.disk == facts.programDisk) return {"Cannot select the disk content Velmaris Data Recovery.", false};
    if (facts.targetSectors < facts.sourceSectors) return {"Destination disk too small.", false};
    // Sector counts only compare like with like: the copied tables count
    // sectors of the source's size, which the copy refuses to lay onto a disk
    // of another sector size.
    if (facts.targetBytesPerSector != facts.sourceBytesPerSector)
        return {"The two disks have different sector sizes.", false};
    if (facts.writable)
        return {
            "All data from the source disk will be copied there. During copy operation, destination disk content "
            "will be deleted.",
            true};
    return {"The destination disk is write protect.", false};
}
