// Full Scan and Disk Deep Scan of a disk whose NTFS and FAT32 partitions were
// deleted from its table, driven through the real windows under Wine: the
// stretch is picked on the Disk Range dialog's disk map, the listing is
// checked against fls of the disk as it was, the saved files against icat,
// and the image is left exactly as it was.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "ScanRoad.h"

namespace {

namespace fs = std::filesystem;
using ui::kDialogMs;

constexpr int kFullScan = 1067;
constexpr int kDiskDeepScan = 1003;
constexpr int kRangeCombo = 1021;
constexpr int kRangeFirstLba = 1024;
constexpr int kRangeLastLba = 1025;
constexpr int kRangeMap = 1032;
constexpr int kRangeSearchFilter = 1134;
constexpr int kFilterAllFiles = 1137;
constexpr int kFilterExtensions = 1139;
constexpr const char* kEmptyFolder = "No deleted file found in this folder";
constexpr const char* kHiddenSuffix = " hidden by the Search Filter";

// The grey rows that stand for no file: an empty listing, files the filter hides.
bool IsGreyRow(const std::string& text) {
    return text == kEmptyFolder ||
           (text.size() > std::strlen(kHiddenSuffix) &&
            text.compare(text.size() - std::strlen(kHiddenSuffix), std::string::npos, kHiddenSuffix) == 0);
}

// The stretches of the lost disk: the blocks of its map in disk order are the
// free stretch holding NTFS, a kept partition, the free stretch holding FAT32.
constexpr int kNtfsBlock = 0;
constexpr int kFat32Block = 2;
constexpr const char* kNtfsRange[] = {"2048", "67583"};
constexpr const char* kFat32Range[] = {"69632", "139263"};

fs::path Lost() { return fs::path(ui::Env("VELMARIS_TEST_DATA")) / "lost"; }

// What icat gave of one file system: path -> bytes.
std::map<std::string, std::string> IcatFiles(const std::string& fileSystem) {
    return ui::FilesBelow(Lost() / "icat" / fileSystem);
}

// The partition blocks of a disk map, left to right.
std::vector<HWND> MapBlocks(HWND dialog) {
    std::vector<HWND> blocks;
    const HWND map = ::GetDlgItem(dialog, kRangeMap);
    for (HWND w = ::FindWindowExA(map, nullptr, "Static", nullptr); w; w = ::FindWindowExA(map, w, "Static", nullptr))
        blocks.push_back(w);
    std::sort(blocks.begin(), blocks.end(), [](HWND a, HWND b) {
        RECT ra{}, rb{};
        ::GetWindowRect(a, &ra);
        ::GetWindowRect(b, &rb);
        return ra.left < rb.left;
    });
    return blocks;
}

// The steps through the Disk Range dialog and the result views.
class RangeRoadTest : public ui::ScanRoadTest {
protected:
    // Picks block `block` on the Disk Range dialog's map and waits for the
    // LBA texts to show its stretch.
    void PickBlock(HWND range, int block, const char* const (&lba)[2]) {
        const std::vector<HWND> blocks = MapBlocks(range);
        ASSERT_GT(blocks.size(), static_cast<std::size_t>(block)) << "the map shows " << blocks.size() << " blocks";
        ui::Click(blocks[static_cast<std::size_t>(block)], POINT{20, 40});
        EXPECT_TRUE(ui::WaitUntil(
            [&] {
                return ui::ControlText(::GetDlgItem(range, kRangeFirstLba)) == lba[0] &&
                       ui::ControlText(::GetDlgItem(range, kRangeLastLba)) == lba[1];
            },
            kDialogMs))
            << ui::ControlText(::GetDlgItem(range, kRangeFirstLba)) << " to "
            << ui::ControlText(::GetDlgItem(range, kRangeLastLba));
    }

    // Sets the search filter through the Disk Range dialog's button: every
    // file, or the types of `list` (one a line).
    void SetSearchFilter(HWND range, const char* list) {
        ui::Press(::GetDlgItem(range, kRangeSearchFilter));
        HWND filter = program_->WaitForTopWindow("Set search filter", kDialogMs);
        ASSERT_NE(filter, nullptr) << Describe();
        if (list) {
            ::SendMessageA(::GetDlgItem(filter, kFilterExtensions), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(list));
        } else {
            ui::Press(::GetDlgItem(filter, kFilterAllFiles));
        }
        ::Sleep(200);
        ui::Press(::GetDlgItem(filter, IDOK));
        ASSERT_TRUE(ui::WaitUntil([&] { return !::IsWindow(filter); }, kDialogMs)) << Describe();
    }

