// The Copy Partition wizard in the real program under Wine, opened as a user
// opens it (Disk Copy, then "Copy Partition" in the Data Backup chooser): a
// FAT32 and an NTFS partition of one disk copied into the free space of
// another, each copy then checked with sfdisk, fsck.fat or ntfsinfo, and fls
// and icat against its source.
#include <windows.h>

#include "DialogLooks.h"
#include "ProgressReading.h"
#include "ScanRoad.h"

namespace {

namespace fs = std::filesystem;
using ui::kDialogMs;

constexpr int kDiskCopyButton = 1095;
constexpr int kFastScanButton = 1000;
constexpr int kDeviceList = 1011;
constexpr int kChooserCopyPartition = 1107;
constexpr int kList = 1102;
constexpr int kBack = 1103;
constexpr int kNext = 1104;
constexpr int kMessage = 32808;
constexpr int kGuide = 32809;
constexpr DWORD kCopyMs = 180000;

// The source disk (disk 0): FAT32 at 2048 (73,728 sectors), NTFS at 77824
// (20,480), a FAT16 logical partition at 100352; the target (disk 1): FAT16 at
// 2048, free from 18432 on.
constexpr std::uint64_t kFat32Start = 2048, kFat32Sectors = 73728;
constexpr std::uint64_t kNtfsStart = 77824, kNtfsSectors = 20480;
constexpr std::uint64_t kFreeStart = 18432;

std::string DiskCopyData(const char* name) { return ui::Env("VELMARIS_TEST_DATA") + "/diskcopy/" + name; }
std::string CopyPartitionData(const char* name) { return ui::Env("VELMARIS_TEST_DATA") + "/copypartition/" + name; }

// The closed extended partition of ebr-hidden.img, as the target page says
// it.
constexpr const char* kBrokenChainNotice =
    "Hard disk 0: Run Partition Recovery on this disk first: its extended partition may hide lost drives, which "
    "Partition Recovery restores, and no copy goes into the extended partition until then. Detail: the chain of "
    "logical drives of the extended partition at sectors 20480-163839 is broken: its first sector holds no EBR.";

RECT ScreenRect(HWND window) {
    RECT r{};
    ::GetWindowRect(window, &r);
    return r;
}

// The height of a line of the wizards' font, and how many lines `text`
// takes, wrapped as a static text wraps it at `width` pixels.
struct Wrapped {
    int lines = 0;
    int pitch = 0;
};
Wrapped WrappedLines(const std::string& text, int width) {
    const ui::WizardFont font;
    HDC dc = ::GetDC(nullptr);
    HGDIOBJ old = ::SelectObject(dc, font.get());
    TEXTMETRICA metrics{};
    ::GetTextMetricsA(dc, &metrics);
    RECT needed{0, 0, width, 0};
    ::DrawTextA(dc, text.c_str(), -1, &needed, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS);
    ::SelectObject(dc, old);
    ::ReleaseDC(nullptr, dc);
    if (metrics.tmHeight <= 0) return {};
    return {static_cast<int>((needed.bottom + metrics.tmHeight - 1) / metrics.tmHeight),
            static_cast<int>(metrics.tmHeight)};
}

// What the screen shows of text lines from the top of `area` down: how many
// of the `wrapped` lines hold dark (text) pixels, and how many pixel rows
// below the last line, down to the area's bottom, hold any.
struct ShownLines {
    int lines = 0;
    int darkRowsBelow = 0;
};
ShownLines LinesOnScreen(const RECT& area, const Wrapped& wrapped) {
    ShownLines shown;
    const ui::ScreenGrab grab(area);
    if (!grab.valid() || wrapped.pitch <= 0) return shown;
    const auto darkRow = [&](int y) {
        for (int x = area.left; x < area.right; ++x) {
            const COLORREF p = grab.At(x, y);
            if (GetRValue(p) + GetGValue(p) + GetBValue(p) < 3 * 100) return true;
        }
        return false;
    };
    for (int line = 0; line < wrapped.lines; ++line) {
        bool any = false;
        for (int y = area.top + line * wrapped.pitch; y < area.top + (line + 1) * wrapped.pitch && !any; ++y)
            any = y < area.bottom && darkRow(y);
        shown.lines += any ? 1 : 0;
    }
    for (int y = area.top + wrapped.lines * wrapped.pitch; y < area.bottom; ++y) shown.darkRowsBelow += darkRow(y);
    return shown;
}

class CopyPartitionUiTest : public ui::ScanRoadTest {
protected:
    // The source disk, the MBR disk with free space and, for the second
    // test, a GPT one.
    ::testing::AssertionResult Start(bool withGptTarget) {
        std::vector<std::string> images{DiskCopyData("mbr-source.img"), DiskCopyData("mbr-gap.img")};
        if (withGptTarget) images.push_back(DiskCopyData("gpt-gap.img"));
        return StartOn(images, "copypartition");
    }

