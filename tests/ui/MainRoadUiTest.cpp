// What a user comes for, driven through the real windows under Wine: pick a
// volume of the demo disks, see its deleted files in the tree and the list,
// tick some, save them through the folder browser, and compare the saved
// bytes with the files the demo disks were made from.
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ScanRoad.h"

namespace {

namespace fs = std::filesystem;
using ui::Env;
using ui::FilesBelow;
using ui::kDialogMs;
using ui::SavedFile;

constexpr int kFastScan = 1000;
constexpr int kVolumeDeepScan = 1002;

// The demo disks' volumes, as the disk images get their letters.
constexpr const char* kNtfsVolume = "D:";
constexpr const char* kFat32Volume = "E:";

std::string Bytes(const fs::path& path) { return ui::FileBytes(path); }

class MainRoadTest : public ui::ScanRoadTest {
protected:
    void SetUp() override {
        const std::string data = Env("VELMARIS_TEST_DATA");
        ASSERT_TRUE(StartOn({data + "/ui/mbr.img", data + "/ui/gpt.img"}, "road")) << data;
        // The demo keeps what it saves where it was asked to.
        const std::string keep = Env("VELMARIS_DEMO_OUTPUT_UNIX");
        if (!keep.empty()) output_ = fs::path(ui::WindowsPath(keep));
        originals_ = ui::WindowsPath(data + "/ui/originals");
    }

    // Presses a scan button, lets the earlier results go, and picks a volume
    // in the chooser.
    ::testing::AssertionResult StartScan(int button, const std::string& volume) {
        HWND chooser = PressScan(button, "Devices");
        if (!chooser) return ::testing::AssertionFailure() << "no volume chooser; windows:\n" << Describe();
        ui::RemoteList volumes(program_->handle(), ::FindWindowExA(chooser, nullptr, "SysListView32", nullptr));
        int row = -1;
        std::string offered;
        for (int r = 0; r < volumes.Count(); ++r) {
            offered += " [" + volumes.Text(r, 0) + "]";
            if (_strnicmp(volumes.Text(r, 0).c_str(), volume.c_str(), volume.size()) == 0) row = r;
        }
        if (row < 0) {
            ui::Press(::GetDlgItem(chooser, IDCANCEL));
            return ::testing::AssertionFailure() << volume << " is not offered, only" << offered;
        }
        volumes.ClickAt(row, 0, 10, 5);
        ::Sleep(300);
        ui::Press(::GetDlgItem(chooser, IDOK));
        return ::testing::AssertionSuccess();
    }

