// The search filter as the dialogs store it, applied by Full Scan of the two
// lost file systems of the lost-partition disk: exactly the files the rule
// keeps are listed, and with no rule every file that fls lists on the disk.
// The files of a FAT root folder are listed whatever the rule says.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "../engine/recovery/FatScanTestSupport.h"
#include "../engine/recovery/NtfsScanRun.h"
#include "../engine/recovery/RecoveryTestSupport.h"
#include "dialogs/SearchFilterSettings.h"
#include "engine/recovery/FileRecovery.h"
#include "platform/DiskImages.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kNtfsStart = 2048 * 512;
constexpr std::uint64_t kFat32Start = 69632 * 512;

fs::path Lost() { return fs::path(std::getenv("VELMARIS_TEST_DATA")) / "lost"; }

// The files the fixture extracted with icat from one file system.
std::set<std::string> FlsFiles(const std::string& fileSystem) {
    std::set<std::string> files;
    const fs::path top = Lost() / "icat" / fileSystem;
    for (const auto& entry : fs::recursive_directory_iterator(top))
        if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), top).generic_string());
    return files;
}

// Folder path ("" the top) -> how many files.
using FolderCounts = std::map<std::string, std::uint64_t>;

// What a scan lists, and what each folder's listing says the search filter
// hides (the folders where it hides any).
struct Listing {
    std::set<std::string> files;
    FolderCounts hidden;
};

template <typename Node, typename Paths, typename Hidden>
Listing ListingOf(const Node* top, const Paths& paths, Hidden hidden) {
    Listing listing;
    if (const std::uint64_t n = hidden(*top)) listing.hidden[""] = n;
    for (const auto& [path, node] : paths) {
        if (node->attribute == kAttrFile) listing.files.insert(path);
        else if (const std::uint64_t n = hidden(*node)) listing.hidden[path] = n;
    }
    return listing;
}

Listing NtfsFullScan(const std::function<void()>& setFilter) {
    recoverytest::runNtfsScan(true, platform::physicalDriveName(0), "Lost", kNtfsStart, setFilter);
    const NtfsTreeNode* volume = g_FileRecovery.GetNtfsRoot()->firstChild;
    return ListingOf(volume, recoverytest::pathsBelow(volume),
                     [](const NtfsTreeNode& folder) { return g_FileRecovery.CountFilterHiddenNtfsFiles(folder); });
}

Listing Fat32FullScan(const std::function<void()>& setFilter) {
    const FatTreeNode* volume =
        fatscantest::fullScan(platform::physicalDriveName(0), "Lost", kFat32Start, true, setFilter);
    return ListingOf(volume, fatscantest::pathsBelow(volume),
                     [](const FatTreeNode& folder) { return std::uint64_t{folder.hiddenFiles}; });
}

FolderCounts PerFolder(const std::set<std::string>& files) {
    FolderCounts counts;
    for (const std::string& file : files) ++counts[fs::path(file).parent_path().generic_string()];
    return counts;
}

// The files of each folder that fls lists and the scan does not: what the
// filter hid there. Counted, not named: a deleted FAT file's name differs.
FolderCounts NotListed(const std::set<std::string>& fls, const std::set<std::string>& listed) {
    FolderCounts hidden = PerFolder(fls);
    for (const auto& [folder, n] : PerFolder(listed)) hidden[folder] -= n;
    std::erase_if(hidden, [](const auto& folder) { return folder.second == 0; });
    return hidden;
}

SearchFilterForm AllFiles() {
    SearchFilterForm form;
    form.searchAllFiles = true;
    form.timeKind = "Modified time";
    return form;
}

SearchFilterForm Types(const char* list) {
    SearchFilterForm form = AllFiles();
    form.searchAllFiles = false;
    form.extensionList = list;
    return form;
}

SearchFilterForm Sizes(SearchFilterForm form, const char* lower, const char* upper) {
    form.bySize = true;
    // Moved in whole: i686 g++ 12 sees a false overlap in assigning the text.
    form.lowerKb = std::string(lower);
    form.upperKb = std::string(upper);
    return form;
}

SearchFilterForm Dates(const char* kind, FilterDate from, FilterDate to) {
    SearchFilterForm form = AllFiles();
    form.byTime = true;
    form.timeKind = kind;
    form.from = from;
    form.to = to;
    return form;
}

const std::set<std::string> kFatRootFiles = {"BEACH.JPG", "LOGO.GIF", "REPORT.DOC", "SUNSET.PNG"};