    std::string Disk(int n) const { return ui::UnixPath(options_.images[static_cast<std::size_t>(n)]); }

    // Disk Copy, then "Copy Partition" and Next in the chooser.
    HWND OpenWizard() {
        ui::Press(::GetDlgItem(window_, kDiskCopyButton));
        const HWND chooser = program_->WaitForTopWindow("Data Backup", kDialogMs);
        if (!chooser) return nullptr;
        ::SendMessageA(::GetDlgItem(chooser, kChooserCopyPartition), BM_CLICK, 0, 0);
        ui::Press(::GetDlgItem(chooser, IDOK));
        const HWND wizard = program_->WaitForTopWindow("Copy Partition", kDialogMs);
        if (wizard) ::Sleep(300);
        return wizard;
    }

    ui::RemoteList List(HWND wizard) const { return ui::RemoteList(program_->handle(), ::GetDlgItem(wizard, kList)); }

    // The row of the disk's record whose file system (column 1) or kind
    // (column 6) reads `text`, after the disk's name row.
    int RowOf(HWND wizard, int disk, int column, const std::string& text) const {
        const ui::RemoteList list = List(wizard);
        const int name = list.FindRow(0, "Disk " + std::to_string(disk));
        for (int row = name + 1; name >= 0 && row < list.Count(); ++row) {
            if (list.Text(row, 0).rfind("Disk ", 0) == 0) break;
            if (list.Text(row, column) == text) return row;
        }
        return -1;
    }

    std::string Message(HWND wizard) const { return ui::WindowText(::GetDlgItem(wizard, kMessage)); }
    bool NextEnabled(HWND wizard) const { return ::IsWindowEnabled(::GetDlgItem(wizard, kNext)) != FALSE; }

