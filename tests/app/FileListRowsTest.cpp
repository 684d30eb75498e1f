// The rows of the main window's file list, from the trees that real scans of
// small volumes leave, checked against what fls lists for the same folders.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "app/FileListRows.h"
#include "engine/common/ProgressState.h"
#include "engine/recovery/FileRecovery.h"
#include "platform/Device.h"
#include "platform/DiskImages.h"
#include "tests/engine/recovery/CarvedTreeByHand.h"
#include "tests/engine/recovery/FatScanTestSupport.h"
#include "tests/engine/recovery/NtfsScanRun.h"
#include "tests/engine/recovery/RecoveryTestSupport.h"

namespace {

using filelist::FileListRow;

// One file of an fls -r -p -l listing.
struct FlsFile {
    // The folder is the path without the file name, and empty for files in the volume's root.
    std::string folder, name;
    bool deleted = false;
    std::uint64_t inode = 0;
    std::string size, created, modified;
};

// Reads tab-separated lines: type and inode, path, modified, accessed, changed and created times,
// then size. The accessed and changed times are not used.
std::vector<FlsFile> flsFiles(const std::string& path) {
    std::vector<FlsFile> files;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f;
        std::stringstream split(line);
        for (std::string field; std::getline(split, field, '\t');) f.push_back(field);
        // Keeps regular files only. A colon in the path marks an NTFS alternate data stream, which
        // fls lists as an entry of its own.
        if (f.size() < 7 || f[0].find("/r") == std::string::npos || f[1].find(':') != std::string::npos) continue;
        // Also leaves out paths that start with "$", such as NTFS metadata files in the root, and
        // the FAT volume label.
        if (f[1].starts_with("$") || f[1].find("(Volume Label Entry)") != std::string::npos) continue;
        FlsFile file;
        file.deleted = f[0].find('*') != std::string::npos;
        // From "r/r * 45-128-1:" this takes "45-128-1:", and stoull stops at the first "-", giving
        // 45. An entry without "*" is cut at its last space in the same way.
        file.inode = std::stoull(f[0].substr(f[0].find_last_of(" *") + 1));
        const auto slash = f[1].rfind('/');
        file.folder = slash == std::string::npos ? "" : f[1].substr(0, slash);
        file.name = f[1].substr(slash == std::string::npos ? 0 : slash + 1);
        // Both sides of the comparison go through FormatListDate, so these tests check the dates'
        // values; the format itself is pinned by DatesHaveNoLeadingZeros.
        file.modified = filelist::FormatListDate(fatscantest::flsTime(f[2]));
        file.created = filelist::FormatListDate(fatscantest::flsTime(f[5]));
        file.size = f[6];
        files.push_back(file);
    }
    return files;
}

// What a row must show, short of the name of a deleted FAT entry, whose first
// character the directory no longer holds.
using Shown = std::tuple<std::string, std::string, std::string, std::string, std::string, int, std::string>;

// Columns 0 to 6 hold name, size, extension, location, created, modified and marker. The location
// is compared with the fls inode for NTFS only, so it is blanked for FAT here and in the overload
// below.
Shown shownOf(const FileListRow& r, bool fat) {
    const bool deleted = r.image == filelist::kImageDeleted;
    const std::string name = fat && deleted ? r.texts[0].substr(1) : r.texts[0];
    return {name, r.texts[1], r.texts[2], fat ? "" : r.texts[3], r.texts[4] + "|" + r.texts[5], r.image, r.texts[6]};
}

// Builds the same tuple from an fls entry. The extension is what follows the last dot of the full
// name, taken without the dot, and is empty when there is no dot.
Shown shownOf(const FlsFile& f, bool fat, int image, const char* marker) {
    const std::string name = fat && f.deleted ? f.name.substr(1) : f.name;
    const auto dot = f.name.rfind('.');
    const std::string ext = dot == std::string::npos ? "" : f.name.substr(dot + 1);
    return {name, f.size, ext, fat ? "" : std::to_string(f.inode), f.created + "|" + f.modified, image, marker};
}

// Follows a path one part at a time: "Docs/Inner" finds Docs among the children, then Inner among
// those of Docs. An empty path gives the starting node itself, and a part that is not found gives
// null.
template <typename Node>
const Node* childNamed(const Node* parent, const std::string& path) {
    const Node* node = parent;
    std::stringstream parts(path);
    for (std::string part; node && std::getline(parts, part, '/');) {
        const Node* child = node->firstChild;
        while (child && child->name != part) child = child->next;
        node = child;
    }
    return node;
}