    // The folder item at `path` ("" the top), opening the folders on the way.
    HTREEITEM Folder(HTREEITEM top, const std::string& path) {
        HTREEITEM item = top;
        std::size_t from = 0;
        while (item && from < path.size()) {
            const std::size_t slash = path.find('/', from);
            const std::string name = path.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
            Open(item);
            item = Tree().Find(item, name);
            from = slash == std::string::npos ? path.size() : slash + 1;
        }
        return item;
    }

    // The file names the list shows for the folder at `path`, once it shows
    // `waitFor` (or the empty row).
    std::set<std::string> ListedFiles(HTREEITEM top, const std::string& path, const std::string& waitFor) {
        const HTREEITEM folder = Folder(top, path);
        EXPECT_NE(folder, nullptr) << path;
        if (!folder) return {};
        ShowFolder(folder, waitFor);
        std::set<std::string> names;
        for (int row = 0; row < List().Count(); ++row)
            if (!IsGreyRow(List().Text(row, 0))) names.insert(List().Text(row, 0));
        return names;
    }

    // Every file of `expected` (path -> bytes) listed in its folder.
    void ExpectEveryFileListed(HTREEITEM top, const std::map<std::string, std::string>& expected) {
        std::map<std::string, std::set<std::string>> byFolder;
        for (const auto& [path, bytes] : expected) {
            const fs::path p(path);
            byFolder[p.parent_path().generic_string()].insert(p.filename().string());
        }
        for (const auto& [folder, names] : byFolder)
            EXPECT_EQ(ListedFiles(top, folder, *names.begin()), names) << "folder \"" << folder << "\"";
    }

    void ExpectImageUnchanged() {
        program_.reset();
        EXPECT_EQ(ui::Sha256Of(options_.images[0]), ui::Sha256Of(image_)) << "a scan changed the disk";
    }

    std::string image_;
};

class FullScanTest : public RangeRoadTest {
protected:
    void SetUp() override {
        image_ = (Lost() / "lost.img").string();
        ASSERT_TRUE(StartOn({image_}, "fullscan"));
    }
};

// NTFS and FAT32 one after the other: each lists every file fls lists on the
// disk as it was, deleted or not, and saves them as icat reads them.
TEST_F(FullScanTest, FullScanOfEachLostPartitionListsAndSavesWhatFlsSees) {
    for (const char* fileSystem : {"ntfs", "fat32"}) {
        SCOPED_TRACE(fileSystem);
        const bool ntfs = std::string(fileSystem) == "ntfs";
        HWND range = PressScan(kFullScan, "Disk Range");
        ASSERT_NE(range, nullptr) << Describe();
        EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(range, 1022))) << "Full Scan cannot read a whole disk";
        EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(range, kRangeSearchFilter)));
        // The defaults leave out files without an extension: fls lists them all.
        SetSearchFilter(range, nullptr);
        if (ntfs) PickBlock(range, kNtfsBlock, kNtfsRange);
        else PickBlock(range, kFat32Block, kFat32Range);
        PressOkStartingScan(range);

        const HTREEITEM top = WaitForResults(ntfs ? "Documents" : "NOTES");
        ASSERT_NE(top, nullptr);
        const auto icat = IcatFiles(fileSystem);
        ExpectEveryFileListed(top, icat);
        if (ntfs) Screenshot("full-scan-lost-ntfs");

        TickInTree(top, 3);
        fs::path made;
        EXPECT_EQ(Save(made), "Successful.");
        ASSERT_FALSE(made.empty());
        const auto saved = ui::FilesBelow(made);
        for (const auto& [path, bytes] : icat) {
            const std::string* ours = ui::SavedFile(saved, path);
            ASSERT_NE(ours, nullptr) << path << " not saved";
            EXPECT_TRUE(*ours == bytes) << path << " differs from icat";
        }
        EXPECT_EQ(saved.size(), icat.size());
    }
    ExpectImageUnchanged();
}

// The search filter set from the Disk Range dialog: only .txt files listed,
// and each folder says how many files the filter hides there; one whose
// files it all hides never says it holds none.
TEST_F(FullScanTest, SearchFilterKeepsOnlyTheChosenType) {
    HWND range = PressScan(kFullScan, "Disk Range");
    ASSERT_NE(range, nullptr) << Describe();
    SetSearchFilter(range, "txt");
    PickBlock(range, kNtfsBlock, kNtfsRange);
    PressOkStartingScan(range);

    const HTREEITEM top = WaitForResults("Documents");
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(ListedFiles(top, "Documents", "3 more files hidden by the Search Filter"),
              std::set<std::string>{"report.txt"});
    EXPECT_EQ(ListedFiles(top, "", "2 more files hidden by the Search Filter"), std::set<std::string>{"notes.txt"});
    EXPECT_EQ(ListedFiles(top, "Pictures", "2 files hidden by the Search Filter"), std::set<std::string>{});
    EXPECT_EQ(List().FindRow(0, kEmptyFolder), -1) << "a folder whose files the filter hides says it holds none";
    ExpectImageUnchanged();
}

