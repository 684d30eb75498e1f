// The Partition Recovery wizard driven through the real windows under Wine,
// on copies of disks whose tables were wiped or damaged as disks arrive at a
// recovery tool (sector 0 zeroed, a GPT's primary copy gone, its primary
// header or entry array alone gone, both copies gone on a disk of five
// partitions, an MBR and its first EBR gone, an MBR entry of type 0, EBR
// chains that loop, boot sectors gone with their copies intact, inside an
// intact entry too, an MBR entry that runs into the next partition, one cut
// below its volume, an MBR and its first EBR gone on a disk of five
// partitions, 4,096-byte sectors, EBR chains zeroed at their first EBR and
// in their middle, a Linux extended partition): the quick search lists the
// volumes, the
// rows of the table's partitions come ticked, the review says what Finish
// writes besides them and why a new table takes its style, and Finish writes
// them back. The written disks are left in the artifact folder, where the
// check that follows this suite reads them with sfdisk, sgdisk, fls, fsck.fat
// and ntfsfix. Closing the wizard leaves a disk as it was; a dynamic disk is
// refused; only an untick deletes a partition of the table, the review names
// it first, and Enter answers every question before a write with the button
// that writes nothing.
#include <windows.h>

#include <algorithm>
#include <functional>
#include <span>
#include <utility>

#include "DialogLooks.h"
#include "PartitionRecoveryDisks.h"
#include "ScanRoad.h"

namespace {

namespace fs = std::filesystem;
using partrec::DamagedDisk;
using ui::kDialogMs;

constexpr int kPartitionRecoveryButton = 1068;
constexpr int kResultList = 1087;
constexpr int kMapId = 1032;
constexpr int kFullDiskRadio = 1022;
constexpr int kSpecifiedRadio = 1023;
constexpr int kFullScanRadio = 32789;
constexpr int kQuickScanRadio = 32790;
constexpr int kNextButton = 32793;
constexpr int kBackButton = 32794;
constexpr int kStopButton = 32795;
constexpr int kCancelButton = 32792;
constexpr int kResultColumns = 6;
constexpr int kDiskCombo = 32796;
constexpr int kReviewLabel = 32806;
constexpr int kTotalSectors = 1029;
constexpr int kFirstLba = 1024;
constexpr int kLastLba = 1025;
constexpr DWORD kFinishMs = 300000;
constexpr const char* kWizard = "Partition Recovery";
constexpr const char* kRecovered = "The selected partition(s) have been recovered.";

fs::path Disks() { return fs::path(ui::Env("VELMARIS_TEST_DATA")) / "partrec"; }

// The visible child with this id: both disk maps carry id 1032.
HWND VisibleChild(HWND dialog, int id) {
    for (HWND w = ::GetWindow(dialog, GW_CHILD); w; w = ::GetWindow(w, GW_HWNDNEXT))
        if (::GetDlgCtrlID(w) == id && ::IsWindowVisible(w)) return w;
    return nullptr;
}

// The map's first block: a map made again has new ones.
HWND FirstBlock(HWND map) { return map ? ::FindWindowExA(map, nullptr, "Static", nullptr) : nullptr; }

int BlockCount(HWND map) {
    int blocks = 0;
    for (HWND w = ::FindWindowExA(map, nullptr, "Static", nullptr); w; w = ::FindWindowExA(map, w, "Static", nullptr))
        ++blocks;
    return blocks;
}

constexpr int kSidePanelLink = 1094;

BOOL CALLBACK KeepSidePanelLink(HWND child, LPARAM found) {
    if (::GetDlgCtrlID(child) != kSidePanelLink || !::IsWindowVisible(child)) return TRUE;
    *reinterpret_cast<HWND*>(found) = child;
    return FALSE;
}

// The side panel's "Partition Recovery" link, in whichever window of the
// program holds it.
HWND SidePanelLink(const ui::RunningProgram& program) {
    HWND link = nullptr;
    program.FindTopWindowWhere([&](HWND window) {
        ::EnumChildWindows(window, KeepSidePanelLink, reinterpret_cast<LPARAM>(&link));
        return link != nullptr;
    });
    return link;
}

class PartitionRecoveryTest : public ui::ScanRoadTest {
protected:
    ui::RemoteList Found() const { return ui::RemoteList(program_->handle(), ::GetDlgItem(wizard_, kResultList)); }
    HWND Button(int id) const { return ::GetDlgItem(wizard_, id); }

    // Opens the wizard from the main window's button.
    void OpenWizard() {
        wizard_ = PressScan(kPartitionRecoveryButton, kWizard);
        ASSERT_NE(wizard_, nullptr) << Describe();
    }