class FileListRowsTest : public ::testing::Test {
protected:
    // The scans leave their trees in the global g_FileRecovery, so each test begins and ends with
    // a fresh session.
    void SetUp() override { g_FileRecovery.InitSession(); }
    void TearDown() override {
        platform::UseDiskImages("");
        // Old results are released in the background; the session may be reset only once that flag
        // has cleared.
        recoverytest::waitUntilClear(g_bReleasing, "the release of old results");
        g_FileRecovery.InitSession();
    }
    recoverytest::BoxRecorder boxes_;
};

struct FolderCase {
    bool ntfs;
    bool fullScan;
    const char* folder;  // below the volume node
};

// GoogleTest calls this to name the case in its messages; otherwise it would print the struct's
// raw bytes.
void PrintTo(const FolderCase& c, std::ostream* out) {
    *out << (c.ntfs ? "ntfs " : "fat ") << (c.fullScan ? "full " : "fast ") << '"' << c.folder << '"';
}

class FolderRowsTest : public FileListRowsTest, public ::testing::WithParamInterface<FolderCase> {
protected:
    // Scans the volume and answers the rows of a click on `folder`, and the
    // rows fls says belong there.
    std::pair<std::multiset<Shown>, std::multiset<Shown>> listing(const FolderCase& c) {
        // Multisets ignore the order of the rows but still notice one that is missing or listed
        // twice.
        std::multiset<Shown> ours, theirs;
        const std::string image =
            c.ntfs ? recoverytest::fixture("scan.img") : fatscantest::fixture("checks", "folders.img");
        EXPECT_TRUE(platform::UseDiskImages(image));
        // The image in use stands in for physical drive 0, so the scans open it by a drive's name.
        const std::string device = platform::physicalDriveName(0);
        std::vector<FileListRow> rows;
        if (c.ntfs) {
            recoverytest::runNtfsScan(c.fullScan, device, "Disk 0", 0);
            // The volume is the first child of the NTFS root, while the FAT helpers below return
            // the volume node directly.
            const NtfsTreeNode* folder = childNamed(g_FileRecovery.GetNtfsRoot()->firstChild, c.folder);
            EXPECT_NE(folder, nullptr);
            // A full scan's tree also holds intact files, which the Lost functions list; the Quick
            // functions list deleted files only.
            rows = c.fullScan ? filelist::LostNtfsRows(folder, folder->attribute)
                              : filelist::QuickNtfsRows(folder, folder->attribute);
        } else {
            const FatTreeNode* volume = c.fullScan ? fatscantest::fullScan(device, "Disk 0", 0, false)
                                                   : fatscantest::fastScanAll(device, false);
            const FatTreeNode* folder = childNamed(volume, c.folder);
            EXPECT_NE(folder, nullptr);
            rows = c.fullScan ? filelist::LostFatRows(folder, folder->attribute)
                              : filelist::QuickFatRows(folder, folder->attribute);
        }
        for (const auto& row : rows) ours.insert(shownOf(row, !c.ntfs));
        const std::string fls =
            c.ntfs ? recoverytest::fixture("scan.all.fls") : fatscantest::fixture("checks", "folders.all.fls");
        for (const auto& f : flsFiles(fls)) {
            // The folder must match exactly, so files of sub-folders stay out. For a fast scan
            // only the deleted entries are expected.
            if (f.folder != c.folder || (!c.fullScan && !f.deleted)) continue;
            const int image = f.deleted ? filelist::kImageDeleted : filelist::kImageIntact;
            // Every expected row carries the child marker, because the click was on the folder and
            // not on the file itself.
            theirs.insert(shownOf(f, !c.ntfs, image, filelist::kMarkerChild));
        }
        return {ours, theirs};
    }
};

TEST_P(FolderRowsTest, ListsTheFilesFlsListsWithTheirSizesDatesAndIcons) {
    const auto [ours, theirs] = listing(GetParam());
    EXPECT_EQ(ours, theirs);
}