std::set<std::string> WithFatRoot(std::set<std::string> files) {
    files.insert(kFatRootFiles.begin(), kFatRootFiles.end());
    return files;
}

struct FilterCase {
    const char* what;
    std::function<void()> setFilter;
    std::set<std::string> ntfs;
    std::set<std::string> fat32;
};

std::function<void()> Store(const SearchFilterForm& form) {
    return [form] { ASSERT_EQ(StoreSearchFilter(form), FilterFormVerdict::Stored); };
}

class SearchFilterFullScanTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(platform::UseDiskImages((Lost() / "lost.img").string())); }
    void TearDown() override {
        recoverytest::endTreeSession();
        ResetSearchFilterDefaults();
    }
    recoverytest::BoxRecorder boxes_;
};

TEST_F(SearchFilterFullScanTest, WithoutARuleEveryFileFlsListsIsListed) {
    const Listing ntfs = NtfsFullScan(Store(AllFiles()));
    EXPECT_EQ(ntfs.files, FlsFiles("ntfs"));
    EXPECT_EQ(ntfs.hidden, FolderCounts{});
    const Listing fat32 = Fat32FullScan(Store(AllFiles()));
    EXPECT_EQ(fat32.files, FlsFiles("fat32"));
    EXPECT_EQ(fat32.hidden, FolderCounts{});
    EXPECT_TRUE(boxes_.boxes().empty());
}

TEST_F(SearchFilterFullScanTest, ListsExactlyTheFilesTheRuleKeeps) {
    const FilterCase cases[] = {
        {"the Disk Range defaults: twenty types, no file without an extension",
         ResetSearchFilterDefaults,
         {"Documents/report.txt", "Documents/budget.xls", "Documents/letter.doc", "Documents/plan.docx",
          "Pictures/photo.jpg", "Pictures/drawing.png", "notes.txt", "archive.zip"},
         FlsFiles("fat32")},
        {"two types, whole extensions in any case",
         Store(Types("txt\r\ndoc")),
         {"Documents/report.txt", "Documents/letter.doc", "notes.txt"},
         WithFatRoot({"NOTES/NOTE1.TXT", "NOTES/_OTE2.TXT"})},
        {"1 to 4 KB", Store(Sizes(AllFiles(), "1", "4")), {"Documents/letter.doc"}, kFatRootFiles},
        {"60 down to 10 KB",
         Store(Sizes(AllFiles(), "60", "10")),
         {"Pictures/drawing.png", "Pictures/photo.jpg", "archive.zip"},
         WithFatRoot({"MUSIC/_ONG.MP3"})},
        {"types and sizes together",
         Store(Sizes(Types("jpg\r\npng"), "10", "60")),
         {"Pictures/drawing.png", "Pictures/photo.jpg"},
         kFatRootFiles},
        {"modified on two days",
         Store(Dates("Modified time", {2010, 5, 20}, {2010, 5, 21})),
         {"Documents/report.txt", "Pictures/drawing.png", "README"},
         WithFatRoot({"NOTES/NOTE1.TXT", "NOTES/_OTE2.TXT"})},
        {"modified, the range entered backwards within a year",
         Store(Dates("Modified time", {2010, 5, 21}, {2010, 1, 15})),
         {"Documents/report.txt", "Documents/plan.docx", "Pictures/drawing.png", "notes.txt", "README"},
         WithFatRoot({"NOTES/NOTE1.TXT", "NOTES/_OTE2.TXT"})},
        {"modified across a year end",
         Store(Dates("Modified time", {2009, 12, 1}, {2010, 1, 31})),
         {"Documents/letter.doc", "notes.txt"},
         kFatRootFiles},
        {"created long before the disk was made",
         Store(Dates("Created time", {2000, 1, 1}, {2001, 1, 1})),
         {},
         kFatRootFiles},
    };
    // Every folder's listing also says how many of its files the rule
    // hides: those fls lists there and the scan does not.
    for (const FilterCase& c : cases) {
        const Listing ntfs = NtfsFullScan(c.setFilter);
        EXPECT_EQ(ntfs.files, c.ntfs) << c.what;
        EXPECT_EQ(ntfs.hidden, NotListed(FlsFiles("ntfs"), c.ntfs)) << c.what;
        const Listing fat32 = Fat32FullScan(c.setFilter);
        EXPECT_EQ(fat32.files, c.fat32) << c.what;
        EXPECT_EQ(fat32.hidden, NotListed(FlsFiles("fat32"), c.fat32)) << c.what;
    }
    EXPECT_TRUE(boxes_.boxes().empty());
}

}  // namespace