    // Page 1 with the whole disk, page 2 with the method, and the search.
    void Search(bool fullScan) {
        ASSERT_NO_FATAL_FAILURE(OpenWizard());
        ui::Press(Button(kNextButton));
        ASSERT_TRUE(ui::WaitUntil([&] { return ::IsWindowEnabled(Button(kBackButton)) != FALSE; }, kDialogMs));
        if (fullScan) ui::Press(Button(kFullScanRadio));
        ui::Press(Button(kNextButton));
    }

    // Waits for the search to end with `rows` rows listed, and for the rest
    // of the tick that ended it: the rows ungreyed, the review and its map
    // made for the ticks the search gave.
    void WaitForRows(int rows) {
        EXPECT_TRUE(ui::WaitUntil(
            [&] { return Found().Count() == rows && ::IsWindowEnabled(Button(kNextButton)) != FALSE; }, ui::kScanMs))
            << Found().Count() << " rows; " << Describe();
        EXPECT_TRUE(ui::AwaitHandled(wizard_, kDialogMs)) << Describe();
    }

    // Clicks a row's check box (7 pixels in, as the list lays it out) and
    // waits for the wizard's timer to serve the click: the review map made
    // again for the ticks, in a tick now done.
    void Tick(int row) {
        const HWND block = FirstBlock(VisibleChild(wizard_, kMapId));
        const RECT cell = Found().CellRect(row, 0);
        const int box = cell.bottom - cell.top - 4;
        Found().ClickAt(row, 0, 7 + box / 2, 2 + box / 2);
        EXPECT_TRUE(ui::WaitUntil([&] { return FirstBlock(VisibleChild(wizard_, kMapId)) != block; }, kDialogMs))
            << "the review map stayed as it was after the click on row " << row << "; " << Describe();
        EXPECT_TRUE(ui::AwaitHandled(wizard_, kDialogMs)) << Describe();
    }

    // Finish, the confirmation, the operation and the outcome's text.
    std::string Finish(const std::string& shot) {
        ui::Press(Button(kNextButton));
        const std::string note = AnswerBox("NOTE!");
        EXPECT_NE(note.find("create partition(s)"), std::string::npos) << note << Describe();
        HWND info = program_->WaitForTopWindow("Info", kFinishMs);
        EXPECT_NE(info, nullptr) << Describe();
        if (!info) return "";
        EXPECT_TRUE(ui::AwaitRepainted(info, kDialogMs)) << "the outcome box was not painted";
        Screenshot(shot);
        return AnswerBox("Info");
    }

    // The written disks go where the check after this suite reads them.
    void KeepWritten(const std::vector<std::string>& names) {
        program_.reset();
        const std::string artifacts = ui::Env("VELMARIS_ARTIFACTS_UNIX");
        ASSERT_FALSE(artifacts.empty());
        const fs::path folder = fs::path(artifacts) / "partition-recovery";
        fs::create_directories(ui::WindowsPath(folder.string()));
        for (std::size_t disk = 0; disk < names.size(); ++disk) {
            std::string image = options_.images[disk];
            image = image.substr(0, image.find('@', image.rfind('\\')));
            EXPECT_TRUE(::CopyFileA(image.c_str(), ui::WindowsPath((folder / names[disk]).string()).c_str(), FALSE))
                << names[disk];
        }
    }

    // Page 1 on disk `disk`, as a pick in the combo box (a sorted one: "Disk
    // 10" comes before "Disk 2").
    void ChooseDisk(int disk) {
        const HWND shownMap = VisibleChild(wizard_, kMapId);
        HWND combo = Button(kDiskCombo);
        const std::string item = "Disk " + std::to_string(disk);
        const LRESULT index =
            ::SendMessageA(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(item.c_str()));
        ::SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        ::SendMessageA(wizard_, WM_COMMAND, MAKEWPARAM(kDiskCombo, CBN_CLOSEUP), reinterpret_cast<LPARAM>(combo));
        // The pick is served on the wizard's timer, which makes the range
        // map anew for the disk picked; a message sent once it shows is
        // answered after that tick, the pages' texts set.
        EXPECT_TRUE(ui::WaitUntil(
            [&] {
                const HWND map = VisibleChild(wizard_, kMapId);
                return map != nullptr && map != shownMap;
            },
            kDialogMs))
            << Describe();
        ::SendMessageA(wizard_, WM_NULL, 0, 0);
    }

    // The first page's range for the whole disk of image `image`: from its
    // first sector to its last, one below the count it shows.
    void ExpectWholeDiskRange(const std::string& image) {
        const std::uint64_t sectors = fs::file_size(ui::WindowsPath(image)) / 512;
        EXPECT_EQ(ui::WindowText(Button(kTotalSectors)), "Disk total sectors : " + std::to_string(sectors));
        EXPECT_EQ(ui::ControlText(Button(kFirstLba)), "0");
        EXPECT_EQ(ui::ControlText(Button(kLastLba)), std::to_string(sectors - 1));
    }

