// What a user comes for, driven through the real windows under Wine: pick a
// volume of the demo disks, see its deleted files in the tree and the list,
// tick some, save them through the folder browser, and compare the saved
// bytes with the files the demo disks were made from.
#include <windows.h>
#include <shlobj.h>

#include <memory>
#include <optional>
#include <set>

#include "ProgressReading.h"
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

// The scans of a volume picked in the "Devices" chooser; the chooser, the
// Deep Scan Setting dialog and the progress dialog stand centred on the
// window and are pictured for the documentation.
class MainRoadTest : public ui::ScanRoadTest {
protected:
    void SetUp() override {
        options_.environment = ExtraEnvironment();
        ASSERT_TRUE(StartOn(ui::DemoDisks(ExtraDisks()), "road"));
        // The demo keeps what it saves where it was asked to; the tests save
        // into their own temporary folder.
        const std::string keep = Env("VELMARIS_DEMO_OUTPUT_UNIX");
        if (!keep.empty()) {
            output_ = fs::path(ui::WindowsPath(keep));
            fs::create_directories(output_);
        }
        originals_ = ui::WindowsPath(Env("VELMARIS_TEST_DATA") + "/ui/originals");
    }

    // Demo disks the test needs besides the two every test has.
    virtual std::vector<std::string> ExtraDisks() const { return {}; }
    virtual std::vector<std::pair<std::string, std::string>> ExtraEnvironment() const { return {}; }

    void DialogShown(HWND dialog, const std::string& name) override {
        // Read while the dialog stands: Cancel is usable until the worker ends.
        const bool cancelEnabled = ::IsWindowEnabled(::GetDlgItem(dialog, IDCANCEL)) != FALSE;
        if (name == "operation-progress" && ::IsWindow(dialog)) {
            EXPECT_TRUE(cancelEnabled);
        }
        ExpectCentred(dialog);
        Screenshot("dialog-" + name);
    }

    // Presses a scan button, lets the earlier results go, and picks a volume
    // in the chooser.
    ::testing::AssertionResult StartScan(int button, const std::string& volume) {
        return StartScanOf(button, [&](const ui::RemoteList& volumes, int r) {
            return _strnicmp(volumes.Text(r, 0).c_str(), volume.c_str(), volume.size()) == 0;
        });
    }

    // The same, picking the row that `pick` accepts; with `keyboard`, the
    // row is reached with the arrow keys and OK pressed with Tab and Space.
    template <typename Pick>
    ::testing::AssertionResult StartScanOf(int button, Pick pick, bool keyboard = false) {
        HWND chooser = PressScan(button, "Devices");
        if (!chooser) return ::testing::AssertionFailure() << "no volume chooser; windows:\n" << Describe();
        DialogShown(chooser, "devices");
        ui::RemoteList volumes(program_->handle(), ::FindWindowExA(chooser, nullptr, "SysListView32", nullptr));
        int row = -1;
        std::string offered;
        // The chooser fills its list as it opens: on busy processors the row
        // may come later than the window.
        ui::WaitUntil(
            [&] {
                offered.clear();
                for (int r = 0; r < volumes.Count(); ++r) {
                    offered += " [" + volumes.Text(r, 0) + " " + volumes.Text(r, 1) + " " + volumes.Text(r, 2) + "]";
                    if (row < 0 && pick(volumes, r)) row = r;
                }
                return row >= 0;
            },
            kDialogMs);
        if (row < 0) {
            ui::Press(::GetDlgItem(chooser, IDCANCEL));
            return ::testing::AssertionFailure() << "the volume is not offered, only" << offered;
        }
        if (keyboard) return PickByKeyboard(chooser, volumes, row);
        volumes.ClickAt(row, 0, 10, 5);
        // OK takes the selected row: press it once the click has selected it.
        if (!ui::WaitUntil([&] { return volumes.Selected() == row; }, kDialogMs))
            return ::testing::AssertionFailure() << "the click selected row " << volumes.Selected() << ", not " << row;
        // A Fast Scan starts at OK; a deep scan asks for its types first.
        if (button == kFastScan) PressOkStartingScan(chooser);
        else ui::Press(::GetDlgItem(chooser, IDOK));
        return ::testing::AssertionSuccess();
    }