// The pairs on one folder matter: a fast scan of Photos must show only its deleted pictures, a
// full scan the intact ones as well.
const FolderCase kFolderCases[] = {
    {false, false, "Gone"},   // a deleted folder's deleted file
    {false, false, "Three"},  // nothing deleted: the placeholder
    {false, true, "Three"},   // intact files, icon 1
    {false, true, "Nest"},    // a sub-folder is not listed
    {false, true, ""},        // the volume node's own files
    {true, false, "Photos"},  // two deleted pictures among intact ones
    {true, true, "Photos"},  {true, false, "Docs/Inner"},
};

INSTANTIATE_TEST_SUITE_P(Scans, FolderRowsTest, ::testing::ValuesIn(kFolderCases));

// 5000000000 does not fit in 32 bits, where it would become 705032704, so the size must stay
// 64-bit all the way to the row.
TEST_F(FileListRowsTest, NtfsVolumeListsItsDeletedSparseFileWithTheWholeSize) {
    ASSERT_TRUE(platform::UseDiskImages(recoverytest::fixture("scan.img")));
    recoverytest::runNtfsScan(false, platform::physicalDriveName(0), "", 0);
    const NtfsTreeNode* volume = g_FileRecovery.GetNtfsRoot()->firstChild;
    ASSERT_NE(volume, nullptr);
    // If the file is not listed at all the set stays empty, which fails the comparison just as a
    // wrong size does.
    std::set<std::string> sizes;
    for (const auto& row : filelist::QuickNtfsRows(volume, volume->attribute)) {
        if (row.texts[0] == "sparse-gone.bin") sizes.insert(row.texts[1]);
    }
    EXPECT_EQ(sizes, std::set<std::string>{"5000000000"});
}

// With kAttrFile the row functions list the clicked node itself instead of its children, and mark
// it as the clicked item.
TEST_F(FileListRowsTest, AClickedFileListsItselfWhereTheScanListsIt) {
    ASSERT_TRUE(platform::UseDiskImages(fatscantest::fixture("checks", "folders.img")));
    const std::string device = platform::physicalDriveName(0);
    const FatTreeNode* gone = childNamed(fatscantest::fastScanAll(device, false), "Gone");
    ASSERT_TRUE(gone && gone->firstChild);
    const auto one = filelist::QuickFatRows(gone->firstChild, kAttrFile);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].texts[1], "40");
    EXPECT_EQ(one[0].texts[6], filelist::kMarkerClickedItem);

    const FatTreeNode* intact = childNamed(fatscantest::fullScan(device, "Disk 0", 0, false), "ROOT.TXT");
    ASSERT_NE(intact, nullptr);
    // The quick list leaves out an intact file even when it is the one clicked; the full scan's
    // list shows it with the intact icon.
    EXPECT_TRUE(filelist::QuickFatRows(intact, kAttrFile).empty());
    const auto full = filelist::LostFatRows(intact, kAttrFile);
    ASSERT_EQ(full.size(), 1u);
    EXPECT_EQ(full[0].texts[0], "ROOT.TXT");
    EXPECT_EQ(full[0].image, filelist::kImageIntact);
    EXPECT_EQ(full[0].texts[6], filelist::kMarkerClickedItem);
}

// Month, day and time parts are written unpadded, so 14:05:09 reads "14:5:9".
TEST(FileListRowTest, DatesHaveNoLeadingZeros) {
    EXPECT_EQ(filelist::FormatListDate({2010, 1, 1, 0, 0, 0}), "2010-1-1 0:0:0");
    EXPECT_EQ(filelist::FormatListDate({2009, 3, 7, 14, 5, 9}), "2009-3-7 14:5:9");
}

// A record that claims more than its volume holds shows its size as damaged;
// the selected size still reads the number.
TEST(FileListRowTest, DamagedNtfsFileShowsItsSizeAsDamaged) {
    NtfsTreeNode file;
    file.name = "big.bin";
    file.attribute = kAttrFile;
    // 2^44 bytes, or 17592186044416. The damaged flag only adds a suffix to the text, and clearing
    // it brings back the plain number.
    file.size = 1ull << 44;
    file.damaged = 1;
    EXPECT_EQ(filelist::FilteredRow(file).texts[1], "17592186044416 (damaged)");
    file.damaged = 0;
    EXPECT_EQ(filelist::FilteredRow(file).texts[1], "17592186044416");
}

