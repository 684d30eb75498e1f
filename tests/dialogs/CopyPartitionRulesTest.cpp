// The Copy Partition wizard's source and target rules, as tables of the facts
// a click gives them.
#include <gtest/gtest.h>

#include "dialogs/CopyPartitionRules.h"
#include "engine/disk/DiskRecords.h"

namespace {

// Stands in for the size formatter that the target rule takes as an argument. It prints the plain
// byte count, so the expected messages show the exact figure: 4000 sectors of 512 bytes must read
// "2048000 bytes", and a difference of one sector can't be lost in rounding to MB.
std::string testSize(std::uint64_t bytes) { return std::to_string(bytes) + " bytes"; }

// The facts are filled by position: disk number, kind, partition style, then whether GPT is
// supported. A disk number of -1 stands for a row that belongs to no disk. Reordering the fields
// of the facts struct would change the meaning of these rows.
struct SourceCase {
    const char* what;
    PartitionCopySourceFacts facts;
    const char* message;
    // Whether the wizard may go on. It is held apart from the message because both the refusals
    // and the acceptance carry a text.
    bool next;
};

// Three kinds pass: primary, logical and GPT basic data. The refusals differ in wording by cause:
// no partition chosen, GPT not supported, a dynamic GPT disk, space that holds no partition, and
// lastly partitions of a kind that is not copied. A dynamic MBR volume gets that last general
// text, while a dynamic GPT one has its own.
TEST(CopyPartitionRulesTest, SourceIsADataPartitionOfAUsableDisk) {
    const SourceCase cases[] = {
        {"a blank or separator row", {-1, 0, 0, true}, "Please select a source partition.", false},
        {"a disk row", {0, kKindRaw, kStyleBasicMbr, true}, "Please select a source partition.", false},
        {"a primary partition", {0, kKindPrimary, kStyleBasicMbr, true}, "Please click Next", true},
        {"a logical partition", {0, kKindLogical, kStyleBasicMbr, true}, "Please click Next", true},
        {"a GPT basic data partition", {1, kKindGptBasicData, kStyleBasicGpt, true}, "Please click Next", true},
        {"GPT without support",
         {1, kKindGptBasicData, kStyleBasicGpt, false},
         "This windows operating system DOES NOT support GPT partition style.",
         false},
        {"a dynamic GPT disk",
         {2, kKindDynamicDisk, kStyleDynamicGpt, true},
         "Could not copy dynamic GPT partition.",
         false},
        {"unallocated space", {0, kKindUnallocated, kStyleBasicMbr, true}, "Source device must be a partition.", false},
        {"GPT unallocated space",
         {0, kKindGptUnallocated, kStyleBasicGpt, true},
         "Source device must be a partition.",
         false},
        {"a lost partition", {0, kKindLost, kStyleBasicMbr, true}, "Source device must be a partition.", false},
        // Not partitions a copy could stand for: refused, not copied.
        {"an extended partition",
         {0, kKindExtended, kStyleBasicMbr, true},
         "Only a primary, logical or GPT basic data partition can be copied.",
         false},
        {"a GPT reserved partition",
         {1, kKindGptReserved, kStyleBasicGpt, true},
         "Only a primary, logical or GPT basic data partition can be copied.",
         false},
        {"an unregistered volume",
         {0, kKindUnregisteredVolume, kStyleBasicMbr, true},
         "Only a primary, logical or GPT basic data partition can be copied.",
         false},
        {"a dynamic MBR disk's volume",
         {2, kKindDynamicDisk, kStyleDynamicMbr, true},
         "Only a primary, logical or GPT basic data partition can be copied.",
         false},
    };
    // The checks are EXPECT, not ASSERT, so one failing row does not hide the rows after it; the
    // label says which row failed.
    for (const SourceCase& c : cases) {
        const PartitionCopyVerdict verdict = JudgePartitionCopySource(c.facts);
        EXPECT_EQ(verdict.message, c.message) << c.what;
        EXPECT_EQ(verdict.next, c.next) << c.what;
    }
}

// A writable MBR gap of 10,000 sectors on a disk with one primary partition,
// for a source of 4,000 sectors; each case changes what it names.
PartitionCopyTargetFacts mbrGap() {
    // Fields not assigned below, such as regionStart, logicalBefore and the closed flags, keep the
    // values the struct itself gives them. The cases rely on those meaning "not so", so a changed
    // default there can change many results here.
    PartitionCopyTargetFacts f;
    f.style = "mbr";
    f.kind = kKindUnallocated;
    // The size the cases are measured against: 4000 * 512 = 2048000 bytes for a primary copy, and
    // (4000 + 63) * 512 = 2080256 bytes for a logical one, which needs 63 sectors more for its
    // EBR.
    f.sourceSectors = 4000;
    // Two separate limits. Cases lower targetSectors alone for a region that is too small, and
    // freeSectors alone where part of the region is taken by the next logical partition's EBR. A
    // targetSectors of exactly 4000 is refused, so the region must be larger than the source.
    f.targetSectors = f.freeSectors = 10000;
    f.sourceBytesPerSector = f.targetBytesPerSector = 512;
    f.dataPartitions = 1;
    // Counted apart from the data partitions, since an extended partition uses a table entry
    // without being a data partition. A disk can thus have a full table with only two data
    // partitions.
    f.usedMbrEntries = 1;
    f.diskWritable = f.regionWritable = true;
    return f;
}

// One changed set of facts and the verdict it must give. The row stores no separate "next" flag,
// because the loop derives it from newKind.
struct TargetCase {
    const char* what;
    PartitionCopyTargetFacts facts;
    const char* message;
    int newKind;  // 0: refused
};

// Builds a case from a fresh base gap and a lambda that alters it. Each call works on its own
// copy, so no case sees another's change, and a row lists just the facts that matter to it.
template <typename Change>
PartitionCopyTargetFacts with(Change change) {
    PartitionCopyTargetFacts f = mbrGap();
    change(f);
    return f;
}

// Some rows also fix the order of the checks. The separator row has neither room nor a gap's kind
// and must get the size message, so size is judged before kind. The kind of the new partition then
// follows from the neighbours and the counts: with three data partitions it is logical if the disk
// has no logical partition yet, but primary if it has one and the gap is not right behind it.
TEST(CopyPartitionRulesTest, TargetIsAFreeRegionThatHoldsTheCopy) {
    // Ends with a full stop, unlike the source page's "Please click Next". The texts are compared
    // exactly, so the two can't share a constant.
    constexpr const char* kNext = "Please click Next.";
    // Expected when either count reaches 4, the data partitions or the used table entries. A gap
    // right behind a logical partition escapes it, because a logical copy needs no MBR entry of
    // its own.
    constexpr const char* kFour =
        "There are 4 primary partitions on the disk,so any new partition can not be created here.";
    constexpr const char* kRaw = "It is a raw disk.Please Initialize to MBR disk or GPT disk first.";
    constexpr const char* kGap =
        "Please select an unallocated space,if no the unallocated space,you could delete other partition to create "
        "one.";
    constexpr const char* kBeyondMbr = "An MBR partition table cannot address sectors beyond 2^32.";
    // The first sector number that does not fit in 32 bits, 4294967296. A primary copy of 4000
    // sectors starting at this minus 4000 ends at 4294967295 and passes; one sector later it ends
    // on 4294967296 and is refused. The same start on a GPT disk is not held to this limit.
    constexpr std::uint64_t kFirstBeyond = 0x100000000ULL;
    // Any text would do here: the rule must hand closedReason back word for word as its message.
    constexpr const char* kClosed = "Run Partition Recovery on this disk first: ...";
    const TargetCase cases[] = {
        {"a gap beside one primary", mbrGap(), kNext, kKindPrimary},
        {"a raw disk", with([](auto& f) { f.style = "raw"; }), kRaw, 0},
        {"a raw disk row", with([](auto& f) { f.style = "raw disk"; }), kRaw, 0},
        {"a region on a dynamic disk", with([](auto& f) { f.style = "dynamic"; }), kRaw, 0},
        {"a gap of exactly the source's size", with([](auto& f) { f.targetSectors = 4000; }),
         "Not enough unallocated space selected.Required at least: 2048000 bytes", 0},
        {"a smaller gap", with([](auto& f) { f.targetSectors = 100; }),
         "Not enough unallocated space selected.Required at least: 2048000 bytes", 0},
        {"a partition, not a gap", with([](auto& f) { f.kind = kKindPrimary; }), kGap, 0},
        {"a separator row", with([](auto& f) { f.style = "", f.kind = 0, f.targetSectors = 0; }),
         "Not enough unallocated space selected.Required at least: 2048000 bytes", 0},
        {"a lost region", with([](auto& f) { f.kind = kKindLost; }), kNext, kKindPrimary},
        {"two data partitions: still primary", with([](auto& f) { f.dataPartitions = f.usedMbrEntries = 2; }), kNext,
         kKindPrimary},
        {"three data partitions: logical in a new extended one",
         with([](auto& f) { f.dataPartitions = f.usedMbrEntries = 3; }), kNext, kKindLogical},
        {"four data partitions", with([](auto& f) { f.dataPartitions = f.usedMbrEntries = 4; }), kFour, 0},
        {"four table entries, one of them not counted as data",
         with([](auto& f) { f.dataPartitions = 2, f.usedMbrEntries = 4; }), kFour, 0},
        {"right after a logical partition: logical",
         with([](auto& f) { f.logicalBefore = f.diskHasLogical = true, f.usedMbrEntries = 4; }), kNext, kKindLogical},
        {"before the extended partition: primary",
         with([](auto& f) { f.logicalAfter = f.diskHasLogical = true, f.dataPartitions = 3, f.usedMbrEntries = 2; }),
         kNext, kKindPrimary},
        {"away from an existing extended partition: primary",
         with([](auto& f) { f.diskHasLogical = true, f.dataPartitions = 3, f.usedMbrEntries = 3; }), kNext,
         kKindPrimary},
        {"a logical copy needs room for its EBR too",
         with([](auto& f) { f.logicalBefore = true, f.targetSectors = f.freeSectors = 4062; }),
         "Not enough unallocated space selected.Required at least: 2080256 bytes", 0},
        {"a logical copy with exactly its EBR's room",
         with([](auto& f) { f.logicalBefore = true, f.targetSectors = f.freeSectors = 4063; }), kNext, kKindLogical},
        {"the next logical partition's EBR is not free space",
         with([](auto& f) { f.logicalAfter = f.diskHasLogical = true, f.freeSectors = 3999; }),
         "Not enough unallocated space selected.Required at least: 2048000 bytes", 0},
        {"disks of different sector sizes", with([](auto& f) { f.targetBytesPerSector = 4096; }),
         "The source and the destination disk have different sector sizes.", 0},
        {"a write-protected disk", with([](auto& f) { f.diskWritable = false; }), "The disk is wirte protected.", 0},
        {"a write-protected region", with([](auto& f) { f.regionWritable = false; }), "The disk is wirte protected.",
         0},
        {"a GPT gap", with([](auto& f) { f.style = "gpt", f.kind = kKindGptUnallocated, f.dataPartitions = 127; }),
         kNext, kKindGptBasicData},
        {"a GPT disk with 128 partitions",
         with([](auto& f) { f.style = "gpt", f.kind = kKindGptUnallocated, f.dataPartitions = 128; }),
         "There are 128 partitions on the disk,so any new partition can not be created here.", 0},
        // No MBR entry reaches past sector 2^32: the copy's partition must
        // end before it, a logical one 63 sectors further on behind its EBR.
        {"an MBR gap past sector 2^32", with([](auto& f) { f.regionStart = 4301258752; }), kBeyondMbr, 0},
        {"an MBR gap across sector 2^32", with([](auto& f) { f.regionStart = kFirstBeyond - 3999; }), kBeyondMbr, 0},
        {"an MBR gap whose copy ends at sector 2^32 - 1", with([](auto& f) { f.regionStart = kFirstBeyond - 4000; }),
         kNext, kKindPrimary},
        {"a logical copy's EBR room takes it across sector 2^32",
         with([](auto& f) { f.logicalBefore = true, f.regionStart = kFirstBeyond - 4000; }), kBeyondMbr, 0},
        {"a logical copy that ends at sector 2^32 - 1",
         with([](auto& f) { f.logicalBefore = true, f.regionStart = kFirstBeyond - 4063; }), kNext, kKindLogical},
        // An extended partition that takes no copy: a click inside it, or on
        // a partition of its disk, says why, whatever the sizes; free space
        // beside it is judged as any other.
        {"inside a closed extended partition", with([](auto& f) { f.insideClosed = true, f.closedReason = kClosed; }),
         kClosed, 0},
        {"a partition row on a disk with a closed extended partition, no free space", with([](auto& f) {
             // These facts would also fail on size (100 sectors) and on kind (not a gap).
             // Expecting the closed reason shows that it comes before both for a partition row,
             // whereas the small gap in the next case still gets the size message.
             f.kind = kKindPrimary, f.targetSectors = 100, f.extendedClosed = true, f.closedReason = kClosed;
         }),
         kClosed, 0},
        {"a small gap beside a closed extended partition",
         with([](auto& f) { f.targetSectors = 100, f.extendedClosed = true, f.closedReason = kClosed; }),
         "Not enough unallocated space selected.Required at least: 2048000 bytes", 0},
        {"a gap beside a closed extended partition",
         with([](auto& f) { f.extendedClosed = true, f.closedReason = kClosed; }), kNext, kKindPrimary},
        {"a GPT gap past sector 2^32",
         with([](auto& f) { f.style = "gpt", f.kind = kKindGptUnallocated, f.regionStart = 4301258752; }), kNext,
         kKindGptBasicData},
    };
    for (const TargetCase& c : cases) {
        const PartitionCopyTargetVerdict verdict = JudgePartitionCopyTarget(c.facts, testSize);
        EXPECT_EQ(verdict.message, c.message) << c.what;
        // Ties the two results together: the page lets the user go on exactly when a kind was
        // chosen for the new partition, so a refusal must leave newKind at 0.
        EXPECT_EQ(verdict.next, c.newKind != 0) << c.what;
        EXPECT_EQ(verdict.newKind, c.newKind) << c.what;
    }
}

// A letter counts only when a colon follows it, and it comes back in the case it was written in
// ('e' stays 'e'). Names without one give 0, including the empty name and the lone "D", which are
// too short to hold a colon.
TEST(CopyPartitionRulesTest, DriveLetterOfADisplayName) {
    const std::pair<const char*, char> cases[] = {{"D: DATA", 'D'}, {"e: backup", 'e'}, {"(*)DATA", 0}, {"(*)", 0},
                                                  {"", 0},          {"1: X", 0},        {"D", 0}};
    for (const auto& [name, letter] : cases) EXPECT_EQ(DisplayNameLetter(name), letter) << name;
}

// The plan's last number is the kind of the new partition and picks the closing words: 1 gives
// primary, 3 logical, 11 GPT data. With file system and size both empty, the brackets are left out
// altogether. Source and target may be the same disk, and the sentence then names it twice.
TEST(CopyPartitionRulesTest, TheLastPageSaysWhatWillBeCopiedWhere) {
    const struct {
        PartitionCopyPlan plan;
        const char* text;
    } cases[] = {
        {{"E: PHOTOS", "FAT32", "36.00 MB", 0, 1, 18432, 1},
         "The partition E: PHOTOS (FAT32, 36.00 MB) of Hard disk 0 will be copied into the unallocated space that "
         "begins at sector 18432 of Hard disk 1, as a new primary partition."},
        {{"(*)DATA", "NTFS", "10.00 MB", 2, 2, 40960, 3},
         "The partition (*)DATA (NTFS, 10.00 MB) of Hard disk 2 will be copied into the unallocated space that "
         "begins at sector 40960 of Hard disk 2, as a new logical partition."},
        {{"(*)", "", "", 0, 3, 2048, 11},
         "The partition (*) of Hard disk 0 will be copied into the unallocated space that begins at sector 2048 of "
         "Hard disk 3, as a new GPT data partition."},
    };
    for (const auto& c : cases) EXPECT_EQ(PartitionCopySummary(c.plan), c.text) << c.plan.sourceName;
}

}  // namespace