    // Every text of the result page reads whole at the wizard's size: the
    // review line takes the lines it needs, below the list and above the map.
    void ExpectTextsWhole() {
        const ui::WizardFont font;
        const std::vector<std::string> clipped = ui::ClippedTexts(wizard_, font.get());
        EXPECT_TRUE(clipped.empty()) << clipped.size() << " cut, the first " << clipped.front();
        RECT list{}, label{}, map{};
        ::GetWindowRect(Found().window(), &list);
        ::GetWindowRect(Button(kReviewLabel), &label);
        ::GetWindowRect(VisibleChild(wizard_, kMapId), &map);
        EXPECT_LT(list.bottom, label.top) << "the review line lies on the list";
        EXPECT_LE(label.bottom, map.top) << "the review line lies on the map";
    }

    // Waits for the review line to hold `text` (or, `holds` false, no
    // longer to hold it); the line.
    std::string WaitForReview(const std::string& text, bool holds = true) {
        std::string line;
        EXPECT_TRUE(ui::WaitUntil(
            [&] {
                line = ui::WindowText(Button(kReviewLabel));
                return (line.find(text) != std::string::npos) == holds;
            },
            kDialogMs))
            << line;
        return line;
    }

    // Finish's deletion warning: under the program's caption, with a No
    // button and the list of what goes; null when none shows.
    HWND WaitForDeletionWarning() {
        HWND warning = nullptr;
        const auto isWarning = [&](HWND w) {
            if (ui::WindowText(w) != "Velmaris Data Recovery" || ::GetDlgItem(w, IDNO) == nullptr) return false;
            for (const std::string& text : ui::ChildTexts(w, "Static"))
                if (text.find("These partitions will be deleted:") != std::string::npos) return true;
            return false;
        };
        EXPECT_TRUE(
            ui::WaitUntil([&] { return (warning = program_->FindTopWindowWhere(isWarning)) != nullptr; }, kDialogMs))
            << Describe();
        return warning;
    }

    // Enter in the box `box` writes nothing: the box goes, the wizard takes
    // input again, and no other box follows.
    void ExpectEnterWritesNothing(HWND box) {
        EXPECT_TRUE(ui::TypeKey(box, VK_RETURN));
        EXPECT_TRUE(ui::WaitUntil([&] { return !::IsWindow(box); }, kDialogMs));
        EXPECT_TRUE(ui::WaitUntil([&] { return ::IsWindowEnabled(wizard_) != FALSE; }, kDialogMs)) << Describe();
        // A box that followed would stand, the wizard disabled, before the
        // wizard answers again.
        EXPECT_TRUE(ui::AwaitHandled(wizard_, kDialogMs)) << Describe();
        EXPECT_TRUE(::IsWindowEnabled(wizard_)) << "Enter went on: " << Describe();
    }

    // Finish refused with the plain word that nothing is ticked, and nothing
    // else asked or done: no deletion warning, no question, no write.
    void ExpectNothingTickedRefused() {
        ui::Press(Button(kNextButton));
        const std::string refused = AnswerBox("Error!");
        EXPECT_NE(refused.find("No partition is ticked"), std::string::npos) << refused << Describe();
        EXPECT_TRUE(ui::WaitUntil([&] { return ::IsWindowEnabled(wizard_) != FALSE; }, kDialogMs)) << Describe();
        EXPECT_TRUE(ui::AwaitHandled(wizard_, kDialogMs)) << Describe();
        EXPECT_TRUE(::IsWindowEnabled(wizard_)) << "another box followed: " << Describe();
        EXPECT_TRUE(::IsWindow(wizard_)) << "the wizard stays for another choice";
    }

    // Searches, ticks and writes back each disk of a table in one program.
    void RecoverEachDisk(std::span<const DamagedDisk> disks, const std::string& tag);