    // The chooser's keys: the arrows move the selection, Space presses OK.
    // (Where the focus goes is seen from inside by the dialog's own test:
    // another process cannot ask for it under Wine.)
    ::testing::AssertionResult PickByKeyboard(HWND chooser, const ui::RemoteList& volumes, int row) {
        for (int r = 0; r <= row; ++r) ui::PostKey(volumes.window(), VK_DOWN);
        if (!ui::WaitUntil([&] { return volumes.Selected() == row; }, kDialogMs))
            return ::testing::AssertionFailure() << "the arrows selected row " << volumes.Selected();
        ui::PostKey(::GetDlgItem(chooser, IDOK), VK_SPACE);
        return ::testing::AssertionSuccess();
    }

    // A Fast Scan of the NTFS volume, with its Documents folder ticked.
    ::testing::AssertionResult ScanAndTickDocuments() {
        if (const auto started = StartScan(kFastScan, kNtfsVolume); !started) return started;
        const HTREEITEM top = WaitForResults("Documents");
        if (!top) return ::testing::AssertionFailure() << "no results";
        const HTREEITEM documents = Tree().Find(top, "Documents");
        Open(documents);
        ShowFolder(documents, "report2.txt");
        TickInTree(documents, 3);
        return ::testing::AssertionSuccess();
    }

    // The folder a save made holds Documents/report2.txt as the disk was made with it.
    void ExpectReportSaved(const fs::path& made) {
        const auto saved = FilesBelow(made);
        const std::string* bytes = SavedFile(saved, "Documents/report2.txt");
        ASSERT_NE(bytes, nullptr);
        EXPECT_TRUE(*bytes == ui::FileBytes(originals_ / "ntfs" / "Documents/report2.txt"));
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
    ASSERT_EQ(Tree().Text(Tree().Child(documents)), ui::kPlaceholder) << "a folder opened before it was asked";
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

    // The arrow keys move the tree's selection, and the list follows.
    ::SendMessageA(Tree().window(), TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(documents));
    std::string walked = Tree().Text(Tree().Selected());
    const UINT toward = Tree().ItemRect(pictures, false).top < Tree().ItemRect(documents, false).top ? VK_UP : VK_DOWN;
    for (int step = 0; step < 8 && Tree().Selected() != pictures; ++step) {
        const HTREEITEM from = Tree().Selected();
        ui::PostKey(Tree().window(), toward);
        ui::WaitUntil([&] { return Tree().Selected() != from; }, 5000);
        walked += " > " + Tree().Text(Tree().Selected());
    }
    ASSERT_EQ(Tree().Selected(), pictures) << walked;
    int photo = -1;
    EXPECT_TRUE(ui::WaitUntil([&] { return (photo = List().FindRow(0, "photo1.jpg")) >= 0; }, kDialogMs))
        << "the list does not follow the keys";
    ASSERT_GE(List().FindRow(0, "photo3.jpg"), 0);

    // Space ticks the selected file; the box takes a click anywhere on it.
    const RECT cell = List().CellRect(photo, 0);
    const int side = cell.bottom - cell.top;
    ASSERT_TRUE(List().Select(photo));
    // The list was read during the work that showed it: Wine answers sent
    // messages inside the peeks with which that work drops the presses made
    // meanwhile. Space waits until the list has painted, which its thread
    // does only back in its message loop, as a user's press waits for it.
    ASSERT_TRUE(ui::AwaitRepainted(List().window(), kDialogMs));
    ui::PostKey(List().window(), VK_SPACE);
    const auto sizeBecomes = [&](const std::string& text) {
        return ui::WaitUntil([&] { return SizeText() == text; }, kDialogMs);
    };
    EXPECT_TRUE(sizeBecomes("Total recovered files size : 19 KB"))
        << SizeText() << "; the list's selected row " << List().Selected() << ", photo1.jpg's " << photo;
    const int box = side - 4;  // the drawn box: 7 in, 2 from the top and bottom
    List().ClickAt(photo, 0, 7 + 1, 2 + box / 2);
    EXPECT_TRUE(sizeBecomes("Total recovered files size : 20 bite")) << "the box's left edge: " << SizeText();
    List().ClickAt(photo, 0, 7 + box / 2, 2 + box / 2);
    EXPECT_TRUE(sizeBecomes("Total recovered files size : 19 KB")) << "the box's centre: " << SizeText();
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
        EXPECT_TRUE(*bytes == ui::FileBytes(originals_ / "ntfs" / file)) << file << " differs";
    }
    EXPECT_EQ(SavedFile(saved, "Pictures/photo3.jpg"), nullptr) << "an unticked file was saved";
    EXPECT_EQ(saved.size(), 2u);
}