// Disk Deep Scan of the FAT32 stretch for three picture types.
TEST_F(FullScanTest, DiskDeepScanOfAPickedRangeSavesThePlacedPictures) {
    HWND range = PressScan(kDiskDeepScan, "Disk Range");
    ASSERT_NE(range, nullptr) << Describe();
    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(range, 1022)));
    EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(range, kRangeSearchFilter)));
    PickBlock(range, kFat32Block, kFat32Range);
    ui::Press(::GetDlgItem(range, IDOK));

    ASSERT_NO_FATAL_FAILURE(ChooseThreePictureTypes());

    const HTREEITEM top = WaitForResults("recovered_png_files");
    ASSERT_NE(top, nullptr);
    TickInTree(top, 3);
    fs::path made;
    EXPECT_EQ(Save(made), "Successful.");
    ASSERT_FALSE(made.empty());
    ui::ExpectSavedWhole(made, Lost() / "pictures", {"sunset.png", "beach.jpg", "logo.gif"});
    ExpectImageUnchanged();
}

// Two disks: the Disk Range dialog lists both and draws the chosen one.
class TwoDiskRangeTest : public RangeRoadTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(
            StartOn({(Lost() / "lost.img").string(), ui::Env("VELMARIS_TEST_DATA") + "/ui/mbr.img"}, "tworange"));
    }
};

TEST_F(TwoDiskRangeTest, DiskRangeDialogShowsTheMapOfTheChosenDisk) {
    HWND range = PressScan(kDiskDeepScan, "Disk Range");
    ASSERT_NE(range, nullptr) << Describe();
    const HWND combo = ::GetDlgItem(range, kRangeCombo);
    EXPECT_EQ(::SendMessageA(combo, CB_GETCOUNT, 0, 0), 2);
    EXPECT_EQ(MapBlocks(range).size(), 5u) << "the lost disk: two free stretches, two kept partitions, the rest";
    PickBlock(range, kFat32Block, kFat32Range);
    ::SendMessageA(combo, CB_SHOWDROPDOWN, TRUE, 0);
    ::Sleep(500);
    Screenshot("disk-range");
    ::SendMessageA(combo, CB_SHOWDROPDOWN, FALSE, 0);

    ::SendMessageA(combo, CB_SETCURSEL, 1, 0);
    ::SendMessageA(range, WM_COMMAND, MAKEWPARAM(kRangeCombo, CBN_CLOSEUP), reinterpret_cast<LPARAM>(combo));
    // The demo disk: its NTFS and FAT32 partitions.
    EXPECT_TRUE(ui::WaitUntil([&] { return MapBlocks(range).size() == 2; }, kDialogMs)) << MapBlocks(range).size();
    EXPECT_EQ(ui::ControlText(::GetDlgItem(range, kRangeFirstLba)), "0");
    EXPECT_EQ(::SendMessageA(::GetDlgItem(range, 1022), BM_GETCHECK, 0, 0), BST_CHECKED)
        << "another disk starts as the whole disk";
    ui::Press(::GetDlgItem(range, IDCANCEL));
    EXPECT_TRUE(ui::WaitUntil([&] { return !::IsWindow(range); }, kDialogMs));
}

// Another disk picked and Scan pressed at once, before the dialog's timer
// serves the pick: the pick is taken first, so Full Scan asks for a stretch
// of the new disk instead of scanning the one picked on the disk before.
TEST_F(TwoDiskRangeTest, ScanRightAfterADiskPickTakesThePickFirst) {
    HWND range = PressScan(kFullScan, "Disk Range");
    ASSERT_NE(range, nullptr) << Describe();
    PickBlock(range, kFat32Block, kFat32Range);
    const HWND combo = ::GetDlgItem(range, kRangeCombo);
    ::SendMessageA(combo, CB_SETCURSEL, 1, 0);
    ::SendMessageA(range, WM_COMMAND, MAKEWPARAM(kRangeCombo, CBN_CLOSEUP), reinterpret_cast<LPARAM>(combo));
    ui::Press(::GetDlgItem(range, IDOK));
    EXPECT_EQ(AnswerBox("Info"), "Please select the range you want to search.") << Describe();
    EXPECT_TRUE(::IsWindow(range)) << "a scan started on the disk shown before the pick";
    EXPECT_EQ(MapBlocks(range).size(), 2u) << "the map is not the picked disk's";
    ui::Press(::GetDlgItem(range, IDCANCEL));
    EXPECT_TRUE(ui::WaitUntil([&] { return !::IsWindow(range); }, kDialogMs));
}

}  // namespace
