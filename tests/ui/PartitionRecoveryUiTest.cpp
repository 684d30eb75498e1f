// The Partition Recovery wizard driven through the real windows under Wine,
// on copies of disks whose tables were wiped: the quick search lists the
// lost partitions, the review map draws the ticked ones, and Finish writes
// them back. The written disks are left in the artifact folder, where the
// check that follows this suite reads them with sfdisk, sgdisk and fls.
// Closing the wizard leaves a disk as it was; a dynamic disk is refused.
#include <windows.h>

#include <algorithm>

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

    // Waits for the search to end with `rows` rows listed.
    void WaitForRows(int rows) {
        EXPECT_TRUE(ui::WaitUntil(
            [&] { return Found().Count() == rows && ::IsWindowEnabled(Button(kNextButton)) != FALSE; }, ui::kScanMs))
            << Found().Count() << " rows; " << Describe();
        ::Sleep(300);
    }

    // Clicks a row's check box (7 pixels in, as the list lays it out).
    void Tick(int row) {
        const RECT cell = Found().CellRect(row, 0);
        const int box = cell.bottom - cell.top - 4;
        Found().ClickAt(row, 0, 7 + box / 2, 2 + box / 2);
        ::Sleep(200);
    }

    // Finish, the confirmation, the operation and the outcome's text.
    std::string Finish(const std::string& shot) {
        ui::Press(Button(kNextButton));
        const std::string note = AnswerBox("NOTE!");
        EXPECT_NE(note.find("create partition(s)"), std::string::npos) << note << Describe();
        HWND info = program_->WaitForTopWindow("Info", kFinishMs);
        EXPECT_NE(info, nullptr) << Describe();
        if (!info) return "";
        ::Sleep(300);
        Screenshot(shot);
        return AnswerBox("Info");
    }

    // The written disk goes where the check after this suite reads it.
    void KeepWritten(const std::string& name) {
        program_.reset();
        const std::string artifacts = ui::Env("VELMARIS_ARTIFACTS_UNIX");
        ASSERT_FALSE(artifacts.empty());
        const fs::path folder = fs::path(artifacts) / "partition-recovery";
        fs::create_directories(ui::WindowsPath(folder.string()));
        EXPECT_TRUE(::CopyFileA(options_.images[0].c_str(), ui::WindowsPath((folder / name).string()).c_str(), FALSE));
    }

    // Searches quickly, ticks every find and writes them back; `expected`
    // holds each row's first sector and file system.
    void RecoverAll(const std::string& disk, const std::vector<std::string>& expected) {
        const int count = static_cast<int>(expected.size());
        ASSERT_NO_FATAL_FAILURE(Search(false));
        ASSERT_NO_FATAL_FAILURE(WaitForRows(count));
        const auto rows = Found().Rows(kResultColumns);
        std::vector<std::string> firsts;
        for (const auto& row : rows) firsts.push_back(row[3] + " " + row[2]);
        EXPECT_EQ(firsts, expected);
        Screenshot("partition-recovery-search-results-" + disk);

        for (int row = 0; row < count; ++row) Tick(row);
        HWND review = VisibleChild(wizard_, kMapId);
        ASSERT_NE(review, nullptr) << Describe();
        EXPECT_TRUE(ui::WaitUntil([&] { return BlockCount(review) >= count; }, kDialogMs)) << BlockCount(review);
        Screenshot("partition-recovery-review-map-" + disk);

        EXPECT_EQ(Finish("partition-recovery-finish-" + disk), kRecovered);
        EXPECT_TRUE(ui::WaitUntil([&] { return !::IsWindow(wizard_); }, kDialogMs)) << Describe();
        KeepWritten(disk + "-written.img");
    }

    HWND wizard_ = nullptr;
};

TEST_F(PartitionRecoveryTest, QuickScanFindsTheWipedMbrPartitionsAndFinishWritesThemBack) {
    ASSERT_TRUE(StartOn({(Disks() / "mbr-lost.img").string()}, "partrec-mbr"));
    RecoverAll("mbr", {"2048 NTFS", "18432 FAT32", "88064 FAT16", "98304 FAT16"});
}

TEST_F(PartitionRecoveryTest, QuickScanFindsTheWipedGptPartitionsAndFinishWritesThemBack) {
    ASSERT_TRUE(StartOn({(Disks() / "gpt-lost.img").string()}, "partrec-gpt"));
    RecoverAll("gpt", {"2048 NTFS", "18432 FAT32", "90112 FAT16"});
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
    if (::IsWindowEnabled(Button(kStopButton))) ui::Press(Button(kStopButton));
    EXPECT_TRUE(ui::WaitUntil([&] { return ::IsWindowEnabled(Button(kCancelButton)) != FALSE; }, kDialogMs));
    ui::Press(Button(kCancelButton));
    EXPECT_TRUE(ui::WaitUntil([&] { return !::IsWindow(wizard_); }, kDialogMs)) << Describe();

    program_.reset();
    EXPECT_EQ(ui::Sha256Of(options_.images[0]), ui::Sha256Of(original)) << "closing the wizard changed the disk";
}

// Opened from the side panel's link; a highlighted row that is not ticked
// is no choice: Finish refuses it rather than empty the table.
TEST_F(PartitionRecoveryTest, FinishWithNothingTickedIsRefusedAndWritesNothing) {
    const std::string original = (Disks() / "mbr-lost.img").string();
    ASSERT_TRUE(StartOn({original}, "partrec-none"));
    HWND link = nullptr;
    ASSERT_TRUE(ui::WaitUntil([&] { return (link = SidePanelLink(*program_)) != nullptr; }, kDialogMs)) << Describe();
    ui::Press(link);
    wizard_ = program_->WaitForTopWindow(kWizard, kDialogMs);
    ASSERT_NE(wizard_, nullptr) << Describe();
    ::Sleep(300);
    ui::Press(Button(kNextButton));
    ASSERT_TRUE(ui::WaitUntil([&] { return ::IsWindowEnabled(Button(kBackButton)) != FALSE; }, kDialogMs));
    ui::Press(Button(kNextButton));
    ASSERT_NO_FATAL_FAILURE(WaitForRows(4));
    ASSERT_TRUE(Found().Select(1));
    ui::Press(Button(kNextButton));
    const std::string refused = AnswerBox("Error!");
    EXPECT_NE(refused.find("No partition is ticked"), std::string::npos) << refused << Describe();
    EXPECT_TRUE(::IsWindow(wizard_)) << "the wizard stays for another choice";
    ui::Press(Button(kCancelButton));
    EXPECT_TRUE(ui::WaitUntil([&] { return !::IsWindow(wizard_); }, kDialogMs)) << Describe();
    program_.reset();
    EXPECT_EQ(ui::Sha256Of(options_.images[0]), ui::Sha256Of(original)) << "a refused Finish changed the disk";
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