// FAT32, the volume picked with the keyboard: the whole volume ticked from
// its top item while Music and Notes/2019 were never opened; every deleted
// file below it is counted and saved. A second save of the same selection
// goes into a folder of its own.
TEST_F(MainRoadTest, FastScanOfFat32SavesTheWholeSelectionTwiceApart) {
    const std::string volume = kFat32Volume;
    ASSERT_TRUE(StartScanOf(
        kFastScan,
        [&](const ui::RemoteList& volumes, int r) {
            return _strnicmp(volumes.Text(r, 0).c_str(), volume.c_str(), volume.size()) == 0;
        },
        true));
    const HTREEITEM top = WaitForResults("Notes");
    ASSERT_NE(top, nullptr);
    const HTREEITEM notes = Tree().Find(top, "Notes");
    // A deleted entry has lost the first letter of its short name.
    ShowFolder(notes, "_ote1.txt");
    Screenshot("fast-scan-fat32");
    EXPECT_EQ(Tree().Text(Tree().Child(Tree().Find(top, "Music"))), ui::kPlaceholder);
    TickInTree(top, 3);
    EXPECT_EQ(Tree().CheckState(notes), 3);
    const std::map<std::string, std::string> expected = {{"Notes/_ote1.txt", "fat32/Notes/note1.txt"},
                                                         {"Notes/2019/_ote4.txt", "fat32/Notes/2019/note4.txt"},
                                                         {"Music/_ong2.mp3", "fat32/Music/song2.mp3"},
                                                         {"_unset.png", "pictures/sunset.png"},
                                                         {"_ogo.gif", "pictures/logo.gif"}};
    std::int64_t bytes = 0;
    for (const auto& [tail, original] : expected)
        bytes += static_cast<std::int64_t>(ui::FileBytes(originals_ / original).size());
    const std::string line = "Total recovered files size: " + std::to_string(bytes / 1024) + " KB";
    EXPECT_TRUE(ui::WaitUntil([&] { return SizeText() == line; }, kDialogMs)) << SizeText() << " for " << line;

    fs::path first;
    fs::path second;
    EXPECT_EQ(Save(first), "Successful.");
    EXPECT_EQ(Save(second), "Successful.");
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_NE(first, second);
    for (const fs::path& made : {first, second}) {
        const auto saved = FilesBelow(made);
        for (const auto& [tail, original] : expected) {
            const std::string* bytes = SavedFile(saved, tail);
            ASSERT_NE(bytes, nullptr) << tail << " not saved in " << made << "\n"
                                      << [&] {
                                             std::string all;
                                             for (const auto& [path, b] : saved) all += path + "\n";
                                             return all;
                                         }();
            EXPECT_TRUE(*bytes == ui::FileBytes(originals_ / original)) << tail << " differs";
        }
        EXPECT_EQ(saved.size(), expected.size());
    }
}

// A deep scan of the FAT32 volume for three picture types finds the pictures
// by their contents, deleted or not, and saves them byte for byte.
TEST_F(MainRoadTest, VolumeDeepScanFindsThreeChosenTypesAndSavesThem) {
    ASSERT_TRUE(StartScan(kVolumeDeepScan, kFat32Volume));
    ChooseThreePictureTypes();
    if (HasFatalFailure()) return;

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
    ui::ExpectSavedWhole(made, originals_ / "pictures", {"sunset.png", "beach.jpg", "logo.gif"});
}

// The scanned NTFS volume's letter is also a drive of Wine's here, an empty
// folder (VELMARIS_WINE_DRIVE_D): a folder chosen there lies, for the
// program, on the volume being recovered. Run by mainroad_ui_same_volume.
class SameVolumeTest : public MainRoadTest {
protected:
    void SetUp() override {
        if (Env("VELMARIS_WINE_DRIVE_D").empty()) GTEST_SKIP() << "Wine has no drive D: here";
        MainRoadTest::SetUp();
    }
};

// The entries of a folder, by name.
std::set<std::wstring> EntriesOf(const fs::path& folder) {
    std::set<std::wstring> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) names.insert(entry.path().filename().wstring());
    return names;
}

fs::path DocumentsFolder() {
    wchar_t path[MAX_PATH] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, 0, path))) return {};
    return path;
}