    HWND wizard_ = nullptr;
};

// One program on every disk of a table: for each, the wizard is opened on
// it, the quick search's rows are read, the rows are ticked, the review line
// is read, and Finish writes the partitions back. Two tables, two runs: each
// stays within the time one window suite may take.
void PartitionRecoveryTest::RecoverEachDisk(std::span<const DamagedDisk> disks, const std::string& tag) {
    std::vector<std::string> images, written;
    for (const DamagedDisk& d : disks) {
        images.push_back((Disks() / d.image).string());
        const std::string name = fs::path(d.image).stem().string();
        written.push_back((name == "mbr-lost" ? "mbr" : name == "gpt-lost" ? "gpt" : name) + "-written.img");
    }
    ASSERT_TRUE(StartOn(images, tag));
    for (int disk = 0; disk < static_cast<int>(disks.size()); ++disk) {
        const DamagedDisk& d = disks[disk];
        SCOPED_TRACE(d.image);
        ASSERT_NO_FATAL_FAILURE(OpenWizard());
        ChooseDisk(disk);
        ui::Press(Button(kNextButton));
        ASSERT_TRUE(ui::WaitUntil([&] { return ::IsWindowEnabled(Button(kBackButton)) != FALSE; }, kDialogMs));
        ui::Press(Button(kNextButton));
        const int count = static_cast<int>(d.rows.size());
        ASSERT_NO_FATAL_FAILURE(WaitForRows(count));
        std::vector<std::string> listed;
        const auto rows = Found().Rows(kResultColumns);
        for (const auto& row : rows) listed.push_back(row[3] + " " + row[2] + " " + row[1]);
        EXPECT_EQ(listed, d.rows);
        if (d.label.first >= 0 && d.label.first < static_cast<int>(rows.size())) {
            EXPECT_NE(rows[d.label.first][0].find(d.label.second), std::string::npos) << rows[d.label.first][0];
        }

        const int ticks = d.ticked != 0 ? d.ticked : count;
        for (int row = 0; row < count; ++row)
            if ((row < ticks) != d.comesTicked(row)) Tick(row);
        // The map is made again when the disk is chosen: it is looked up anew.
        EXPECT_TRUE(ui::WaitUntil(
            [&] {
                HWND review = VisibleChild(wizard_, kMapId);
                return review != nullptr && BlockCount(review) >= ticks;
            },
            kDialogMs))
            << Describe();
        const std::string line = WaitForReview(d.review);
        EXPECT_EQ(line.find("deleted"), std::string::npos) << line;
        ExpectTextsWhole();
        if (*d.shot) Screenshot(d.shot);
        if (d.enterFirst) {
            ui::Press(Button(kNextButton));
            if (const HWND note = program_->WaitForTopWindow("NOTE!", kDialogMs)) ExpectEnterWritesNothing(note);
            EXPECT_EQ(program_->FindTopWindow("Info"), nullptr) << "Enter in the question wrote";
            EXPECT_EQ(ui::Sha256Of(options_.images[disk]), ui::Sha256Of(images[disk])) << "Enter changed the disk";
        }

        EXPECT_EQ(
            Finish(std::string("partition-recovery-finish-") + written[disk].substr(0, written[disk].size() - 12)),
            kRecovered);
        EXPECT_TRUE(ui::WaitUntil([&] { return !::IsWindow(wizard_); }, kDialogMs)) << Describe();
    }
    KeepWritten(written);
}

TEST_F(PartitionRecoveryTest, QuickScanFindsTheVolumesOfEachDamagedDiskAndFinishWritesThemBack) {
    RecoverEachDisk(partrec::kDamagedDisks, "partrec-damaged");
}

// A primary entry of type 0, GPT copies damaged one part at a time or both
// gone on a disk of five partitions (all five ticked, and four), EBR chains
// that loop, one whose first logical drive was deleted, a GPT with a gap in
// its slots: run by a test of its own (partition_recovery_more_ui_tests).
TEST_F(PartitionRecoveryTest, MoreDamagedDisksAreWrittenBackWhole) {
    RecoverEachDisk(partrec::kMoreDamagedDisks, "partrec-more-damaged");
}

// Run by a test of its own (partition_recovery_chain_ui_tests).
TEST_F(PartitionRecoveryTest, BrokenChainsAreWrittenBackWithoutAQuestion) {
    RecoverEachDisk(partrec::kBrokenChainDisks, "partrec-broken-chains");
}

// The close box while the full search may still run, then Stop and Cancel:
// the worker is stopped and awaited, and nothing is written.
TEST_F(PartitionRecoveryTest, ClosingTheWizardDuringOrAfterTheSearchLeavesTheDiskAsItWas) {
    const std::string original = (Disks() / "mbr-lost.img").string();
    ASSERT_TRUE(StartOn({original}, "partrec-close"));
    ASSERT_NO_FATAL_FAILURE(Search(true));
    ::PostMessageA(wizard_, WM_CLOSE, 0, 0);
    EXPECT_TRUE(ui::WaitUntil([&] { return !::IsWindow(wizard_); }, kDialogMs)) << Describe();

    ASSERT_NO_FATAL_FAILURE(Search(true));
    const bool stopped = ::IsWindowEnabled(Button(kStopButton)) != FALSE;
    if (stopped) ui::Press(Button(kStopButton));
    EXPECT_TRUE(ui::WaitUntil([&] { return ::IsWindowEnabled(Button(kCancelButton)) != FALSE; }, kDialogMs));
    if (stopped) {
        // Under the list: what a stopped search listed may not be all.
        std::string line;
        EXPECT_TRUE(ui::WaitUntil(
            [&] {
                return (line = ui::WindowText(Button(kReviewLabel))).find("may be incomplete") != std::string::npos;
            },
            kDialogMs))
            << line;
    }
    ui::Press(Button(kCancelButton));
    EXPECT_TRUE(ui::WaitUntil([&] { return !::IsWindow(wizard_); }, kDialogMs)) << Describe();

    program_.reset();
    EXPECT_EQ(ui::Sha256Of(options_.images[0]), ui::Sha256Of(original)) << "closing the wizard changed the disk";
}

// Finish with nothing ticked says so plainly and writes nothing: on a disk
// without a table, a highlighted row that is not ticked (the wizard opened
// from the side panel's link); on a disk of two healthy partitions, both
// unticked, nothing highlighted, where the review shows the disk as it is and
// no deletion is announced. With one of the two ticked again the review and
// the deletion warning name the other under the program's caption, and No
// writes nothing.
TEST_F(PartitionRecoveryTest, FinishWithNothingTickedIsRefusedAndWritesNothing) {
    const std::vector<std::string> originals = {(Disks() / "mbr-lost.img").string(),
                                                (Disks() / "mbr-type0.img").string()};
    ASSERT_TRUE(StartOn(originals, "partrec-none"));
    HWND link = nullptr;
    ASSERT_TRUE(ui::WaitUntil([&] { return (link = SidePanelLink(*program_)) != nullptr; }, kDialogMs)) << Describe();
    ui::Press(link);
    wizard_ = program_->WaitForTopWindow(kWizard, kDialogMs);
    ASSERT_NE(wizard_, nullptr) << Describe();
    ASSERT_TRUE(ui::AwaitHandled(wizard_, kDialogMs)) << Describe();
    ui::Press(Button(kNextButton));
    ASSERT_TRUE(ui::WaitUntil([&] { return ::IsWindowEnabled(Button(kBackButton)) != FALSE; }, kDialogMs));
    ui::Press(Button(kNextButton));
    ASSERT_NO_FATAL_FAILURE(WaitForRows(4));
    EXPECT_EQ(Found().Heading(5), "Partition Size");
    ASSERT_TRUE(Found().Select(1));
    ExpectNothingTickedRefused();
    ui::Press(Button(kCancelButton));
    EXPECT_TRUE(ui::WaitUntil([&] { return !::IsWindow(wizard_); }, kDialogMs)) << Describe();

    ASSERT_NO_FATAL_FAILURE(OpenWizard());
    ChooseDisk(1);
    ExpectWholeDiskRange(originals[1]);
    const HWND range = VisibleChild(wizard_, kMapId);
    ui::Press(Button(kNextButton));
    ASSERT_TRUE(ui::WaitUntil([&] { return ::IsWindowEnabled(Button(kBackButton)) != FALSE; }, kDialogMs));
    ui::Press(Button(kNextButton));
    ASSERT_NO_FATAL_FAILURE(WaitForRows(3));
    // The two partitions of the table come ticked.
    Tick(0);
    Tick(1);
    const HWND review = VisibleChild(wizard_, kMapId);
    ASSERT_NE(review, nullptr);
    EXPECT_GT(BlockCount(review), 1) << "the review shows the disk emptied of its partitions";
    EXPECT_EQ(BlockCount(review), BlockCount(range)) << "the review shows another disk than the range map";
    ExpectNothingTickedRefused();

    Tick(0);  // the NTFS partition; the FAT32 one would go
    const std::string line = WaitForReview("Partition deleted: ");
    EXPECT_NE(line.find("(FAT32)"), std::string::npos) << line;
    ui::Press(Button(kNextButton));
    const HWND warning = WaitForDeletionWarning();
    if (warning) {
        std::string text;
        for (const std::string& line : ui::ChildTexts(warning, "Static")) text += line;
        EXPECT_NE(text.find("(FAT32)"), std::string::npos) << text;
        ui::Press(::GetDlgItem(warning, IDNO));
        EXPECT_TRUE(ui::WaitUntil([&] { return !::IsWindow(warning); }, kDialogMs));
    }
    EXPECT_TRUE(ui::WaitUntil([&] { return ::IsWindowEnabled(wizard_) != FALSE; }, kDialogMs)) << Describe();
    EXPECT_EQ(program_->FindTopWindow("NOTE!"), nullptr) << "No to the warning went on to the question";
    ui::Press(Button(kCancelButton));
    EXPECT_TRUE(ui::WaitUntil([&] { return !::IsWindow(wizard_); }, kDialogMs)) << Describe();
    program_.reset();
    for (std::size_t disk = 0; disk < originals.size(); ++disk)
        EXPECT_EQ(ui::Sha256Of(options_.images[disk]), ui::Sha256Of(originals[disk])) << "Finish changed disk " << disk;
}

// The rows of the partitions the table holds come ticked: Finish with the
// rows as listed keeps every one and writes only the boot region of the one
// found by its backup boot sector. Unticking a healthy one is the one way to
// delete it: the review names the deletion first, and Enter answers the
// warning with No and the question before the write with Cancel.
TEST_F(PartitionRecoveryTest, OnlyAnUntickDeletesAndEnterNeverWrites) {
    const std::string original = (Disks() / "boot-region-kept.img").string();
    ASSERT_TRUE(StartOn({original}, "partrec-repair"));
    ASSERT_NO_FATAL_FAILURE(Search(false));
    ASSERT_NO_FATAL_FAILURE(WaitForRows(4));
    std::string line = WaitForReview("Boot sector written from its backup: ");
    EXPECT_NE(line.find("RECFAT32"), std::string::npos) << line;
    EXPECT_EQ(line.find("deleted"), std::string::npos) << line;

    Tick(2);  // the FAT16 primary
    line = WaitForReview("Partition deleted: ");
    EXPECT_NE(line.find("(FAT16), 4.00 MB at sector 88064"), std::string::npos) << line;
    ui::Press(Button(kNextButton));
    if (const HWND warning = WaitForDeletionWarning()) ExpectEnterWritesNothing(warning);
    EXPECT_EQ(program_->FindTopWindow("NOTE!"), nullptr) << "Enter in the warning went on to the question";

    Tick(2);
    line = WaitForReview("deleted", false);
    EXPECT_NE(line.find("Boot sector written from its backup: "), std::string::npos) << line;
    ui::Press(Button(kNextButton));
    if (const HWND note = program_->WaitForTopWindow("NOTE!", kDialogMs)) ExpectEnterWritesNothing(note);
    EXPECT_EQ(program_->FindTopWindow("Info"), nullptr) << "Enter in the question wrote";
    EXPECT_EQ(ui::Sha256Of(options_.images[0]), ui::Sha256Of(original)) << "Enter changed the disk";

    EXPECT_EQ(Finish("partition-recovery-finish-repair"), kRecovered);
    EXPECT_TRUE(ui::WaitUntil([&] { return !::IsWindow(wizard_); }, kDialogMs)) << Describe();
    KeepWritten({"boot-region-kept-repair-written.img"});
}

// The keys on every page, from the moment it shows: Enter presses "Next >"
// and "Finish" (on the results right after the search, before any click:
// with nothing ticked Finish says so), Esc "Cancel"; Esc in the disk combo
// box's open list only closes the list; the disk is left as it was.
TEST_F(PartitionRecoveryTest, EnterStepsOnAndEscCancelsOnEveryPage) {
    const std::string original = (Disks() / "mbr-lost.img").string();
    ASSERT_TRUE(StartOn({original}, "partrec-keys"));
    ui::WizardKeyWalk walk;
    walk.pages = 3;
    walk.openAt = [&](int page) -> HWND {
        wizard_ = PressScan(kPartitionRecoveryButton, kWizard);
        if (!wizard_) return nullptr;
        if (page >= 1) {
            EXPECT_TRUE(ui::TypeKey(wizard_, VK_RETURN));
            EXPECT_TRUE(ui::WaitUntil([&] { return ::IsWindowEnabled(Button(kBackButton)) != FALSE; }, kDialogMs))
                << "Enter did not turn page 1";
        }
        if (page >= 2) {
            EXPECT_TRUE(ui::TypeKey(wizard_, VK_RETURN));
            WaitForRows(4);
        }
        return wizard_;
    };
    walk.onPage = [&](int page, HWND) {
        if (page == 2) {
            EXPECT_TRUE(ui::TypeKey(wizard_, VK_RETURN));
            const std::string refused = AnswerBox("Error!");
            EXPECT_NE(refused.find("No partition is ticked"), std::string::npos) << refused << Describe();
            ExpectEnterButtonFramed(wizard_, kNextButton);
            Tick(0);  // Finish asks only with a partition ticked
        }
        if (page != 0) return;
        ExpectWholeDiskRange(original);
        const HWND combo = Button(kDiskCombo);
        RECT box{};
        ::GetClientRect(combo, &box);
        ui::Click(combo, {box.right / 2, box.bottom / 2});
        ASSERT_TRUE(ui::WaitUntil([&] { return ::SendMessageA(combo, CB_GETDROPPEDSTATE, 0, 0) != 0; }, kDialogMs));
        EXPECT_TRUE(ui::TypeKey(wizard_, VK_ESCAPE));
        EXPECT_TRUE(ui::WaitUntil([&] { return ::SendMessageA(combo, CB_GETDROPPEDSTATE, 0, 0) == 0; }, kDialogMs));
        // The dialog manager would take Esc in the handler of the key that
        // closed the list: once that is done, the wizard has had its say.
        EXPECT_TRUE(ui::AwaitHandled(wizard_, kDialogMs));
        EXPECT_TRUE(::IsWindow(wizard_)) << "Esc in the open list closed the wizard";
    };
    walk.closed = [](HWND wizard) { return !::IsWindow(wizard); };
    walk.enterButton = kNextButton;
    WalkByKeys(walk);
    program_.reset();
    EXPECT_EQ(ui::Sha256Of(options_.images[0]), ui::Sha256Of(original)) << "the keys changed the disk";
}

// The wizard done with the keyboard alone, on a disk whose table was wiped:
// the arrows in the disk box choose a disk; the arrows choose "Specified
// Range", Tab goes on to the disk map, whose arrow keys, Home and End pick its
// blocks as clicks do (on the other disk, of three blocks; the range edits
// show each), and Enter turns the first page with the block picked; Tab and
// the arrows choose the second page's method and Enter starts the search of
// that block; Tab reaches the result list, which puts the keys on its first
// row, Space ticks the row the keys are on, Down and Home move them, Enter
// presses Finish and Tab and Enter answer its question with OK. The written
// disk is read after the suite as the others are.
TEST_F(PartitionRecoveryTest, TheKeyboardAloneFinishesTheWizard) {
    ASSERT_TRUE(StartOn({(Disks() / "raw-4k.img").string() + "@4096", (Disks() / "mbr-type0.img").string()},
                        "partrec-keyboard"));
    ASSERT_NO_FATAL_FAILURE(OpenWizard());
    const auto focus = [&] { return ui::KeyboardOf(wizard_).focus; };
    // A key posted to the focus, and the wait for what it does: a message
    // sent to the wizard is answered before posted keys are read.
    const auto type = [&](UINT key, const std::function<bool()>& done) {
        EXPECT_TRUE(ui::TypeKey(wizard_, key));
        return ui::WaitUntil(done, kDialogMs);
    };
    const auto tabTo = [&](HWND control) {
        for (int tab = 0; tab < 16 && focus() != control; ++tab) {
            const HWND before = focus();
            if (!type(VK_TAB, [&] { return focus() != before; })) return false;
        }
        return focus() == control;
    };
    const auto focusedRow = [&] {
        return static_cast<int>(
            ::SendMessageA(Found().window(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
    };
    // The arrows in the disk box choose a disk: the range map shows it.
    const auto chooseDisk = [&](UINT key, int disk) {
        const HWND map = VisibleChild(wizard_, kMapId);
        ASSERT_TRUE(tabTo(Button(kDiskCombo))) << Describe();
        EXPECT_TRUE(type(key, [&] { return VisibleChild(wizard_, kMapId) != map; })) << "the arrow chose no disk";
        EXPECT_TRUE(ui::AwaitHandled(wizard_, kDialogMs));
        EXPECT_EQ(ui::ControlText(Button(kDiskCombo)), "Disk " + std::to_string(disk));
    };
    // Tab reaches the checked "Full Disk", Down chooses "Specified Range",
    // and Tab goes on to the map.
    const auto rangeOnMap = [&] {
        ASSERT_TRUE(tabTo(Button(kFullDiskRadio))) << Describe();
        EXPECT_TRUE(type(VK_DOWN, [&] {
            return ::SendMessageA(Button(kSpecifiedRadio), BM_GETCHECK, 0, 0) == BST_CHECKED;
        })) << "Down did not choose Specified Range";
        const HWND map = VisibleChild(wizard_, kMapId);
        EXPECT_TRUE(type(VK_TAB, [&] { return focus() == map; }))
            << "Tab from the range went elsewhere; " << Describe();
    };
    // A key on the map picks a block: the range edits show its sectors.
    const auto pick = [&](UINT key, const std::string& first, const std::string& last) {
        EXPECT_TRUE(type(
            key,
            [&] { return ui::ControlText(Button(kFirstLba)) == first && ui::ControlText(Button(kLastLba)) == last; }))
            << "key " << key << " showed " << ui::ControlText(Button(kFirstLba)) << "-"
            << ui::ControlText(Button(kLastLba));
    };
    ASSERT_NO_FATAL_FAILURE(chooseDisk(VK_DOWN, 1));
    ASSERT_NO_FATAL_FAILURE(rangeOnMap());
    pick(VK_RIGHT, "2048", "18431");
    pick(VK_END, "88064", "131071");
    pick(VK_LEFT, "18432", "88063");
    pick(VK_HOME, "2048", "18431");
    // Another disk is searched whole unless its own block is picked.
    ASSERT_NO_FATAL_FAILURE(chooseDisk(VK_UP, 0));
    EXPECT_EQ(::SendMessageA(Button(kFullDiskRadio), BM_GETCHECK, 0, 0), BST_CHECKED);
    ASSERT_NO_FATAL_FAILURE(rangeOnMap());
    pick(VK_RIGHT, "2048", "16383");
    Screenshot("partition-recovery-keyboard-range");
    // The page turns within Enter's handler, which moves the focus as it
    // hides the map: Tab goes on once the handler is done.
    ASSERT_TRUE(type(VK_RETURN, [&] { return ::IsWindowVisible(Button(kQuickScanRadio)) != FALSE; }));
    EXPECT_TRUE(ui::AwaitHandled(wizard_, kDialogMs));
    // Tab reaches the checked method; the arrows choose the other and back.
    ASSERT_TRUE(tabTo(Button(kQuickScanRadio))) << Describe();
    for (const auto& [key, method] : {std::pair{VK_DOWN, kFullScanRadio}, std::pair{VK_UP, kQuickScanRadio}}) {
        EXPECT_TRUE(type(key,
                         [&, method = method] {
                             return focus() == Button(method) &&
                                    ::SendMessageA(Button(method), BM_GETCHECK, 0, 0) == BST_CHECKED;
                         }))
            << "the arrow did not choose " << ui::WindowText(Button(method));
    }
    ASSERT_TRUE(type(VK_RETURN, [&] { return ::IsWindowVisible(Found().window()) != FALSE; }));
    ASSERT_NO_FATAL_FAILURE(WaitForRows(2));

    ASSERT_TRUE(tabTo(Found().window())) << "Tab never reached the list; " << Describe();
    EXPECT_EQ(focusedRow(), 0) << "the list shows no row the keys act on";
    // Space ticks the row the keys are on: the review map is made again.
    const auto tick = [&] {
        const HWND block = FirstBlock(VisibleChild(wizard_, kMapId));
        EXPECT_TRUE(type(VK_SPACE, [&] { return FirstBlock(VisibleChild(wizard_, kMapId)) != block; }))
            << "Space on row " << focusedRow() << " changed no tick; " << Describe();
        EXPECT_TRUE(ui::AwaitHandled(wizard_, kDialogMs));
    };
    tick();
    EXPECT_TRUE(type(VK_DOWN, [&] { return focusedRow() == 1 && Found().Selected() == 1; })) << "Down moved nothing";
    // A press on the review's block of the ticked volume, then Space: the
    // press, served by the time the tick is, leaves the range searched as it
    // was picked.
    ui::Click(FirstBlock(VisibleChild(wizard_, kMapId)), {10, 30});
    tick();
    EXPECT_EQ(ui::ControlText(Button(kFirstLba)), "2048") << "a press on the review changed the range";
    EXPECT_TRUE(type(VK_HOME, [&] { return focusedRow() == 0 && Found().Selected() == 0; })) << "Home moved nothing";
    // The two ticked volumes and the space behind them.
    EXPECT_EQ(BlockCount(VisibleChild(wizard_, kMapId)), 3) << "the review holds other than the two ticked volumes";
    WaitForReview("a new MBR table is written");
    Screenshot("partition-recovery-keyboard");

    HWND note = nullptr;
    ASSERT_TRUE(type(VK_RETURN, [&] { return (note = program_->FindTopWindow("NOTE!")) != nullptr; }))
        << "Enter did not press Finish; " << Describe();
    // The question's default is Cancel: Tab goes to OK, Enter presses it.
    const HWND cancel = ui::KeyboardOf(note).focus;
    EXPECT_TRUE(ui::TypeKey(note, VK_TAB));
    EXPECT_TRUE(ui::WaitUntil([&] { return ui::KeyboardOf(note).focus != cancel; }, kDialogMs));
    EXPECT_TRUE(ui::TypeKey(note, VK_RETURN));
    const HWND info = program_->WaitForTopWindow("Info", kFinishMs);
    ASSERT_NE(info, nullptr) << Describe();
    std::string outcome;
    for (const std::string& text : ui::ChildTexts(info, "Static")) outcome += text;
    EXPECT_NE(outcome.find(kRecovered), std::string::npos) << outcome;
    EXPECT_TRUE(ui::TypeKey(info, VK_RETURN));
    EXPECT_TRUE(ui::WaitUntil([&] { return !::IsWindow(wizard_); }, kDialogMs)) << Describe();
    KeepWritten({"raw-4k-keys-written.img"});
}

TEST_F(PartitionRecoveryTest, ADynamicDiskIsRefusedWhenTheWizardOpens) {
    ASSERT_TRUE(StartOn({(fs::path(ui::Env("VELMARIS_TEST_DATA")) / "ldm" / "ldm-2003r2-simple-1.img").string()},
                        "partrec-ldm"));
    ui::Press(::GetDlgItem(window_, kPartitionRecoveryButton));
    const std::string refused = AnswerBox("Dynamic Disk");
    EXPECT_NE(refused.find("dynamic disk"), std::string::npos) << refused << Describe();
    wizard_ = program_->WaitForTopWindow(kWizard, kDialogMs);
    ASSERT_NE(wizard_, nullptr) << Describe();
    EXPECT_FALSE(::IsWindowEnabled(Button(kNextButton))) << "nothing is searched on a dynamic disk";
    ui::Press(Button(kCancelButton));
    EXPECT_TRUE(ui::WaitUntil([&] { return !::IsWindow(wizard_); }, kDialogMs)) << Describe();
}

}  // namespace