    // Clicks a row and waits for the message line to read `message`.
    ::testing::AssertionResult ClickRow(HWND wizard, int row, const std::string& message) {
        if (row < 0) return ::testing::AssertionFailure() << "no such row";
        List(wizard).ClickAt(row, 0, 30, 4);
        if (ui::WaitUntil([&] { return Message(wizard) == message; }, kDialogMs)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "message: " << Message(wizard);
    }

    // Each partition's size reads as the disk maps and the wizard's last page
    // give it: its sectors' bytes, not its file system's (which may end short
    // of the partition).
    void ExpectPartitionSizesInWizard() {
        const HWND wizard = OpenWizard();
        ASSERT_NE(wizard, nullptr) << Describe();
        const struct {
            int disk;
            const char* fileSystem;
            const char* size;
        } partitions[] = {
            {0, "FAT32", "36.00 MB"}, {0, "NTFS", "10.00 MB"}, {0, "FAT16", "8.00 MB"}, {1, "FAT16", "8.00 MB"}};
        for (const auto& p : partitions)
            EXPECT_EQ(List(wizard).Text(RowOf(wizard, p.disk, 1, p.fileSystem), 2), p.size)
                << "disk " << p.disk << ", " << p.fileSystem;
        // Esc ends the wizard and the chooser behind it: the next command
        // must not find that chooser on its way out.
        EXPECT_TRUE(ui::TypeKey(wizard, VK_ESCAPE));
        ASSERT_TRUE(ui::WaitUntil(
            [&] { return !::IsWindow(wizard) && program_->FindTopWindow("Data Backup") == nullptr; }, kDialogMs));
    }

    void Shot(const std::string& name, bool keep) {
        ::Sleep(300);
        if (keep) Screenshot(name);
    }

    // The road for one partition up to its last page: the source, a refused
    // and an accepted target (the free space of disk 1), the confirmation,
    // which says what will be copied where.
    void ReachConfirmation(HWND wizard, const std::string& fileSystem, std::uint64_t freeStart, bool screenshots) {
        EXPECT_EQ(ui::WindowText(::GetDlgItem(wizard, kGuide)), "Please choose a partiton that you want to copy.");
        EXPECT_EQ(List(wizard).Heading(2), "Partition Size");
        EXPECT_FALSE(NextEnabled(wizard));
        EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(wizard, kBack)));
        const int source = RowOf(wizard, 0, 1, fileSystem);
        const std::string size = source >= 0 ? List(wizard).Text(source, 2) : "";
        ASSERT_TRUE(ClickRow(wizard, source, "Please click Next"));
        EXPECT_TRUE(NextEnabled(wizard));
        Shot("copy-partition-source", screenshots);

        ui::Press(::GetDlgItem(wizard, kNext));
        ASSERT_TRUE(ui::WaitUntil(
            [&] {
                return ui::WindowText(::GetDlgItem(wizard, kGuide)) ==
                       "Select an unallocated space where you want to create partition.";
            },
            kDialogMs));
        // The source itself is no free space of the size it needs.
        List(wizard).ClickAt(RowOf(wizard, 0, 1, fileSystem), 0, 30, 4);
        EXPECT_TRUE(ui::WaitUntil(
            [&] { return Message(wizard).rfind("Not enough unallocated space selected.Required at least: ", 0) == 0; },
            kDialogMs))
            << Message(wizard);
        EXPECT_FALSE(NextEnabled(wizard));
        ASSERT_TRUE(ClickRow(wizard, RowOf(wizard, 1, 6, "Unallocated"), "Please click Next."));
        Shot("copy-partition-target", screenshots);

        ui::Press(::GetDlgItem(wizard, kNext));
        // The wizard turns the page in several steps (message, button, list),
        // and this process reads its windows while it does: the page has
        // turned once all of them show it.
        EXPECT_TRUE(ui::WaitUntil(
            [&] {
                return Message(wizard) == "Please click Finish to continue." &&
                       ui::WindowText(::GetDlgItem(wizard, kNext)) == "Finish" &&
                       !::IsWindowVisible(::GetDlgItem(wizard, kList));
            },
            kDialogMs))
            << "message \"" << Message(wizard) << "\", button \"" << ui::WindowText(::GetDlgItem(wizard, kNext))
            << "\", list " << (::IsWindowVisible(::GetDlgItem(wizard, kList)) ? "shown" : "hidden");
        const std::string plan = ui::WindowText(::GetDlgItem(wizard, kGuide));
        EXPECT_EQ(plan.rfind("The partition ", 0), 0u) << plan;
        // The size the list gave the partition.
        EXPECT_NE(plan.find("(" + fileSystem + ", " + size + ")"), std::string::npos) << plan;
        EXPECT_NE(plan.find("of Hard disk 0 will be copied into the unallocated space that begins at sector " +
                            std::to_string(freeStart) + " of Hard disk 1, as a new primary partition."),
                  std::string::npos)
            << plan;
        Shot("copy-partition-confirm", screenshots);
    }

