// Every kind of damage an EBR chain arrives with, started up with each
// answer to the start-up question and then copied into twice in a row, each
// time into the first free space the Copy Partition wizard offers, as its
// rules judge the rows: the whole image is compared before and after each
// step. The question's fix writes only what it names; a copy writes its own
// sectors, sector 0 and, behind a whole chain, the link of the EBR before
// it, and nothing of a volume, an EBR or any other sector it did not create.
// No space inside an extended partition whose chain is broken is offered,
// the page says why, and each copy reads back clean to sfdisk, mmls, fls
// and fsck.fat.
#include <algorithm>
#include <regex>
#include <set>

#include "OperationTestSupport.h"
#include "ToolChecks.h"
#include "dialogs/CopyPartitionRules.h"
#include "engine/disk/ClosedExtended.h"
#include "engine/disk/DiskIo.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/StartupFacts.h"
#include "engine/disk/TableSteps.h"
#include "platform/part/Mbr.h"
#include "tests/support/ThreadSanitizerBuild.h"

namespace diskengine::testing {
namespace {

constexpr std::uint64_t kSourceStart = 2048, kSourceSectors = 2048;  // the FAT12 of source-fat12.img

#if defined(_WIN32)
constexpr bool kWindowsBuild = true;
#else
constexpr bool kWindowsBuild = false;
#endif

struct DamageClass {
    const char* name;
    const char* folder;
    const char* image;
    // The sectors the fix that OK takes writes (none: no fix is offered, and
    // the notice's one button is the only answer).
    std::set<std::uint64_t> okWrites;
    // Whether an extended partition of the disk takes no copy after each
    // answer (its chain broken, or of Linux's type 0x85).
    bool closedOnCancel, closedOnOk;
    // How many of the two copies find free space offered, after each answer.
    int copiesOnCancel, copiesOnOk;
    // Volumes whose entries were deleted: true free space a copy may use.
    std::vector<SectorRange> deleted = {};
};

void PrintTo(const DamageClass& c, std::ostream* out) { *out << c.name; }

const DamageClass kClasses[] = {
    // This round's: a zeroed first EBR with whole drives behind it; a first
    // EBR that links to itself; a hidden NTFS drive; one drive of a file
    // system the searches do not know, or off the tools' steps.
    {"ebr-hidden", "copypartition", "ebr-hidden.img", {}, true, true, 2, 2},
    {"ebr-self-first", "copypartition", "ebr-self.img", {20480}, true, false, 2, 2},
    {"ebr-hidden17", "partrec", "ebr-hidden17.img", {}, true, true, 2, 2},
    {"zero-fat12", "copypartition", "zero-fat12.img", {}, true, true, 2, 2},
    {"zero-ext4", "copypartition", "zero-ext4.img", {}, true, true, 2, 2},
    {"zero-swap", "copypartition", "zero-swap.img", {}, true, true, 2, 2},
    {"zero-offstep", "copypartition", "zero-offstep.img", {}, true, true, 2, 2},
    // A whole chain: free space between the drives and behind them.
    {"whole", "copypartition", "mbr-logical-gaps.img", {}, false, false, 2, 2},
    // The last rounds'.
    {"ebr-third-zero", "partrec", "ebr-third-zero.img", {}, true, true, 2, 2},
    {"ebr-third-nomark", "partrec", "ebr-third-nomark.img", {40960}, true, false, 2, 2},
    {"ebr-self", "partrec", "ebr-self.img", {38912}, true, false, 2, 2},
    {"ebr-loop", "partrec", "ebr-loop.img", {0, 20480, 38912, 57344, 75776}, true, false, 2, 2},
    {"ebr-first-empty", "partrec", "ebr-first-empty.img", {}, false, false, 2, 2, {{22528, 22528 + 16384 - 1}}},
    {"ebr-backward", "partrec", "ebr-backward.img", {}, false, false, 2, 2, {{2048, 2048 + 16384 - 1}}},
    {"ext-85", "partrec", "ext-85.img", {}, true, true, 2, 2, {{63488, 63488 + 8192 - 1}}},
    {"ext-far", "diskengine", "ext-far-100.img", {}, true, true, 0, 0},
    {"mbr-ext-broken", "diskengine", "mbr-ext-broken.img", {0}, true, false, 0, 2},
    {"mbr-ebr-nomark", "diskengine", "mbr-ebr-nomark.img", {14336}, true, false, 0, 2},
    {"mbr-four-ext", "diskengine", "mbr-four-ext.img", {0}, true, false, 0, 2},
};

class CopyBesideBrokenChainsTest : public OperationTest, public ::testing::WithParamInterface<DamageClass> {
protected:
    // The start-up scan of the target (disk 0) and the small source (disk 1),
    // its question answered `answer`.
    void startUp(const std::string& target, int answer) {
        g_MyPartition.FreeAll();
        g_MyPartition.Init();
        boxes_.clear();
        boxAnswer_ = answer;
        ASSERT_TRUE(platform::UseDiskImages(target + ";" + source_->path()));
        g_MyPartition.ReadOsVersion();
        g_MyPartition.DetectGptSupport();
        DiskScanParams params{g_MyPartition.BaseBlock()};
        g_MyPartition.ScanDisksThread(&params);
        g_MyPartition.BuildOverview();
    }

