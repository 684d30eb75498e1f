// The partition explorer driven through the real windows under Wine: a
// double click on a found partition in the Partition Recovery wizard opens
// it, a click on a folder lists that folder's files as fls lists them, and
// closing it leaves the wizard, the main window's scan results and the disk
// as they were. Rows of other file systems open nothing.
#include <windows.h>

#include <algorithm>
#include <sstream>

#include "ScanRoad.h"

namespace {

namespace fs = std::filesystem;
using ui::kDialogMs;

constexpr int kFastScanButton = 1000;
constexpr int kPartitionRecoveryButton = 1068;
constexpr int kResultList = 1087;
constexpr int kNextButton = 32793;
constexpr int kBackButton = 32794;
constexpr int kCancelButton = 32792;
constexpr int kFileSystemColumn = 2;
constexpr int kFolderTree = 1090;
constexpr int kFileList = 1091;
constexpr const char* kWizard = "Partition Recovery";
constexpr const char* kExplorer = "View The Partition";

// The disk as the program is given it, and as a Unix tool beside Wine reads it.
fs::path Disk() { return fs::path(ui::Env("VELMARIS_TEST_DATA")) / "partexp" / "explorer-lost.img"; }
std::string UnixDisk() { return ui::Env("VELMARIS_TEST_DATA") + "/partexp/explorer-lost.img"; }

// The files (not folders, not deleted, no named streams) directly in
// `folder` of the volume at sector `start`, as fls lists them.
std::vector<std::string> FlsFiles(std::uint64_t start, const std::string& folder) {
    std::string out;
    EXPECT_EQ(ui::RunUnix("fls -r -p -o " + std::to_string(start) + " '" + UnixDisk() + "'", out), 0) << out;
    std::vector<std::string> names;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos || line.rfind("r/r ", 0) != 0 || line.find(" * ") < tab) continue;
        const std::string path = line.substr(tab + 1);
        if (path.rfind(folder + "/", 0) != 0) continue;
        const std::string name = path.substr(folder.size() + 1);
        if (name.find_first_of("/:") == std::string::npos) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

class PartitionExplorerTest : public ui::ScanRoadTest {
protected:
    ui::RemoteList Found() const { return ui::RemoteList(program_->handle(), ::GetDlgItem(wizard_, kResultList)); }
    ui::RemoteTree Folders() const { return ui::RemoteTree(program_->handle(), ::GetDlgItem(explorer_, kFolderTree)); }
    ui::RemoteList Files() const { return ui::RemoteList(program_->handle(), ::GetDlgItem(explorer_, kFileList)); }

    // The wizard on disk 0, a quick search over the whole disk, and its rows.
    void SearchQuickly() {
        wizard_ = PressScan(kPartitionRecoveryButton, kWizard);
        ASSERT_NE(wizard_, nullptr) << Describe();
        ui::Press(::GetDlgItem(wizard_, kNextButton));
        ASSERT_TRUE(
            ui::WaitUntil([&] { return ::IsWindowEnabled(::GetDlgItem(wizard_, kBackButton)) != FALSE; }, kDialogMs));
        ui::Press(::GetDlgItem(wizard_, kNextButton));
        ASSERT_TRUE(ui::WaitUntil(
            [&] { return Found().Count() == 3 && ::IsWindowEnabled(::GetDlgItem(wizard_, kNextButton)) != FALSE; },
            ui::kScanMs))
            << Found().Count() << " rows; " << Describe();
        ::Sleep(300);
        std::vector<std::string> firsts;
        for (const auto& row : Found().Rows(kFileSystemColumn + 2)) firsts.push_back(row[3] + " " + row[2]);
        ASSERT_EQ(firsts, (std::vector<std::string>{"2048 NTFS", "18432 FAT32", "88064 FAT16"}));
    }