// A save into a folder of the scanned volume asks first, No its default:
// Enter goes back to the folder browser, opened on the folder just chosen
// (not on one of the system's choosing, such as Documents), and nothing is
// written, neither there nor on the disk; OK there asks again, and Yes saves
// into that folder and nowhere else. (Every other save of these tests, into
// a folder of another volume, is asked nothing.)
TEST_F(SameVolumeTest, ASaveOntoTheScannedVolumeAsksFirstAndNoWritesNothing) {
    output_ = fs::path(std::string(kNtfsVolume) + "\\saved");
    fs::remove_all(output_);  // a run before this one left its save there
    ASSERT_TRUE(fs::create_directories(output_)) << output_;
    const std::string disk = ui::Sha256Of(options_.images[0]);
    ASSERT_TRUE(ScanAndTickDocuments());

    constexpr int kSaveButton = 1;
    constexpr const char* kBrowser = "Please select a folder to store the selected files.";
    ui::Press(::GetDlgItem(window_, kSaveButton));
    HWND browser = nullptr;
    ASSERT_TRUE(ui::WaitUntil([&] { return (browser = program_->FindTopWindowShowing(kBrowser)); }, kDialogMs));
    ui::RemoteTree folders(program_->handle(), ::FindWindowExA(browser, nullptr, "SysTreeView32", nullptr));
    ASSERT_TRUE(ui::WaitUntil(
        [&] {
            ui::SetBrowserSelection(program_->handle(), browser, output_.wstring());
            ::Sleep(200);
            return _stricmp(folders.Text(folders.Selected()).c_str(), "saved") == 0;
        },
        kDialogMs))
        << folders.Text(folders.Selected());
    ui::Press(::GetDlgItem(browser, IDOK));
    const HWND question = program_->WaitForTopWindow("Warning", kDialogMs);
    ASSERT_NE(question, nullptr) << Describe();
    std::string text;
    for (const std::string& line : ui::ChildTexts(question, "Static")) text += line;
    EXPECT_NE(text.find("The folder D:\\saved is on the drive being recovered: saving there can overwrite deleted "
                        "files not yet saved. Save there anyway?"),
              std::string::npos)
        << text;
    const HWND no = ::GetDlgItem(question, IDNO);
    ASSERT_NE(no, nullptr);
    EXPECT_NE(::GetDlgItem(question, IDYES), nullptr);
    EXPECT_EQ(::GetWindowLongA(no, GWL_STYLE) & BS_TYPEMASK, BS_DEFPUSHBUTTON) << "No is not the default";
    EXPECT_TRUE(ui::TypeKey(question, VK_RETURN));
    EXPECT_TRUE(ui::WaitUntil([&] { return !::IsWindow(question); }, kDialogMs));

    // Back at the choice of folder, on the folder chosen, with nothing written.
    ASSERT_TRUE(ui::WaitUntil([&] { return (browser = program_->FindTopWindowShowing(kBrowser)); }, kDialogMs))
        << Describe();
    ui::RemoteTree again(program_->handle(), ::FindWindowExA(browser, nullptr, "SysTreeView32", nullptr));
    EXPECT_TRUE(ui::WaitUntil([&] { return _stricmp(again.Text(again.Selected()).c_str(), "saved") == 0; }, kDialogMs))
        << "the browser opened on " << again.Text(again.Selected());
    EXPECT_TRUE(fs::is_empty(output_));
    const fs::path documentsFolder = DocumentsFolder();
    ASSERT_FALSE(documentsFolder.empty());
    const std::set<std::wstring> inDocuments = EntriesOf(documentsFolder);

    // OK there asks again; Yes saves into that folder alone.
    ui::Press(::GetDlgItem(browser, IDOK));
    const HWND second = program_->WaitForTopWindow("Warning", kDialogMs);
    ASSERT_NE(second, nullptr) << Describe();
    ui::Press(::GetDlgItem(second, IDYES));
    EXPECT_EQ(AnswerBox("Info!", ui::kScanMs), "Successful.");
    const std::set<std::wstring> made = EntriesOf(output_);
    ASSERT_EQ(made.size(), 1u);
    ExpectReportSaved(output_ / *made.begin());
    EXPECT_EQ(EntriesOf(documentsFolder), inDocuments) << "the save wrote into Documents";
    EXPECT_EQ(ui::Sha256Of(options_.images[0]), disk);
}