    // The first row of disk 0 the wizard offers the small source, with its
    // verdict; -1 when none. No row offered meets an extended partition that
    // takes no copy.
    int firstOffered(const std::string& target, PartitionCopyTargetVerdict& verdict) {
        const platform::DeviceHandle device = openDiskForReading(0);
        const auto closed = closedExtendedPartitions(sectorReaderOf(device, 512), g_DiskGeometry[0].totalSectors);
        for (int row = 0; row < g_MyPartition.OverviewRowCount(); ++row) {
            const OverviewRow* r = g_MyPartition.OverviewRowAt(row);
            if (r->diskNumber != 0 || r->kind != kKindUnallocated) continue;
            EXPECT_EQ(closedMeeting(closed, {r->startSector, r->startSector + r->sectorCount - 1}), nullptr)
                << "the free space at " << r->startSector << " of " << target;
            verdict = JudgePartitionCopyTarget(GatherPartitionCopyTargetFacts(g_MyPartition, row, 1, kSourceSectors),
                                               [](std::uint64_t) { return std::string(); });
            if (verdict.next) return row;
        }
        return -1;
    }

    // The EBRs of disk 0's chain as the system reads it: the extended
    // partition's first sector and each logical drive's.
    std::set<std::uint64_t> chainEbrs() const {
        std::set<std::uint64_t> ebrs;
        const platform::DeviceHandle device = openDiskForReading(0);
        const auto mbr = readBootRecord(device, 512, 0);
        for (const auto& entry : mbr ? mbr->entries : decltype(mbr->entries){})
            if (platform::part::isExtendedType(entry.type)) ebrs.insert(entry.start);
        for (const PartitionRecord& r : records(0))
            if (r.kind == kKindLogical) ebrs.insert(r.tableSector);
        return ebrs;
    }