    // The whole road for one partition into the free space of disk 1 that
    // begins at `freeStart`: its last page, Finish and the outcome.
    void CopyThroughTheWizard(const std::string& fileSystem, std::uint64_t freeStart, bool screenshots) {
        const HWND wizard = OpenWizard();
        ASSERT_NE(wizard, nullptr) << Describe();
        ASSERT_NO_FATAL_FAILURE(ReachConfirmation(wizard, fileSystem, freeStart, screenshots));
        ui::Press(::GetDlgItem(wizard, kNext));
        const HWND note = program_->WaitForTopWindow("NOTE!", kDialogMs);
        ASSERT_NE(note, nullptr) << Describe();
        // From the question's OK to the outcome the progress reads whole in
        // every frame, its count and percentage alike.
        ui::ProgressFrames frames(
            program_->handle(), note, [&] { return program_->FindTopWindow("Info") != nullptr; },
            ui::ProgressFrames::Rules{false, true});
        ui::Press(::GetDlgItem(note, IDOK));
        EXPECT_EQ(Outcome(), "Info: Copy partition finished.") << Describe();
        EXPECT_TRUE(frames.Stop()) << "from the question's OK to the outcome";
        EXPECT_TRUE(ui::WaitUntil([&] { return !::IsWindow(wizard); }, kDialogMs)) << Describe();
        EXPECT_TRUE(ui::WaitUntil([&] { return program_->FindTopWindow("Data Backup") == nullptr; }, kDialogMs));
    }

    // The box that tells how a copy ended, answered: "caption: text".
    std::string Outcome() {
        std::string outcome;
        ui::WaitUntil(
            [&] {
                for (const char* caption : {"Info", "Copy cancelled", "Copy partition error!", "Error!"})
                    if (program_->FindTopWindow(caption)) {
                        outcome = std::string(caption) + ": " + AnswerBox(caption);
                        return true;
                    }
                return false;
            },
            kCopyMs);
        return outcome;
    }

    // The copy's table entry, then its file system and files by the tools.
    void ExpectCopied(std::uint64_t sourceStart, int disk, std::uint64_t copyStart, std::uint64_t sectors,
                      const char* kind) {
        std::string dump;
        ASSERT_EQ(ui::RunUnix("/usr/sbin/sfdisk --dump '" + Disk(disk) + "'", dump), 0) << dump;
        const std::string entry =
            "start=" + std::string(12 - std::to_string(copyStart).size(), ' ') + std::to_string(copyStart) +
            ", size=" + std::string(12 - std::to_string(sectors).size(), ' ') + std::to_string(sectors);
        EXPECT_NE(dump.find(entry), std::string::npos) << dump;
        std::string compare;
        const std::string script = ui::Env("VELMARIS_SOURCE_DIR") + "/tests/ui/compare-copied-partition.sh";
        EXPECT_EQ(ui::RunUnix(script + " '" + Disk(0) + "' " + std::to_string(sourceStart) + " '" + Disk(disk) + "' " +
                                  std::to_string(copyStart) + " " + std::to_string(sectors) + " " + kind,
                              compare),
                  0)
            << compare;
        EXPECT_EQ(compare, "same\n");
    }
};

TEST_F(CopyPartitionUiTest, Fat32AndNtfsPartitionsAreCopiedIntoFreeSpaceOfAnotherDisk) {
    ASSERT_TRUE(Start(false));
    CopyThroughTheWizard("FAT32", kFreeStart, true);
    ExpectCopied(kFat32Start, 1, kFreeStart, kFat32Sectors, "fat");
    CopyThroughTheWizard("NTFS", kFreeStart + kFat32Sectors, false);
    ExpectCopied(kNtfsStart, 1, kFreeStart + kFat32Sectors, kNtfsSectors, "ntfs");
    std::string source;
    ASSERT_EQ(ui::RunUnix("/usr/sbin/sfdisk --dump '" + Disk(0) + "'", source), 0);
    EXPECT_NE(source.find("start=        2048, size=       73728, type=c"), std::string::npos) << source;
}