// The placeholder is told by its row, not by its text: a file of that very
// name shows its mark like any other.
TEST(FileListRowTest, AFileNamedLikeThePlaceholderKeepsItsMark) {
    FatTreeNode file;
    file.name = filelist::kEmptyFolderText;
    file.attribute = kAttrFile;
    file.deleted = 1;
    // Both the check mark and the deleted icon must survive, since they come from the node's
    // fields.
    file.checked = 1;
    const auto row = filelist::FilteredRow(file);
    EXPECT_TRUE(row.checked);
    EXPECT_EQ(row.image, filelist::kImageDeleted);
}

// A Full Scan's folder says how many of its files the search filter hid,
// "more" beside files listed; a click on a file hides none.
TEST(FileListRowTest, FilesTheSearchFilterHidesAreCountedInTheirFolder) {
    // One file takes the singular, thousands get a comma, and the second argument adds "more". The
    // last argument names the filter, with the Search Filter as default.
    EXPECT_EQ(filelist::HiddenFilesText(1, false), "1 file hidden by the Search Filter");
    EXPECT_EQ(filelist::HiddenFilesText(5000, false), "5,000 files hidden by the Search Filter");
    EXPECT_EQ(filelist::HiddenFilesText(12, true), "12 more files hidden by the Search Filter");
    EXPECT_EQ(filelist::HiddenFilesText(3, false, filelist::kHiddenByFilter), "3 files hidden by the Filter");
    FatTreeNode folder;
    folder.attribute = kAttrFolder;
    folder.hiddenFiles = 7;
    // The count is kept on the folder node, but the clicked attribute decides: kAttrFile gives 0
    // for the same node, and so does a null node.
    EXPECT_EQ(filelist::HiddenFatFiles(&folder, kAttrFolder), 7u);
    EXPECT_EQ(filelist::HiddenFatFiles(&folder, kAttrFile), 0u);
    EXPECT_EQ(filelist::HiddenFatFiles(nullptr, kAttrFolder), 0u);
}

TEST(FileListRowTest, NtfsFolderOtherThanFolderOrLostFilesListsNothingAndEmptyNamesAreSkipped) {
    NtfsTreeNode folder;
    folder.name = "odd";
    NtfsTreeNode child;
    child.name = "a.txt";
    child.attribute = kAttrFile;
    // Needed for the quick list further down, which shows deleted files only.
    child.deleted = 1;
    // The cast gives the empty tail a node type, which a template cannot deduce from a bare
    // nullptr.
    AppendChild(&folder, static_cast<NtfsTreeNode*>(nullptr), &child);
    // The node's attribute is still 0, neither folder nor lost files, so its deleted child is not
    // listed.
    EXPECT_TRUE(filelist::QuickNtfsRows(&folder, 0).empty());
    folder.attribute = kAttrLostFiles;
    EXPECT_EQ(filelist::QuickNtfsRows(&folder, kAttrLostFiles).size(), 1u);
    child.name.clear();
    EXPECT_TRUE(filelist::LostNtfsRows(&folder, kAttrLostFiles).empty());
}

TEST(FileListRowTest, CarvedFolderListsFilesAboveZeroBytesWithoutDates) {
    const OwnedNode<CarvedFileNode> root = MakeNode<CarvedFileNode>();
    CarvedFileNode* folder = AddCarved(root.get(), "recovered_jpg_files", kAttrFolder);
    AddCarved(folder, "empty.jpg", kAttrFile, 0);
    CarvedFileNode* kept = AddCarved(folder, "00000001.jpg", kAttrFile, 4096);
    kept->extension = "jpg";
    // 2^32 + 512, shown as 4294967808; a location cut to 32 bits would read 512.
    kept->location = 0x1'0000'0200ull;
    kept->checked = 1;

    // Only the 4096-byte file remains, as empty.jpg has no bytes. Carved files carry no dates, so
    // both date columns hold the "-:-:-" filler.
    const auto rows = filelist::CarvedRows(folder);
    ASSERT_EQ(rows.size(), 1u);
    const std::array<std::string, 7> want{"00000001.jpg", "4096", "jpg", "4294967808", "-:-:-", "-:-:-", "____"};
    EXPECT_EQ(rows[0].texts, want);
    EXPECT_TRUE(rows[0].checked);
    EXPECT_TRUE(filelist::CarvedRows(nullptr).empty());
}

}  // namespace