// A folder whose name holds a letter the ANSI code page lacks ("ĉ") and ends
// in one whose second byte in code page 932 is the backslash's ("表"): the
// browser hands it over whole and the save lands inside it, nothing beside
// it. Run once more under a Japanese locale, on code page 932
// (mainroad_ui_code_page_932).
TEST_F(MainRoadTest, SavesIntoAFolderOfLettersTheCodePageLacks) {
    const std::string page = Env("VELMARIS_TEST_CODE_PAGE");
    if (!page.empty()) {
        ASSERT_EQ(::GetACP(), static_cast<UINT>(std::stoul(page)));
    }
    const std::wstring name = L"\u0109\u8868";
    output_ /= name;
    ASSERT_TRUE(fs::create_directories(output_));
    ASSERT_TRUE(ScanAndTickDocuments());
    fs::path made;
    EXPECT_EQ(Save(made), "Successful.");
    ASSERT_FALSE(made.empty());
    ExpectReportSaved(made);
    for (const std::wstring& entry : EntriesOf(output_.parent_path()))
        EXPECT_TRUE(entry == name || entry.find(name) != 0) << "made beside the folder chosen";
}

// The damaged disk beside the demo disks: a RAW volume and a FAT16 volume
// that the image ends inside.
class DamagedDiskTest : public MainRoadTest {
protected:
    std::vector<std::string> ExtraDisks() const override { return {"damaged.img"}; }

    // Picks the chooser's row whose column shows `text`.
    ::testing::AssertionResult StartScanOfRow(int button, int column, const std::string& text) {
        return StartScanOf(button,
                           [&](const ui::RemoteList& volumes, int r) { return volumes.Text(r, column) == text; });
    }
};

// A deleted file whose end the disk cannot read: what can be read comes back,
// the rest is zeros, and the report says the file is saved in part, by its
// path in the saved folder.
TEST_F(DamagedDiskTest, FastScanSavesWhatCanBeReadOfACutFileAndSaysSo) {
    ASSERT_TRUE(StartScanOfRow(kFastScan, 1, "CUT SHORT"));
    const HTREEITEM top = WaitForTop();
    ASSERT_NE(top, nullptr);
    TickInList(ShowFolder(top, "_ut.bin"));
    EXPECT_TRUE(ui::WaitUntil([&] { return SizeText() == "Total recovered files size : 300 KB"; }, kDialogMs))
        << SizeText();
    fs::path made;
    const std::string report = Save(made);
    EXPECT_NE(report.find("0 of 1 files saved, 1 saved in part."), std::string::npos) << report;
    EXPECT_NE(report.find("_ut.bin: saved in part"), std::string::npos) << report;
    const auto saved = FilesBelow(made);
    const std::string* bytes = SavedFile(saved, "_ut.bin");
    ASSERT_NE(bytes, nullptr);
    const std::string original = ui::FileBytes(originals_ / "damaged" / "cut.bin");
    constexpr std::size_t kReadable = 100 * 1024;
    ASSERT_EQ(bytes->size(), original.size());
    EXPECT_TRUE(bytes->compare(0, kReadable, original, 0, kReadable) == 0) << "the readable part differs";
    EXPECT_EQ(bytes->find_first_not_of('\0', kReadable), std::string::npos) << "the unreadable part is not zeros";
}

// Saving stopped while a file is written: the part written is removed, the
// report says so by the file's path and counts what was saved against all
// that was ticked; while it ran, the progress dialog's count, bars and
// percentages agreed. Every write of a saved file waits at a gate the test
// opens one write at a time, so the Cancel lands inside the file however
// busy the machine is.
class SlowTargetTest : public DamagedDiskTest {
protected:
    std::vector<std::pair<std::string, std::string>> ExtraEnvironment() const override {
        return {{"VELMARIS_TEST_SAVE_WRITE_GATE", gateName_}};
    }

    // Lets one more write through and waits for the dialog to count it:
    // the reading once it has, or none when the count never moves on.
    std::optional<ui::ProgressReading> PassOneWrite(HWND progress, std::int64_t counted) {
        ::SetEvent(gate_.get());
        ui::ProgressReading reading;
        const bool moved = ui::WaitUntil(
            [&] { return ui::ReadProgress(program_->handle(), progress, reading) && reading.done > counted; },
            kDialogMs);
        if (!moved) return std::nullopt;
        return reading;
    }