    std::unique_ptr<ImageCopy> source_;
};

// The sectors that differ between two images, but those in `allowed`.
std::vector<std::uint64_t> strayChanges(const std::string& before, const std::string& after,
                                        const std::function<bool(std::uint64_t)>& allowed) {
    std::vector<std::uint64_t> stray;
    for (const std::uint64_t sector : differingSectors(before, after))
        if (!allowed(sector)) stray.push_back(sector);
    return stray;
}

// What the peers read of the copies at `firsts`: sfdisk and mmls list their
// partitions, fsck.fat finds each clean and fls lists the source's file in
// each. Left to the other builds in the ThreadSanitizer one, which runs this
// suite for the executor's thread.
void expectCopiesReadBack(const std::string& image, const std::vector<std::uint64_t>& firsts) {
    if (testsupport::kThreadSanitizerBuild || firsts.empty()) return;
    const auto entries = sfdiskEntries(image);
    const auto mmls = runTool("mmls '" + image + "'");
    for (const std::uint64_t first : firsts) {
        SCOPED_TRACE(first);
        if (entries) {
            EXPECT_NE(entries->find("start=" + std::to_string(first) + ",size=" + std::to_string(kSourceSectors)),
                      std::string::npos)
                << *entries;
        }
        if (mmls) {
            const std::regex row("0*" + std::to_string(first) + " +0*" + std::to_string(first + kSourceSectors - 1));
            EXPECT_TRUE(std::regex_search(mmls->output, row)) << mmls->output;
        }
        if (const auto fls = runTool("fls -o " + std::to_string(first) + " '" + image + "'")) {
            EXPECT_NE(fls->output.find("FILE.TXT"), std::string::npos) << fls->output;
        }
        EXPECT_NE(volumeChecksClean(image, first, kSourceSectors, false), std::optional<bool>(false));
    }
}

TEST_P(CopyBesideBrokenChainsTest, NoFixAndNoCopyWritesOverWhatItDidNotMake) {
    const DamageClass& c = GetParam();
    // The ThreadSanitizer build runs the table for the executor's thread,
    // which is the same for every class, and the Windows build for the
    // image backend's writes, which the native one reads back the same:
    // each takes the three classes of this round's roads.
    const std::set<std::string> roads = {"ebr-hidden", "ebr-self-first", "whole"};
    if ((testsupport::kThreadSanitizerBuild || kWindowsBuild) && roads.count(c.name) == 0) GTEST_SKIP();
    const std::string original = dataPath(c.folder, c.image);
    const std::vector<int> answers =
        c.okWrites.empty() ? std::vector<int>{platform::kIdOk} : std::vector<int>{platform::kIdCancel, platform::kIdOk};
    for (const int answer : answers) {
        const bool ok = answer == platform::kIdOk;
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        source_ = std::make_unique<ImageCopy>(dataPath("copypartition", "source-fat12.img"));
        ImageCopy work(original);
        startUp(work.path(), answer);
        const std::set<std::uint64_t> fixed = ok ? c.okWrites : std::set<std::uint64_t>{};
        EXPECT_EQ(strayChanges(original, work.path(), [&](std::uint64_t s) { return fixed.count(s) != 0; }),
                  std::vector<std::uint64_t>{});
        EXPECT_EQ(differingSectors(original, work.path()).empty(), fixed.empty()) << "what the fix wrote";
        // The page says why an extended partition takes no copy, naming
        // Partition Recovery where its chain is broken.
        const std::string notice = CopyTargetNotice(g_MyPartition);
        EXPECT_EQ(!notice.empty(), ok ? c.closedOnOk : c.closedOnCancel) << notice;
        std::vector<std::uint64_t> copies;
        for (int round = 0; round < 2; ++round) {
            PartitionCopyTargetVerdict verdict;
            const int row = firstOffered(work.path(), verdict);
            if (row < 0) break;
            const OverviewRow gap = *g_MyPartition.OverviewRowAt(row);
            const std::set<std::uint64_t> chain = chainEbrs();
            ImageCopy before(work.path());
            std::uint8_t queued = 0;
            g_MyPartition.QueueCopyPartition(1, kOperationCopyPartition, "SMALLSOURCE", "(*)SMALLSOURCE", "", "FAT16",
                                             kSourceStart, kSourceSectors, 0, gap.startSector, kSourceSectors,
                                             verdict.newKind, "", 0, "1 MB", &queued);
            ASSERT_EQ(queued, 1);
            ASSERT_EQ(runQueued(), 1) << g_strErrorText;
            const bool logical = verdict.newKind == kKindLogical;
            const std::uint64_t first = gap.startSector + (logical ? 63 : 0);
            // Sector 0, the copy's own sectors (its EBR among them) over what
            // was blank or a deleted volume, and a logical copy's link.
            const auto allowed = [&](std::uint64_t s) {
                if (s == 0 || (logical && chain.count(s) != 0)) return true;
                if (s < gap.startSector || s >= first + kSourceSectors) return false;
                const auto was = fileBytes(before.path(), s * 512, 512);
                return std::all_of(was.begin(), was.end(), [](std::uint8_t b) { return b == 0; }) ||
                       std::any_of(c.deleted.begin(), c.deleted.end(),
                                   [s](SectorRange d) { return d.first <= s && s <= d.last; });
            };
            EXPECT_EQ(strayChanges(before.path(), work.path(), allowed), std::vector<std::uint64_t>{}) << round;
            copies.push_back(first);
            startUp(work.path(), platform::kIdCancel);
        }
        EXPECT_EQ(static_cast<int>(copies.size()), ok ? c.copiesOnOk : c.copiesOnCancel);
        expectCopiesReadBack(work.path(), copies);
        source_.reset();
    }
}

INSTANTIATE_TEST_SUITE_P(Classes, CopyBesideBrokenChainsTest, ::testing::ValuesIn(kClasses),
                         [](const auto& info) { return caseName(info.param.name); });

}  // namespace
}  // namespace diskengine::testing