// A Cancel that comes as the copy ends, once no check for it is left (the
// copy is held before its last chunk until Cancel comes): the copy runs to
// its end, and the message says so and what the disk holds, which the disk
// shows.
TEST_F(CopyPartitionUiTest, ACancelTooLateToStopTheCopySaysTheDiskHoldsTheWholeCopy) {
    options_.environment.emplace_back("VELMARIS_TEST_HOLD_COPY_END", "1");
    ASSERT_TRUE(Start(false));
    const HWND wizard = OpenWizard();
    ASSERT_NE(wizard, nullptr) << Describe();
    ASSERT_NO_FATAL_FAILURE(ReachConfirmation(wizard, "FAT32", kFreeStart, false));
    ui::Press(::GetDlgItem(wizard, kNext));
    EXPECT_NE(AnswerBox("NOTE!"), "");
    const HWND progress = program_->WaitForTopWindow("Operation Progress", kDialogMs);
    ASSERT_NE(progress, nullptr) << Describe();
    // Held before its last chunk: every whole chunk of 800 sectors is copied.
    const std::string held = std::to_string(kFat32Sectors / 800 * 800) + "   /   " + std::to_string(kFat32Sectors);
    std::string finished;
    EXPECT_TRUE(ui::WaitUntil(
        [&] { return (finished = ui::ProgressLogCell(program_->handle(), progress, 5, 1)) == held; }, kCopyMs))
        << "Finished: " << finished;
    ui::Press(::GetDlgItem(progress, IDCANCEL));
    EXPECT_EQ(Outcome(),
              "Info: The copy was finished before it could be stopped: Hard disk 1 now holds a whole copy of the "
              "partition, as a partition of its own.")
        << Describe();
    EXPECT_TRUE(ui::WaitUntil([&] { return !::IsWindow(wizard); }, kDialogMs)) << Describe();
    ExpectCopied(kFat32Start, 1, kFreeStart, kFat32Sectors, "fat");
}

// The keys on every page: Enter presses "Next" where it is pressable and
// "Finish", Esc presses "Cancel", which ends the wizard and the chooser with
// it; nothing is written.
TEST_F(CopyPartitionUiTest, EnterStepsOnAndEscCancelsOnEveryPage) {
    ASSERT_TRUE(Start(false));
    ASSERT_NO_FATAL_FAILURE(ExpectPartitionSizesInWizard());
    const auto openAt = [&](int page) -> HWND {
        const HWND wizard = OpenWizard();
        if (!wizard) return nullptr;
        if (page >= 1) {
            // Nothing chosen yet: Enter has no "Next" to press.
            ui::TypeKey(wizard, VK_RETURN);
            ::Sleep(300);
            EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(wizard, kBack))) << "Enter stepped on with nothing chosen";
            EXPECT_TRUE(ClickRow(wizard, RowOf(wizard, 0, 1, "FAT32"), "Please click Next"));
            ui::TypeKey(wizard, VK_RETURN);
            EXPECT_TRUE(ui::WaitUntil([&] { return !NextEnabled(wizard) && Message(wizard).empty(); }, kDialogMs))
                << "page 1: " << Message(wizard);
        }
        if (page >= 2) {
            EXPECT_TRUE(ClickRow(wizard, RowOf(wizard, 1, 6, "Unallocated"), "Please click Next."));
            ui::TypeKey(wizard, VK_RETURN);
            EXPECT_TRUE(ui::WaitUntil([&] { return Message(wizard) == "Please click Finish to continue."; }, kDialogMs))
                << "page 2: " << Message(wizard);
        }
        return wizard;
    };
    WalkByKeys({3,
                openAt,
                {},
                [&](HWND wizard) { return !::IsWindow(wizard) && program_->FindTopWindow("Data Backup") == nullptr; },
                kNext});
    program_.reset();
    std::string same;
    EXPECT_EQ(ui::RunUnix("cmp '" + DiskCopyData("mbr-gap.img") + "' '" + Disk(1) + "'", same), 0) << same;
}