    // Waits until a write waits at the gate: what was written before it is
    // on the disk then.
    bool AWriteWaits() const { return ::WaitForSingleObject(waiting_.get(), kDialogMs) == WAIT_OBJECT_0; }

    const std::string gateName_ = "VelmarisSaveGate-" + std::to_string(::GetCurrentProcessId());
    const std::unique_ptr<void, decltype(&::CloseHandle)> gate_{
        ::CreateEventA(nullptr, FALSE, FALSE, gateName_.c_str()), &::CloseHandle};
    const std::unique_ptr<void, decltype(&::CloseHandle)> waiting_{
        ::CreateEventA(nullptr, FALSE, FALSE, (gateName_ + ".waiting").c_str()), &::CloseHandle};
};

TEST_F(SlowTargetTest, AFileStoppedHalfWayIsRemovedAndReported) {
    ASSERT_NE(gate_.get(), nullptr);
    ASSERT_TRUE(StartScanOfRow(kFastScan, 1, "CUT SHORT"));
    const HTREEITEM top = WaitForTop();
    ASSERT_NE(top, nullptr);
    ShowFolder(top, "_low.bin");
    TickInTree(top, 3);  // _low.bin and _ut.bin
    EXPECT_TRUE(ui::WaitUntil([&] { return SizeText() == "Total recovered files size: 2 MB"; }, kDialogMs))
        << SizeText();
    fs::path made;
    const std::string report = Save(made, [&] {
        HWND progress = program_->WaitForTopWindow("Operation Progress", kDialogMs);
        ASSERT_NE(progress, nullptr);
        // Two blocks of _low.bin go through, a moment read after each; the
        // save is stopped while the third waits at the gate.
        std::int64_t counted = 0;
        for (int block = 0; block < 2; ++block) {
            const std::optional<ui::ProgressReading> reading = PassOneWrite(progress, counted);
            ASSERT_TRUE(reading) << "block " << block << " was not counted";
            EXPECT_LT(reading->done, reading->total);
            EXPECT_TRUE(ui::ProgressAgrees(*reading));
            counted = reading->done;
        }
        EXPECT_NE(SavedFile(FilesBelow(output_), "_low.bin"), nullptr);
        ui::Press(::GetDlgItem(progress, IDCANCEL));
    });
    EXPECT_EQ(report.rfind("0 of 2 files saved", 0), 0u) << report;
    EXPECT_NE(report.find("; the save was stopped."), std::string::npos) << report;
    EXPECT_NE(report.find("_low.bin: the save was stopped while it was written; the part written is removed"),
              std::string::npos)
        << report;
    ASSERT_FALSE(made.empty());
    const auto saved = FilesBelow(made);
    EXPECT_EQ(SavedFile(saved, "_low.bin"), nullptr) << "the stopped file is left behind";
}

// A Cancel that comes while the last write of the last ticked file waits
// stops nothing: that write goes through, and the report says that every
// file was saved, not that the save was stopped.
TEST_F(SlowTargetTest, ACancelAtTheLastWriteSavesEveryFileAndSaysSo) {
    constexpr std::uintmax_t kWriteBytes = 409600;
    ASSERT_NE(gate_.get(), nullptr);
    ASSERT_TRUE(StartScanOfRow(kFastScan, 1, "CUT SHORT"));
    const HTREEITEM top = WaitForTop();
    ASSERT_NE(top, nullptr);
    TickInList(ShowFolder(top, "_low.bin"));
    const std::string original = ui::FileBytes(originals_ / "damaged" / "slow.bin");
    fs::path made;
    const std::string report = Save(made, [&] {
        HWND progress = program_->WaitForTopWindow("Operation Progress", kDialogMs);
        ASSERT_NE(progress, nullptr);
        // The file's blocks go through one by one until only its last waits.
        for (;;) {
            ASSERT_TRUE(AWriteWaits()) << "no write came to the gate";
            const auto files = FilesBelow(output_);
            const std::string* written = SavedFile(files, "_low.bin");
            if (original.size() - (written ? written->size() : 0) <= kWriteBytes) break;
            ::SetEvent(gate_.get());
        }
        ui::Press(::GetDlgItem(progress, IDCANCEL));
    });
    EXPECT_EQ(report, "Successful.");
    ASSERT_FALSE(made.empty());
    const auto files = FilesBelow(made);
    const std::string* saved = SavedFile(files, "_low.bin");
    ASSERT_NE(saved, nullptr);
    EXPECT_TRUE(*saved == original) << "the saved file differs from slow.bin";
}

