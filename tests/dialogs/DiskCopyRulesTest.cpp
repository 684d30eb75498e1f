// The Disk Copy wizard's verdicts on a clicked source or target disk: the
// message line's text and whether "Next" may be pressed.
#include <gtest/gtest.h>

#include <string>

#include "dialogs/DiskCopyRules.h"
#include "engine/disk/DiskRecords.h"

namespace {

// The accepted source rows all carry this text, accepted target rows the longer one below.
constexpr const char* kNext = "Please click Next.";
constexpr const char* kAccepted =
    "All data from the source disk will be copied there. During copy operation, destination disk content will be "
    "deleted.";

struct SourceCase {
    const char* name;
    CopySourceFacts facts;
    const char* message;
    bool next;
};

TEST(DiskCopyRulesTest, SourceRulesGiveTheirMessages) {
    // Going by the rows, the third fact is GPT support and the fourth whether the disk can be
    // written. Write protection stops an MBR source but not a GPT one, and it is reported ahead of
    // an unreadable style. The unreadable row differs from the accepted MBR row in its second
    // style alone, so that one decides.
    const SourceCase cases[] = {
        {"mbr", {kStyleBasicMbr, kStyleBasicMbr, true, true}, kNext, true},
        {"gpt", {kStyleBasicGpt, kStyleBasicGpt, true, true}, kNext, true},
        {"gpt write protected", {kStyleBasicGpt, kStyleBasicGpt, true, false}, kNext, true},
        {"gpt unsupported",
         {kStyleBasicGpt, kStyleBasicGpt, false, true},
         "This windows operating system DOES NOT support GPT partition style.",
         false},
        {"dynamic mbr", {kStyleDynamicMbr, kStyleDynamicMbr, true, true}, "Not support dynamic disk.", false},
        {"dynamic gpt", {kStyleDynamicGpt, kStyleDynamicGpt, true, true}, "Not support dynamic disk.", false},
        {"mbr write protected", {kStyleBasicMbr, kStyleBasicMbr, true, false}, "This disk is write protected.", false},
        {"unreadable write protected",
         {kStyleBasicMbr, kStyleUnreadable, true, false},
         "This disk is write protected.",
         false},
        {"unreadable", {kStyleBasicMbr, kStyleUnreadable, true, true}, "Unknown partition style.", false},
    };
    for (const SourceCase& c : cases) {
        const DiskCopyVerdict verdict = JudgeCopySource(c.facts);
        // The std::string makes EXPECT_EQ compare characters; two char pointers would be compared
        // by address.
        EXPECT_EQ(std::string(verdict.message), c.message) << c.name;
        EXPECT_EQ(verdict.next, c.next) << c.name;
    }
}

// Source disk 1 of 1000 sectors; the system on disk 4, the program on disk 5.
CopyTargetFacts Target(int disk, std::uint64_t sectors = 2000, bool writable = true, std::uint32_t sectorBytes = 512) {
    // The defaults make a target that passes on size, sector size and writing, so a row changes
    // just the fact it is about. The 2000 sectors stand against the source's 1000, and the first
    // 512 is the target's sector size, the second the source's.
    return {disk, 1, 4, 5, sectors, 1000, sectorBytes, 512, writable};
}

struct TargetCase {
    const char* name;
    CopyTargetFacts facts;
    const char* message;
    bool next;
};

TEST(DiskCopyRulesTest, TargetRulesGiveTheFirstThatApplies) {
    // Rows that break two rules pin the order: disk 0 that is also the source is named as the
    // source, and a protected disk of 10 sectors is called too small. Disk 0 is refused by its
    // number, even where system and program are on no disk (-1). The row with 4096-byte sectors
    // has 4000 of them, more than the source in sectors and bytes, so size cannot be what refuses
    // it.
    const TargetCase cases[] = {
        {"larger", Target(2), kAccepted, true},
        {"equal size", Target(2, 1000), kAccepted, true},
        {"one sector short", Target(2, 999), "Destination disk too small.", false},
        {"the source", Target(1), "Cannot select the source disk.", false},
        {"disk 0", Target(0), "Cannot select boot disk.", false},
        {"disk 0 holding nothing", {0, 1, -1, -1, 2000, 1000, 512, 512, true}, "Cannot select boot disk.", false},
        {"the source before disk 0", {0, 0, 4, 5, 2000, 1000, 512, 512, true}, "Cannot select the source disk.", false},
        {"system disk", Target(4), "Cannot select the disk content OS.", false},
        {"program disk", Target(5), "Cannot select the disk content Velmaris Data Recovery.", false},
        {"small and write protected", Target(2, 10, false), "Destination disk too small.", false},
        {"write protected", Target(2, 2000, false), "The destination disk is write protect.", false},
        {"other sector size", Target(2, 4000, true, 4096), "The two disks have different sector sizes.", false},
    };
    for (const TargetCase& c : cases) {
        // Message and button are checked apart, since a right text with "Next" in the wrong state
        // would still mislead the user.
        const DiskCopyVerdict verdict = JudgeCopyTarget(c.facts);
        EXPECT_EQ(std::string(verdict.message), c.message) << c.name;
        EXPECT_EQ(verdict.next, c.next) << c.name;
    }
}

}  // namespace