// Disk 1 is held by another program: the lock fails, the wizard stays on its
// last page, and after Back and another target only that target is written.
TEST_F(CopyPartitionUiTest, AFailedLockThenBackAndAnotherTargetNeverWritesTheFirst) {
    options_.environment.emplace_back("VELMARIS_TEST_BUSY_DISKS", "1");
    ASSERT_TRUE(Start(true));
    const HWND wizard = OpenWizard();
    ASSERT_NE(wizard, nullptr) << Describe();
    ASSERT_TRUE(ClickRow(wizard, RowOf(wizard, 0, 1, "FAT32"), "Please click Next"));
    ui::Press(::GetDlgItem(wizard, kNext));
    ASSERT_TRUE(ui::WaitUntil([&] { return NextEnabled(wizard) == false && Message(wizard).empty(); }, kDialogMs));
    ASSERT_TRUE(ClickRow(wizard, RowOf(wizard, 1, 6, "Unallocated"), "Please click Next."));
    ui::Press(::GetDlgItem(wizard, kNext));
    ASSERT_TRUE(ui::WaitUntil([&] { return Message(wizard) == "Please click Finish to continue."; }, kDialogMs));
    ui::Press(::GetDlgItem(wizard, kNext));
    EXPECT_NE(AnswerBox("NOTE!"), "");
    std::string boxes = AnswerBox("Error!");
    boxes += AnswerBox("Error!");
    EXPECT_NE(boxes.find("Lock disk failed,please close other disk manage tool or try again later."), std::string::npos)
        << boxes;
    EXPECT_EQ(ui::WindowText(::GetDlgItem(wizard, kNext)), "Finish");

    ui::Press(::GetDlgItem(wizard, kBack));
    ASSERT_TRUE(ui::WaitUntil([&] { return ::IsWindowVisible(::GetDlgItem(wizard, kList)) != FALSE; }, kDialogMs));
    ASSERT_TRUE(ClickRow(wizard, RowOf(wizard, 2, 6, "GPT Unallocated"), "Please click Next."));
    ui::Press(::GetDlgItem(wizard, kNext));
    ASSERT_TRUE(ui::WaitUntil([&] { return Message(wizard) == "Please click Finish to continue."; }, kDialogMs));
    ui::Press(::GetDlgItem(wizard, kNext));
    EXPECT_NE(AnswerBox("NOTE!"), "");
    std::string outcome;
    EXPECT_TRUE(ui::WaitUntil(
        [&] {
            if (!program_->FindTopWindow("Info")) return false;
            outcome = AnswerBox("Info");
            return true;
        },
        kCopyMs))
        << Describe();
    EXPECT_EQ(outcome, "Copy partition finished.");
    EXPECT_TRUE(ui::WaitUntil([&] { return !::IsWindow(wizard); }, kDialogMs)) << Describe();

    std::string same;
    EXPECT_EQ(ui::RunUnix("cmp '" + DiskCopyData("mbr-gap.img") + "' '" + Disk(1) + "'", same), 0) << same;
    ExpectCopied(kFat32Start, 2, kFreeStart, kFat32Sectors, "fat");
}