    // Double-clicks a row's file-system cell (clear of its check box); the
    // explorer it opened, or null.
    HWND DoubleClickRow(int row, DWORD milliseconds = kDialogMs) {
        EXPECT_TRUE(Found().Select(row));
        const ui::RemoteList list = Found();
        ::SendMessageA(list.window(), LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
        const RECT cell = list.CellRect(row, kFileSystemColumn);
        const LPARAM at = MAKELPARAM((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2);
        ::PostMessageA(list.window(), WM_LBUTTONDOWN, MK_LBUTTON, at);
        ::PostMessageA(list.window(), WM_LBUTTONUP, 0, at);
        ::PostMessageA(list.window(), WM_LBUTTONDBLCLK, MK_LBUTTON, at);
        ::PostMessageA(list.window(), WM_LBUTTONUP, 0, at);
        explorer_ = program_->WaitForTopWindow(kExplorer, milliseconds);
        if (explorer_) ::Sleep(300);
        return explorer_;
    }

    // Clicks a folder's label and waits for the list to hold `count` rows;
    // the listed names, sorted.
    // Clicks a folder and expects the list to show `expected` (sorted) within
    // kDialogMs. A count alone would not do: the folder read before may list
    // as many files.
    void ExpectFolderShows(HTREEITEM folder, const std::vector<std::string>& expected) {
        EXPECT_TRUE(Folders().Click(folder, TVHT_ONITEMLABEL)) << Folders().Text(folder);
        std::vector<std::string> names;
        ui::WaitUntil(
            [&] {
                names.clear();
                for (const auto& row : Files().Rows(1)) names.push_back(row[0]);
                std::sort(names.begin(), names.end());
                return names == expected;
            },
            kDialogMs);
        EXPECT_EQ(names, expected) << Folders().Text(folder);
    }

    // The root item (the label) and a folder below it, read on the way.
    HTREEITEM FolderBelowRoot(const std::string& name) {
        HTREEITEM root = nullptr;
        EXPECT_TRUE(ui::WaitUntil([&] { return (root = Folders().Root()) != nullptr; }, kDialogMs)) << Describe();
        return root ? Folders().Find(root, name) : nullptr;
    }

    void ExpectExplorerGoneWizardStays() {
        EXPECT_TRUE(ui::WaitUntil([&] { return !::IsWindow(explorer_); }, kDialogMs)) << Describe();
        EXPECT_TRUE(::IsWindow(wizard_)) << "closing the explorer closed the wizard";
    }

    void CloseWizard() {
        ui::Press(::GetDlgItem(wizard_, kCancelButton));
        EXPECT_TRUE(ui::WaitUntil([&] { return !::IsWindow(wizard_); }, kDialogMs)) << Describe();
    }

    void ExpectDiskUnchanged() {
        program_.reset();
        EXPECT_EQ(ui::Sha256Of(options_.images[0]), ui::Sha256Of(Disk())) << "the explorer changed the disk";
    }

    HWND wizard_ = nullptr;
    HWND explorer_ = nullptr;
};

// The main window's scan results: every top item and its children.
std::vector<std::string> ResultTexts(const ui::RemoteTree& tree) {
    std::vector<std::string> texts;
    for (HTREEITEM top = tree.Root(); top; top = tree.Next(top)) {
        texts.push_back(tree.Text(top));
        for (const std::string& child : tree.ChildTexts(top)) texts.push_back("  " + child);
    }
    return texts;
}

TEST_F(PartitionExplorerTest, NtfsFoldersListWhatFlsListsAndClosingKeepsTheScanResults) {
    ASSERT_TRUE(StartOn({Disk().string(), ui::DemoDisks()[0]}, "partexp-ntfs"));
    // A Fast Scan of the demo disk's NTFS volume first: its results must
    // outlive the explorer.
    HWND chooser = PressScan(kFastScanButton, "Devices");
    ASSERT_NE(chooser, nullptr) << Describe();
    ui::RemoteList volumes(program_->handle(), ::FindWindowExA(chooser, nullptr, "SysListView32", nullptr));
    int ntfs = -1;
    for (int r = 0; r < volumes.Count() && ntfs < 0; ++r)
        for (int c = 0; c < 4; ++c)
            if (volumes.Text(r, c) == "NTFS") ntfs = r;
    ASSERT_GE(ntfs, 0) << Describe();
    volumes.ClickAt(ntfs, 0, 10, 5);
    ::Sleep(300);
    ui::Press(::GetDlgItem(chooser, IDOK));
    ASSERT_NE(WaitForResults("Documents"), nullptr) << Describe();
    const std::vector<std::string> results = ResultTexts(Tree());

    ASSERT_NO_FATAL_FAILURE(SearchQuickly());
    ASSERT_NE(DoubleClickRow(0), nullptr) << Describe();
    const HTREEITEM docs = FolderBelowRoot("Docs");
    ASSERT_NE(docs, nullptr) << Describe();
    // A click on a folder's icon reads nothing; one on its button reads it
    // and lists its files.
    const HTREEITEM photos = Folders().Find(Folders().Root(), "Photos");
    ASSERT_NE(photos, nullptr);
    EXPECT_TRUE(Folders().Click(photos, TVHT_ONITEMICON));
    ::Sleep(500);
    EXPECT_EQ(Folders().Text(Folders().Child(photos)), ui::kPlaceholder) << "a click on the icon read the folder";
    EXPECT_EQ(Files().Count(), 0);
    EXPECT_TRUE(Folders().Click(photos, TVHT_ONITEMBUTTON));
    // The click fills the list and drops the placeholder in one go, which
    // this process may read half done: both are awaited.
    EXPECT_TRUE(ui::WaitUntil([&] { return Files().Count() == 1 && Folders().Child(photos) == nullptr; }, kDialogMs))
        << "Photos holds no folder: its placeholder goes";
    EXPECT_EQ(Files().Text(0, 0), FlsFiles(2048, "Photos").at(0));
    EXPECT_EQ(Folders().Text(Folders().Root()), Found().Text(0, 0)) << "the root item is named by the label";
    ExpectFolderShows(docs, FlsFiles(2048, "Docs"));
    Screenshot("partition-explorer-ntfs");

    // Two sub-folders whose names differ only in case: each click finds its own.
    const HTREEITEM lower = Folders().Find(docs, "sub");
    const HTREEITEM upper = Folders().Find(docs, "Sub");
    ASSERT_TRUE(lower && upper) << "Docs holds " << ::testing::PrintToString(Folders().ChildTexts(docs));
    ExpectFolderShows(lower, FlsFiles(2048, "Docs/sub"));
    ExpectFolderShows(upper, FlsFiles(2048, "Docs/Sub"));
    // A folder already read is not read again: its children stay as they are.
    const std::vector<std::string> docsChildren = Folders().ChildTexts(docs);
    ExpectFolderShows(docs, FlsFiles(2048, "Docs"));
    EXPECT_EQ(Folders().ChildTexts(docs), docsChildren);

    // Enter and the arrows are swallowed: the window stays. Esc is "Close".
    for (UINT key : {VK_RETURN, VK_UP, VK_DOWN, VK_PRIOR, VK_NEXT}) ui::PostKey(Folders().window(), key);
    ::Sleep(500);
    EXPECT_TRUE(::IsWindow(explorer_)) << "a key closed the explorer";
    EXPECT_TRUE(ui::TypeKey(explorer_, VK_ESCAPE));
    ExpectExplorerGoneWizardStays();
    CloseWizard();
    EXPECT_EQ(ResultTexts(Tree()), results) << "the explorer changed the main window's results";
    ExpectDiskUnchanged();
}

TEST_F(PartitionExplorerTest, FatFoldersListWhatFlsListsAndOtherRowsOpenNothing) {
    ASSERT_TRUE(StartOn({Disk().string()}, "partexp-fat"));
    ASSERT_NO_FATAL_FAILURE(SearchQuickly());

    // Only the four names open the explorer, written exactly so.
    ASSERT_TRUE(Found().SetText(1, kFileSystemColumn, "fat32"));
    EXPECT_EQ(DoubleClickRow(1, 3000), nullptr) << "a row of another file system opened the explorer";
    ASSERT_TRUE(Found().SetText(1, kFileSystemColumn, "FAT32"));

    ASSERT_NE(DoubleClickRow(1), nullptr) << Describe();
    const HTREEITEM music = FolderBelowRoot("MUSIC");
    ASSERT_NE(music, nullptr) << Describe();
    ExpectFolderShows(music, FlsFiles(18432, "MUSIC"));
    Screenshot("partition-explorer-fat32");
    // The close box.
    ::PostMessageA(explorer_, WM_CLOSE, 0, 0);
    ExpectExplorerGoneWizardStays();

    // The FAT16 partition, opened afresh, closed as Alt+F4 does.
    ASSERT_NE(DoubleClickRow(2), nullptr) << Describe();
    const HTREEITEM old = FolderBelowRoot("OLD");
    ASSERT_NE(old, nullptr) << Describe();
    EXPECT_EQ(Folders().Find(Folders().Root(), "MUSIC"), nullptr) << "the FAT32 partition's tree was kept";
    ExpectFolderShows(old, FlsFiles(88064, "OLD"));
    ::PostMessageA(explorer_, WM_SYSCOMMAND, SC_CLOSE, 0);
    ExpectExplorerGoneWizardStays();
    CloseWizard();
    ExpectDiskUnchanged();
}

}  // namespace
