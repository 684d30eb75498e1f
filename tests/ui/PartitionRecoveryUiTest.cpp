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
#include <span>
#include <utility>

#include "DialogLooks.h"
#include "ScanRoad.h"

namespace {

namespace fs = std::filesystem;
using ui::kDialogMs;

constexpr int kPartitionRecoveryButton = 1068;
constexpr int kResultList = 1087;
constexpr int kMapId = 1032;
constexpr int kFullScanRadio = 32789;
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

struct DamagedDisk;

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

// One damaged disk: the rows the quick search lists ("first file-system
// state"), a text the review line must hold once the rows are ticked, a
// picture of that page to keep, how many rows are ticked (all when 0), a
// text one row's label must hold, which rows come ticked ('x' each; when
// empty, the "Existing" ones: the partitions of the table), and whether
// Finish is first answered with Enter (which writes nothing).
struct DamagedDisk {
    const char* image;
    std::vector<std::string> rows;
    const char* review;
    const char* shot;
    int ticked = 0;
    std::pair<int, const char*> label{-1, ""};
    std::string listedTicked = {};
    bool enterFirst = false;

    bool comesTicked(int row) const {
        if (!listedTicked.empty()) return row < static_cast<int>(listedTicked.size()) && listedTicked[row] == 'x';
        const std::string& text = rows[row];
        return text.size() >= 8 && text.compare(text.size() - 8, 8, "Existing") == 0;
    }
};

const std::vector<std::string> kGptExisting = {"2048 NTFS Existing", "18432 FAT32 Existing", "90112 FAT16 Existing"};
const std::vector<std::string> kFiveLost = {"2048 NTFS Deleted\\Lost", "18432 FAT16 Deleted\\Lost",
                                            "26624 FAT16 Deleted\\Lost", "34816 FAT16 Deleted\\Lost",
                                            "43008 FAT16 Deleted\\Lost"};

const DamagedDisk kDamagedDisks[] = {
    {"mbr-lost.img",
     {"2048 NTFS Deleted\\Lost", "18432 FAT32 Deleted\\Lost", "88064 FAT16 Deleted\\Lost", "98304 FAT16 Deleted\\Lost"},
     "New layout review :",
     "partition-recovery-review-map-mbr"},
    {"gpt-lost.img",
     {"2048 NTFS Deleted\\Lost", "18432 FAT32 Deleted\\Lost", "90112 FAT16 Deleted\\Lost"},
     "New layout review :",
     "partition-recovery-review-map-gpt"},
    {"raw-mbr.img",
     {"2048 NTFS Deleted\\Lost", "18432 FAT32 Deleted\\Lost", "88064 FAT16 Deleted\\Lost", "98304 FAT16 Deleted\\Lost"},
     "a new MBR table is written",
     ""},
    {"raw-gpt.img",
     {"2048 NTFS Deleted\\Lost", "18432 FAT32 Deleted\\Lost", "90112 FAT16 Deleted\\Lost"},
     "a new MBR table is written",
     ""},
    // Both GPT copies whole, sector 0 zeroed: the disk keeps its GPT.
    {"raw-gpt-header.img", kGptExisting, "its protective MBR is written anew", "partition-recovery-review-raw-disk"},
    {"gpt-backup.img",
     {"2048 NTFS Existing", "18432 FAT32 Existing", "90112 FAT16 Deleted\\Lost"},
     "New layout review :",
     ""},
    {"mbr-ebr.img",
     {"2048 NTFS Deleted\\Lost", "22528 FAT16 Deleted\\Lost", "40960 FAT16 Deleted\\Lost", "59392 FAT16 Deleted\\Lost"},
     "a new MBR table is written",
     ""},
    {"boot-backup.img",
     {"2048 NTFS Found by backup", "18432 FAT32 Found by backup", "88064 FAT16 Deleted\\Lost",
      "98304 FAT16 Deleted\\Lost"},
     "Boot sector written from its backup:",
     "partition-recovery-found-by-backup"},
    {"raw-4k.img@4096", {"256 FAT16 Deleted\\Lost", "8448 FAT16 Deleted\\Lost"}, "a new MBR table is written", ""},
    {"boot-region.img",
     {"2048 NTFS Deleted\\Lost", "18432 FAT32 Found by backup", "88064 FAT16 Deleted\\Lost",
      "98304 FAT16 Deleted\\Lost"},
     "Boot sector written from its backup:",
     ""},
};

const DamagedDisk kMoreDamagedDisks[] = {
    {"mbr-type0.img",
     {"2048 NTFS Existing", "18432 FAT32 Existing", "88064 FAT16 Deleted\\Lost"},
     "New layout review :",
     ""},
    {"gpt-header.img", kGptExisting, "New layout review :", ""},
    {"gpt-array.img", kGptExisting, "New layout review :", ""},
    {"raw-gpt5.img", kFiveLost,
     "a new GPT table is written (5 partitions are ticked, an MBR holds 4 primary partitions, and the others find "
     "no room before them for the EBRs of logical ones)",
     "partition-recovery-review-five"},
    {"raw-gpt5-four.img", kFiveLost,
     "a new MBR table is written (no GPT header is left and the ticked partitions fit an MBR)", "", 4},
    {"ebr-loop.img",
     {"2048 NTFS Existing", "22528 FAT16 Existing", "40960 FAT16 Existing", "59392 FAT16 Existing",
      "77824 FAT16 Existing"},
     "New layout review :",
     ""},
    {"ebr-self.img",
     {"2048 NTFS Existing", "22528 FAT16 Existing", "40960 FAT16 Existing", "59392 FAT16 Deleted\\Lost",
      "77824 FAT16 Deleted\\Lost"},
     "New layout review :",
     ""},
    {"mbr-overlap.img",
     {"2048 NTFS Existing", "18432 FAT32 Existing", "88064 FAT16 Existing"},
     "OVERNTFS at sector 2048, 24,576 to 16,384 sectors.",
     "partition-recovery-review-corrected"},
    {"boot-region-kept.img",
     {"2048 NTFS Existing", "18432 FAT32 Found by backup", "88064 FAT16 Existing", "98304 FAT16 Existing"},
     "Boot sector written from its backup:",
     "",
     0,
     {1, "RECFAT32"},
     "xxxx"},
    {"mbr-short.img",
     {"2048 NTFS Existing", "18432 FAT32 Existing", "88064 FAT16 Existing"},
     "SHORTNTFS at sector 2048, 8,192 to 16,384 sectors.",
     "partition-recovery-review-grown"},
    {"mbr-ebr5.img",
     {"2048 NTFS Deleted\\Lost", "18432 FAT16 Deleted\\Lost", "28672 FAT16 Deleted\\Lost", "38912 FAT16 Deleted\\Lost",
      "49152 FAT16 Deleted\\Lost"},
     "a new MBR table is written (logical drives were found by their EBRs: an extended partition holds them again)",
     "partition-recovery-review-logical-drives"},
    // The first logical drive deleted as DOS deletes it: the drives behind
    // its emptied EBR are listed as they are, and the found one goes back.
    {"ebr-first-empty.img",
     {"2048 NTFS Existing", "22528 FAT16 Deleted\\Lost", "40960 NTFS Existing", "59392 FAT16 Existing"},
     "New layout review :",
     ""},
    // Entries in GPT slots 1 and 3: the found volume between them takes slot 2.
    {"gpt-gap.img",
     {"2048 NTFS Existing", "18432 FAT16 Deleted\\Lost", "34816 FAT16 Existing"},
     "New layout review :",
     ""},
};

// EBR chains broken at their first EBR or in their middle (zeroed, with
// marked EBRs behind: the start-up check offers nothing and points to
// Partition Recovery), and a Linux extended partition: Enter at Finish
// writes nothing, OK writes the drives back with no question on the way.
const DamagedDisk kBrokenChainDisks[] = {
    {"ebr-first-zero.img",
     {"2048 NTFS Existing", "22528 FAT32 Deleted\\Lost", "94208 FAT16 Deleted\\Lost", "104448 NTFS Deleted\\Lost"},
     "The extended partition at sectors 20480-120831, whose first sector holds no EBR the system reads, is replaced by "
     "one that holds the ticked logical drives.",
     "partition-recovery-review-first-ebr-zeroed",
     0,
     {-1, ""},
     {},
     true},
    {"ebr-third-zero.img",
     {"2048 NTFS Existing", "22528 FAT16 Existing", "32768 FAT16 Existing", "43008 FAT16 Deleted\\Lost",
      "53248 FAT16 Deleted\\Lost", "63488 FAT16 Deleted\\Lost", "73728 FAT16 Deleted\\Lost"},
     "The link of the EBR at sector 30720 to sector 40960, which holds no EBR the system reads, is replaced",
     "",
     0,
     {-1, ""},
     {},
     true},
    {"ext-85.img",
     {"2048 NTFS Existing", "22528 FAT16 Existing", "32768 NTFS Existing", "63488 FAT16 Deleted\\Lost"},
     "New layout review :",
     ""},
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
    RecoverEachDisk(kDamagedDisks, "partrec-damaged");
}

// A primary entry of type 0, GPT copies damaged one part at a time or both
// gone on a disk of five partitions (all five ticked, and four), EBR chains
// that loop, one whose first logical drive was deleted, a GPT with a gap in
// its slots: run by a test of its own (partition_recovery_more_ui_tests).
TEST_F(PartitionRecoveryTest, MoreDamagedDisksAreWrittenBackWhole) {
    RecoverEachDisk(kMoreDamagedDisks, "partrec-more-damaged");
}

// Run by a test of its own (partition_recovery_chain_ui_tests).
TEST_F(PartitionRecoveryTest, BrokenChainsAreWrittenBackWithoutAQuestion) {
    RecoverEachDisk(kBrokenChainDisks, "partrec-broken-chains");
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