// An MBR disk whose first EBR is zeroed, its FAT32, FAT16 and NTFS logical
// drives and the marked EBRs behind it whole (the start-up notice points to
// Partition Recovery for them), free space behind the extended partition:
// the target page says, before any click, that no copy goes into the
// extended partition and why, naming Partition Recovery, and offers only the
// space behind it. The NTFS primary is copied there twice in a row, each
// time as a primary partition; the extended partition, every drive and EBR
// in it and all else but sector 0 and the copies stay byte for byte.
TEST_F(CopyPartitionUiTest, NoCopyGoesIntoAnExtendedPartitionWhoseChainBrokeTwoCopiesGoBesideIt) {
    const std::string original = ui::Env("VELMARIS_TEST_DATA") + "/copypartition/ebr-hidden.img";
    ASSERT_TRUE(StartOn({original}, "copypartition"));
    const std::string why = kBrokenChainNotice;
    const struct {
        const char* free;
        std::uint64_t start;
    } copies[] = {{"20.00 MB", 163840}, {"12.00 MB", 163840 + 16384}};
    for (const auto& copy : copies) {
        SCOPED_TRACE(copy.start);
        const HWND wizard = OpenWizard();
        ASSERT_NE(wizard, nullptr) << Describe();
        ASSERT_TRUE(ClickRow(wizard, RowOf(wizard, 0, 1, "NTFS"), "Please click Next"));
        ui::Press(::GetDlgItem(wizard, kNext));
        ASSERT_TRUE(ui::WaitUntil([&] { return !NextEnabled(wizard) && Message(wizard) == why; }, kDialogMs))
            << Message(wizard);
        std::vector<std::string> free;
        const ui::RemoteList list = List(wizard);
        for (int row = list.FindRow(0, "Disk 0") + 1; row > 0 && row < list.Count(); ++row)
            if (list.Text(row, 6) == "Unallocated") free.push_back(list.Text(row, 2));
        EXPECT_EQ(free, std::vector<std::string>{copy.free});
        Shot("copy-partition-broken-chain", copy.start == 163840);
        ASSERT_TRUE(ClickRow(wizard, RowOf(wizard, 0, 6, "Unallocated"), "Please click Next."));
        ui::Press(::GetDlgItem(wizard, kNext));
        ASSERT_TRUE(ui::WaitUntil([&] { return Message(wizard) == "Please click Finish to continue."; }, kDialogMs));
        const std::string plan = ui::WindowText(::GetDlgItem(wizard, kGuide));
        EXPECT_NE(plan.find("into the unallocated space that begins at sector " + std::to_string(copy.start) +
                            " of Hard disk 0, as a new primary partition."),
                  std::string::npos)
            << plan;
        ui::Press(::GetDlgItem(wizard, kNext));
        EXPECT_NE(AnswerBox("NOTE!"), "");
        EXPECT_EQ(Outcome(), "Info: Copy partition finished.") << Describe();
        EXPECT_TRUE(ui::WaitUntil([&] { return !::IsWindow(wizard); }, kDialogMs)) << Describe();
        EXPECT_TRUE(ui::WaitUntil([&] { return program_->FindTopWindow("Data Backup") == nullptr; }, kDialogMs));
    }
    program_.reset();
    for (const auto& copy : copies) ExpectCopied(2048, 0, copy.start, 16384, "ntfs");
    // The drives the chain lost, their EBRs and the rest: as they were.
    std::string same;
    const std::string image = "'" + original + "' '" + Disk(0) + "'";
    EXPECT_EQ(ui::RunUnix("cmp -i 512 -n " + std::to_string((163840 - 1) * 512) + " " + image, same), 0) << same;
    EXPECT_EQ(ui::RunUnix("cmp -i " + std::to_string((163840 + 2 * 16384) * 512) + " " + image, same), 0) << same;
}

// A 3 TiB MBR disk whose free space begins at sector 4,301,258,752, past the
// 2^32 sectors an MBR entry reaches: the target page refuses it when it is
// clicked, with the table writer's own reason, and never turns to the last
// page that would promise a partition there.
TEST_F(CopyPartitionUiTest, FreeSpacePastSector2To32OfAnMbrDiskIsRefusedOnTheTargetPage) {
    ASSERT_TRUE(
        StartOn({CopyPartitionData("beyond-2tib.img"), CopyPartitionData("source-fat12.img")}, "copypartition"));
    const HWND wizard = OpenWizard();
    ASSERT_NE(wizard, nullptr) << Describe();
    // The small FAT12 volume, named as it is.
    ASSERT_TRUE(ClickRow(wizard, RowOf(wizard, 1, 1, "FAT12"), "Please click Next"));
    ui::Press(::GetDlgItem(wizard, kNext));
    ASSERT_TRUE(ui::WaitUntil([&] { return !NextEnabled(wizard) && Message(wizard).empty(); }, kDialogMs))
        << Message(wizard);
    const int beyond = RowOf(wizard, 0, 6, "Unallocated");
    ASSERT_GE(beyond, 0);
    EXPECT_EQ(List(wizard).Text(beyond, 2), "1021.00 GB");
    ASSERT_TRUE(ClickRow(wizard, beyond, "An MBR partition table cannot address sectors beyond 2^32."));
    EXPECT_FALSE(NextEnabled(wizard));
    Shot("copy-partition-beyond-2tib", true);
    ui::TypeKey(wizard, VK_RETURN);
    ::Sleep(300);
    EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(wizard, kList))) << "Enter turned to the last page";
}