// A partition whose file system is broken is a RAW volume with a letter, as
// Windows mounts it: the chooser lists it, and a deep scan finds its pictures.
TEST_F(DamagedDiskTest, ARawVolumeIsListedAndDeepScanned) {
    ASSERT_TRUE(StartScanOfRow(kVolumeDeepScan, 2, "RAW"));
    ChoosePictureTypes({"*.jpg  (JPEG Images)", "*.png  (Portable Network Graphics)"});
    if (HasFatalFailure()) return;
    const HTREEITEM top = WaitForResults("recovered_png_files");
    ASSERT_NE(top, nullptr);
    TickInTree(top, 3);
    fs::path made;
    EXPECT_EQ(Save(made), "Successful.");
    ui::ExpectSavedWhole(made, originals_ / "damaged", {"sunset.png", "beach.jpg"});
}

// Two NTFS volumes damaged as the MFT scans once got wrong (make-demo-disks.sh).
class NtfsFaultsDiskTest : public MainRoadTest {
protected:
    std::vector<std::string> ExtraDisks() const override { return {"ntfs-faults.img"}; }
};

// Record 0 whose first run is a hole: its copy in $MFTMirr gives the MFT, and
// the deleted file is listed. A boot sector that places the MFT where none
// lies: the scan names the boot sector, in a box with a caption.
TEST_F(NtfsFaultsDiskTest, AHoleInRecordZeroIsReadFromTheMirrorAndADamagedBootSectorIsNamed) {
    ASSERT_TRUE(
        StartScanOf(kFastScan, [](const ui::RemoteList& volumes, int r) { return volumes.Text(r, 1) == "Mirrored"; }));
    const HTREEITEM top = WaitForResults("Kept");
    ASSERT_NE(top, nullptr) << Describe();
    EXPECT_GE(ShowFolder(Tree().Find(top, "Kept"), "report2.txt"), 0);

    ASSERT_TRUE(StartScanOf(kFastScan, [](const ui::RemoteList& volumes, int r) {
        return volumes.Text(r, 2) == "NTFS" && volumes.Text(r, 1) == "Local Disk";  // no label can be read
    }));
    const std::string text = AnswerBox("Error", ui::kScanMs);
    EXPECT_NE(text.find("its boot sector is damaged"), std::string::npos) << text << Describe();
    EXPECT_EQ(text.find("record 0"), std::string::npos) << text;
}

// The reader's message about the damaged boot sector comes while the
// progress dialog waits for it: it stands in front of the dialog, owned by
// it, holds the keyboard, and Enter answers it; the dialog's Cancel stays
// usable until the reader has ended, and then the dialog goes.
TEST_F(NtfsFaultsDiskTest, TheReadersMessageStandsInFrontOfTheProgressAndEnterAnswersIt) {
    ASSERT_TRUE(StartScanOf(kFastScan, [](const ui::RemoteList& volumes, int r) {
        return volumes.Text(r, 2) == "NTFS" && volumes.Text(r, 1) == "Local Disk";
    }));
    const HWND box = program_->WaitForTopWindow("Error", ui::kScanMs);
    ASSERT_NE(box, nullptr) << Describe();
    const HWND progress = program_->FindTopWindow("Operation Progress");
    ASSERT_NE(progress, nullptr) << "the dialog went before the reader ended";
    EXPECT_EQ(::GetWindow(box, GW_OWNER), progress);
    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(progress, IDCANCEL)));
    EXPECT_TRUE(ui::WaitUntil([&] { return ::GetForegroundWindow() == box; }, kDialogMs))
        << "in front: \"" << ui::WindowText(::GetForegroundWindow()) << "\"";
    std::string text;
    for (const std::string& line : ui::ChildTexts(box, "Static")) text += line;
    EXPECT_NE(text.find("its boot sector is damaged"), std::string::npos) << text;
    Screenshot("damaged-boot-sector-message");

    EXPECT_TRUE(ui::TypeKey(::GetForegroundWindow(), VK_RETURN));
    EXPECT_TRUE(ui::WaitUntil([&] { return !::IsWindow(box) && !::IsWindow(progress) && ::IsWindowEnabled(window_); },
                              kDialogMs))
        << Describe();
    EXPECT_EQ(Tree().Root(), nullptr);
}

}  // namespace