    fs::path originals_;
};

// NTFS: a folder ticked in the tree, one file ticked in the list of another
// folder; exactly those deleted files come back, in their folders.
TEST_F(MainRoadTest, FastScanOfNtfsListsTicksAndSavesTheDeletedFiles) {
    ASSERT_TRUE(StartScan(kFastScan, kNtfsVolume));
    const HTREEITEM top = WaitForResults("Documents");
    ASSERT_NE(top, nullptr);
    EXPECT_NE(Tree().Find(top, "Lost Files"), nullptr);
    const HTREEITEM documents = Tree().Find(top, "Documents");
    const HTREEITEM pictures = Tree().Find(top, "Pictures");
    ASSERT_NE(pictures, nullptr);
    Open(documents);

    const int report = ShowFolder(documents, "report2.txt");
    HWND header = reinterpret_cast<HWND>(::SendMessageA(List().window(), LVM_GETHEADER, 0, 0));
    EXPECT_EQ(::SendMessageA(header, HDM_GETITEMCOUNT, 0, 0), 7);
    EXPECT_EQ(List().Text(report, 1), "20");  // "Quarterly report 2\r\n"
    EXPECT_EQ(List().FindRow(0, "report1.txt"), -1) << "a file in use is listed";

    TickInTree(documents, 3);
    EXPECT_EQ(Tree().CheckState(top), 2);
    EXPECT_TRUE(ui::WaitUntil([&] { return SizeText() == "Total recovered files size: 20 bite"; }, kDialogMs))
        << SizeText();

    const int photo = ShowFolder(pictures, "photo1.jpg");
    ASSERT_GE(List().FindRow(0, "photo3.jpg"), 0);
    const RECT cell = List().CellRect(photo, 0);
    const int side = cell.bottom - cell.top;
    List().ClickAt(photo, 0, 7 + side / 2, side / 2);
    EXPECT_TRUE(ui::WaitUntil([&] { return SizeText() == "Total recovered files size : 19 KB"; }, kDialogMs))
        << SizeText();
    EXPECT_TRUE(ui::WaitUntil([&] { return Tree().CheckState(pictures) == 2; }, kDialogMs));
    Screenshot("fast-scan-ntfs");

    fs::path made;
    EXPECT_EQ(Save(made), "Successful.");
    ASSERT_FALSE(made.empty()) << "no folder made in " << output_;
    EXPECT_EQ(made.filename().string().rfind("RecoveredFiles(", 0), 0u) << made;
    const auto saved = FilesBelow(made);
    for (const char* file : {"Documents/report2.txt", "Pictures/photo1.jpg"}) {
        const std::string* bytes = SavedFile(saved, file);
        ASSERT_NE(bytes, nullptr) << file << " not saved";
        EXPECT_TRUE(*bytes == Bytes(originals_ / "ntfs" / file)) << file << " differs";
    }
    EXPECT_EQ(SavedFile(saved, "Pictures/photo3.jpg"), nullptr) << "an unticked file was saved";
    EXPECT_EQ(saved.size(), 2u);
}

// FAT32: the whole volume ticked from its top item; a second save of the same
// selection goes into a folder of its own.
TEST_F(MainRoadTest, FastScanOfFat32SavesTheWholeSelectionTwiceApart) {
    ASSERT_TRUE(StartScan(kFastScan, kFat32Volume));
    const HTREEITEM top = WaitForResults("Notes");
    ASSERT_NE(top, nullptr);
    const HTREEITEM notes = Tree().Find(top, "Notes");
    // Folders of a FAT volume are read when first opened: what is not read
    // cannot be ticked.
    Open(notes);
    Open(Tree().Find(top, "Music"));
    // A deleted entry has lost the first letter of its short name.
    ShowFolder(notes, "_ote1.txt");
    Screenshot("fast-scan-fat32");
    TickInTree(top, 3);
    EXPECT_EQ(Tree().CheckState(notes), 3);
    EXPECT_TRUE(ui::WaitUntil(
        [&] {
            return SizeText().rfind("Total recovered files size: ", 0) == 0 &&
                   SizeText() != "Total recovered files size: 0 MB";
        },
        kDialogMs))
        << SizeText();

    fs::path first;
    fs::path second;
    EXPECT_EQ(Save(first), "Successful.");
    EXPECT_EQ(Save(second), "Successful.");
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_NE(first, second);
    for (const fs::path& made : {first, second}) {
        const auto saved = FilesBelow(made);
        const std::map<std::string, std::string> expected = {{"Notes/_ote1.txt", "fat32/Notes/note1.txt"},
                                                             {"Music/_ong2.mp3", "fat32/Music/song2.mp3"},
                                                             {"_unset.png", "pictures/sunset.png"},
                                                             {"_ogo.gif", "pictures/logo.gif"}};
        for (const auto& [tail, original] : expected) {
            const std::string* bytes = SavedFile(saved, tail);
            ASSERT_NE(bytes, nullptr) << tail << " not saved in " << made << "\n"
                                      << [&] {
                                             std::string all;
                                             for (const auto& [path, b] : saved) all += path + "\n";
                                             return all;
                                         }();
            EXPECT_TRUE(*bytes == Bytes(originals_ / original)) << tail << " differs";
        }
        EXPECT_EQ(saved.size(), expected.size());
    }
}

// A deep scan of the FAT32 volume for three picture types finds the pictures
// by their contents, deleted or not, and saves them byte for byte.
TEST_F(MainRoadTest, VolumeDeepScanFindsThreeChosenTypesAndSavesThem) {
    ASSERT_TRUE(StartScan(kVolumeDeepScan, kFat32Volume));
    ASSERT_NO_FATAL_FAILURE(ChooseThreePictureTypes());

    const HTREEITEM top = WaitForResults("recovered_png_files");
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(Tree().Text(top), "Recovered Files");
    // Each type's folder carries the numbers of its first and last file.
    std::set<std::string> found;
    for (const std::string& text : Tree().ChildTexts(top)) found.insert(text.substr(0, text.find('(')));
    EXPECT_EQ(found, (std::set<std::string>{"recovered_jpg_files", "recovered_gif_files", "recovered_png_files"}));
    const HTREEITEM png = Tree().FindPrefix(top, "recovered_png_files");
    EXPECT_TRUE(Tree().Click(png, TVHT_ONITEMLABEL));
    EXPECT_TRUE(ui::WaitUntil([&] { return List().Count() == 1; }, kDialogMs));
    Screenshot("volume-deep-scan");
    TickInTree(top, 3);

    fs::path made;
    EXPECT_EQ(Save(made), "Successful.");
    ASSERT_FALSE(made.empty());
    std::multiset<std::string> saved;
    for (const auto& [path, bytes] : FilesBelow(made)) saved.insert(bytes);
    for (const char* picture : {"sunset.png", "beach.jpg", "logo.gif"})
        EXPECT_EQ(saved.count(Bytes(originals_ / "pictures" / picture)), 1u) << picture << " not saved whole";
}

}  // namespace