// On a 1024 x 768 screen: the sentence on the extended partition whose chain
// broke stands whole above the buttons, every line of it on the screen (the
// lines the picture shows are those it wraps to, and none lies under the
// buttons); a click on a partition of that disk keeps it, where the size
// rule would blame the click.
TEST_F(CopyPartitionUiTest, SmallScreenTheBrokenChainSentenceStandsWholeAndStaysOnAPartitionClick) {
    ASSERT_TRUE(StartOn({CopyPartitionData("ebr-hidden.img")}, "copypartition"));
    const HWND wizard = OpenWizard();
    ASSERT_NE(wizard, nullptr) << Describe();
    // CTest runs it on a screen of 1024 x 768; what it checks holds on any.
    const RECT screen{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    const RECT window = ScreenRect(wizard);
    EXPECT_TRUE(window.left >= 0 && window.top >= 0 && window.right <= screen.right && window.bottom <= screen.bottom);
    ASSERT_TRUE(ClickRow(wizard, RowOf(wizard, 0, 1, "NTFS"), "Please click Next"));
    ui::Press(::GetDlgItem(wizard, kNext));
    ASSERT_TRUE(ui::WaitUntil([&] { return Message(wizard) == kBrokenChainNotice; }, kDialogMs)) << Message(wizard);
    const HWND message = ::GetDlgItem(wizard, kMessage);
    const RECT line = ScreenRect(message);
    const int buttonsTop = ScreenRect(::GetDlgItem(wizard, kNext)).top;
    EXPECT_LE(line.bottom, buttonsTop) << "the message runs under the buttons";
    const Wrapped wrapped = WrappedLines(kBrokenChainNotice, line.right - line.left);
    EXPECT_GE(wrapped.lines, 3);
    EXPECT_GE(line.bottom - line.top, wrapped.lines * wrapped.pitch) << "the message has no room for every line";
    // From the message's top down to the buttons: each of its lines, and
    // nothing below the last.
    ShownLines shown;
    EXPECT_TRUE(ui::WaitUntil(
        [&] {
            shown = LinesOnScreen({line.left, line.top, line.right, buttonsTop}, wrapped);
            return shown.lines == wrapped.lines && shown.darkRowsBelow == 0;
        },
        kDialogMs))
        << shown.lines << " lines shown of " << wrapped.lines << ", " << shown.darkRowsBelow
        << " rows drawn below them";
    const ui::WizardFont font;
    for (const std::string& clipped : ui::ClippedTexts(wizard, font.get()))
        EXPECT_EQ(clipped.find("Run Partition Recovery"), std::string::npos) << clipped;
    Shot("copy-partition-broken-chain-" + std::to_string(screen.right) + "x" + std::to_string(screen.bottom), true);
    // Free space behind the extended partition is offered; the primary
    // partition beside it is no place for a copy, and the page says again
    // why no space inside is offered.
    ASSERT_TRUE(ClickRow(wizard, RowOf(wizard, 0, 6, "Unallocated"), "Please click Next."));
    ASSERT_TRUE(ClickRow(wizard, RowOf(wizard, 0, 1, "NTFS"), std::string(kBrokenChainNotice).substr(13)));
    EXPECT_FALSE(NextEnabled(wizard));
}

}  // namespace
