// The partition explorer's NTFS side on volumes made by mkntfs and ntfs-3g and
// on a Windows-made one: every folder as ntfsls sees it, the lookup by node
// ids, the file list, and a disk left exactly as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "NtfsExplorerTestSupport.h"
#include "engine/recovery/NtfsExplorer.h"
#include "fs/FsErrorLog.h"
#include "fs/ntfs/NtfsLib.h"
#include "platform/Device.h"
#include "platform/FileTime.h"

namespace {

using namespace ntfsexplorertest;
using explorertest::FakeList;
using explorertest::FakeTree;

// The volume made with 4096-byte sectors is read from a disk of such sectors,
// where it belongs, and from one of 512-byte sectors; the volumes of 128 KiB,
// 512 KiB and 2 MiB clusters from the large-cluster fixtures.
struct Volume {
    // Stem of the listings the image is checked against; s4096 serves two cases that differ in
    // sector size alone.
    const char* name;
    const char* image;
    std::uint32_t sectorBytes;
    const char* folder = kExplorerVolumes;
};

// Runs the same full walk over each volume in the list below.
class EveryFolder : public ::testing::TestWithParam<Volume> {};

// Opens every folder through the tree as a user would, then compares the entries read with the
// ntfsls listing in both directions and with the fls listing by record and name.
TEST_P(EveryFolder, EqualsNtfslsAndLeavesTheDiskAsItWas) {
    const Volume& v = GetParam();
    const std::string image = explorerFixture(v.image, v.folder);
    // Taken before the image is attached, so that the comparison at the end covers the mount and
    // all reads.
    const std::string before = fingerprint(image);
    useImage(image, v.sectorBytes);
    // The log outlives a single test, and the check for an empty log below must see this volume's
    // messages alone.
    fslog::ClearErrorLog();
    NtfsExplorer engine;
    FakeTree tree;
    ASSERT_EQ(engine.OpenRootFolder(0, 0, "Label"), 1);
    ASSERT_EQ(engine.FillFolderTree(tree), 2);
    const FolderRows model = clickEverything(engine, tree);
    const FolderRows oracle = oracleOf(v.name, v.folder);
    for (const auto& [folder, rows] : oracle) {
        // Folder 5 is the root, which is compared although its number is in the low range; 11, for
        // example, is passed over, while 17 is compared.
        if (folder <= 16 && folder != 5) continue;  // the file system's own folders are never read
        ASSERT_TRUE(model.count(folder)) << "folder " << folder << " was not read";
        EXPECT_EQ(model.at(folder), rows) << "folder " << folder;
    }
    // The listing has one line per entry, so an empty folder never appears in it. Only folders
    // with rows are therefore looked up the other way round.
    for (const auto& [folder, rows] : model) {
        if (!rows.empty()) {
            EXPECT_TRUE(oracle.count(folder)) << "folder " << folder << " has no entries in ntfsls";
        }
    }
    const auto sleuth = sleuthOf(v.name, v.folder);
    for (const auto& [folder, names] : sleuth) {
        // The fls listing carries neither kind nor size, so rows are cut down to record and name.
        // They are sorted again because the dropped kind took part in the earlier order.
        std::vector<std::pair<std::uint64_t, std::string>> ours;
        for (const Row& row : model.at(folder)) ours.emplace_back(std::get<0>(row), std::get<2>(row));
        std::sort(ours.begin(), ours.end());
        EXPECT_EQ(ours, names) << "folder " << folder << " against fls";
    }
    EXPECT_EQ(fslog::ErrorLogText(), "");
    EXPECT_EQ(engine.FreeFolderTree(), 0);
    EXPECT_EQ(engine.GetTopEntry(), nullptr);
    EXPECT_EQ(fingerprint(image), before);
}

INSTANTIATE_TEST_SUITE_P(Volumes, EveryFolder,
                         ::testing::Values(Volume{"c1024", "c1024.img", 512}, Volume{"s4096", "s4096.img", 512},
                                           Volume{"s4096", "s4096.img", 4096}, Volume{"ntfs3", "ntfs3.raw", 512},
                                           Volume{"c128k", "c128k.img", 512, kClusterVolumes},
                                           Volume{"c512k", "c512k.img", 512, kClusterVolumes},
                                           Volume{"c2m", "c2m.img", 512, kClusterVolumes}),
                         [](const auto& info) {
                             // The sector size is part of the test name because GoogleTest needs
                             // unique names: the two s4096 cases become s4096_disk512 and
                             // s4096_disk4096.
                             return std::string(info.param.name) + "_disk" + std::to_string(info.param.sectorBytes);
                         });

// Starts each test with the c1024 volume open and the tree filled to its first level. Deeper
// folders have to be clicked before their entries can be examined.
class Explorer : public ::testing::Test {
protected:
    void SetUp() override {
        useImage(explorerFixture("c1024.img"));
        ASSERT_EQ(engine.OpenRootFolder(0, 0, "Explorer"), 1);
        engine.FillFolderTree(tree);
    }
    // The top entry is a holder above the volume; the root folder is its first child. It must not
    // be called after FreeFolderTree, which leaves no top entry.
    const NtfsExplorerNode* root() const { return engine.GetTopEntry()->firstChild; }
    // Looks at direct children by exact name, case included, and gives null when none matches.
    const NtfsExplorerNode* childNamed(const NtfsExplorerNode* folder, const std::string& name) const {
        for (const NtfsExplorerNode* e = folder->firstChild; e != nullptr; e = e->next)
            if (e->name == name) return e;
        return nullptr;
    }

    NtfsExplorer engine;
    FakeTree tree;
};

TEST_F(Explorer, TreeHoldsTheRootAndItsFoldersEachWithAPlaceholder) {
    const explorer::Item rootItem = tree.GetRootItem();
    EXPECT_EQ(tree.GetItemText(rootItem), "Explorer");
    // The item's data is the id of its entry, which is what ties the tree to the engine's nodes.
    EXPECT_EQ(tree.GetItemData(rootItem), explorer::IdOf(root()));
    EXPECT_TRUE(tree.at(rootItem).expanded);
    std::vector<std::string> folders;
    for (const NtfsExplorerNode* e = root()->firstChild; e != nullptr; e = e->next)
        if (e->kind == ntfs::kFolderEntryFolder) folders.push_back(e->name);
    EXPECT_EQ(tree.childTexts(rootItem), folders);  // in entry order, files left out
    // The placeholder makes an unread folder expandable; a click replaces it with the real
    // sub-folders.
    for (explorer::Item item : tree.at(rootItem).children) {
        EXPECT_EQ(tree.childTexts(item), std::vector<std::string>{std::string(explorer::kPlaceholderText)});
        EXPECT_EQ(tree.at(item).images.normal, 1);
        EXPECT_EQ(tree.at(item).images.selected, 4);
    }
    // A folder with the hidden, system and archive bits is still a folder.
    EXPECT_NE(tree.childNamed(rootItem, "Hidden"), 0u);
}

// The two names differ only in case, so a lookup by text that ignored case would lead both items
// to one entry. Records and contents are checked as well, to prove that the entries are not merely
// distinct but the right way round.
TEST_F(Explorer, FoldersDifferingOnlyInCaseEachLeadToTheirOwnEntry) {
    const explorer::Item upper = clickPath(engine, tree, {"Case", "Alpha"});
    ASSERT_NE(upper, 0u);
    // Kept across the next click and used again afterwards, so reading another folder must not
    // move or free entries already in the tree.
    const NtfsExplorerNode* upperEntry = engine.GetFoundEntry();
    const explorer::Item lower = clickPath(engine, tree, {"Case", "alpha"});
    ASSERT_NE(lower, 0u);
    const NtfsExplorerNode* lowerEntry = engine.GetFoundEntry();
    ASSERT_NE(upperEntry, lowerEntry);
    EXPECT_EQ(upperEntry->mftRecord, recordOf("c1024", "/Case/Alpha"));
    EXPECT_EQ(lowerEntry->mftRecord, recordOf("c1024", "/Case/alpha"));
    ASSERT_NE(upperEntry->firstChild, nullptr);
    EXPECT_EQ(upperEntry->firstChild->name, "upper.txt");
    ASSERT_NE(lowerEntry->firstChild, nullptr);
    EXPECT_EQ(lowerEntry->firstChild->name, "lower.txt");
    // Clicking the first again finds it, not its twin.
    ASSERT_EQ(engine.BuildItemPath(tree, upper), 2);
    // The path of `upper` was built just before, replacing that of `lower`; the find works on the
    // path built last.
    EXPECT_EQ(engine.FindFolderEntry(), 1);
    EXPECT_EQ(engine.GetFoundEntry(), upperEntry);
}

TEST_F(Explorer, AnIdThatMatchesNoEntryFindsNothing) {
    const explorer::Item many = clickPath(engine, tree, {"Many"});
    ASSERT_NE(many, 0u);
    // An item below it whose id is that of no entry (a local's address: the
    // allocator can never have handed it to an entry).
    const int notAnEntry = 0;
    // The item carries the same text as a real folder, so only its id can make the lookup fail.
    const explorer::Item stray = tree.InsertItem("Many", explorer::kFolderImages, many, explorer::IdOf(&notAnEntry));
    ASSERT_EQ(engine.BuildItemPath(tree, stray), 2);
    EXPECT_EQ(engine.FindFolderEntry(), 0);
    EXPECT_EQ(engine.GetFoundEntry(), nullptr);
    // Item 0 stands for no item: no path is built, and the find that follows must not fall back on
    // the path of an earlier click.
    EXPECT_EQ(engine.BuildItemPath(tree, 0), 0);
    EXPECT_EQ(engine.FindFolderEntry(), 0);
}

TEST_F(Explorer, FileListShowsTheFilesLastReadFirstWithTheirColumns) {
    // The file list is filled from the entry found last, so the root has to be looked up before
    // FillFileList is called.
    ASSERT_EQ(engine.BuildItemPath(tree, tree.GetRootItem()), 2);
    ASSERT_EQ(engine.FindFolderEntry(), 1);
    FakeList list;
    // A row from an earlier folder, which filling the list has to remove.
    list.InsertItem(0, "old row", 0);
    ASSERT_EQ(engine.FillFileList(list), 2);
    std::vector<std::string> files;
    // Inserting at the front reverses the entry order: files read as a, b, c are expected as c, b,
    // a.
    for (const NtfsExplorerNode* e = root()->firstChild; e != nullptr; e = e->next)
        if (e->kind == ntfs::kFolderEntryFile) files.insert(files.begin(), e->name);
    EXPECT_EQ(list.names(), files);
    // Returns a reference to the row in the list. For a missing name it reports the failure and
    // hands out six empty columns, so that the checks that index the result still have something
    // to read.
    const auto rowOf = [&](const std::string& name) -> const std::vector<std::string>& {
        for (const auto& row : list.rows)
            if (row[0] == name) return row;
        static const std::vector<std::string> none(6);
        ADD_FAILURE() << name << " is not listed";
        return none;
    };
    const auto& dated = rowOf("dated.txt");
    EXPECT_EQ(dated[explorer::kColumnSize], "6.00 bite");
    EXPECT_EQ(dated[explorer::kColumnType], ".txt");
    // The location column shows the MFT record number of the file.
    EXPECT_EQ(dated[explorer::kColumnLocation], std::to_string(recordOf("c1024", "/dated.txt")));
    EXPECT_EQ(rowOf("README")[explorer::kColumnType], "");
    // The type runs from the last dot, so .tar is left out; a name without a dot has an empty
    // type.
    EXPECT_EQ(rowOf("archive.tar.gz")[explorer::kColumnType], ".gz");
    // 255 characters is the longest name NTFS allows.
    EXPECT_EQ(rowOf(std::string(255, 'L'))[explorer::kColumnSize], "5.00 bite");
    // The literal is split because b and e are hex digits and would otherwise be taken into the
    // \xFC escape.
    EXPECT_EQ(rowOf("Caf\xE9 \xFC"
                    "ber.txt")[explorer::kColumnType],
              ".txt");
    EXPECT_EQ(rowOf("??.txt")[explorer::kColumnType], ".txt");
    for (int image : list.images) EXPECT_EQ(image, explorer::kFileImage);
}

TEST_F(Explorer, DatesAreLocalTimeWithoutLeadingZeros) {
    // 2009-03-07 09:05:03 UTC as a FILETIME.
    constexpr std::uint64_t kDated = 128808903030000000ull;
    // The expected parts come from the platform's own conversion, so this half of the test holds
    // in whatever time zone it runs.
    platform::SystemTime local;
    ASSERT_TRUE(platform::FileTimeToLocalSystemTime(kDated, local));
    const std::array<int, 6> expected{local.year, local.month, local.day, local.hour, local.minute, local.second};
    const NtfsExplorerNode* dated = childNamed(root(), "dated.txt");
    ASSERT_NE(dated, nullptr);
    EXPECT_EQ(dated->modified, expected);
    EXPECT_GE(dated->created[0], 2024);  // made when the fixture was
#ifndef _WIN32
    const char* zone = std::getenv("TZ");
    // Copied, because the text getenv points to may change once setenv replaces the variable.
    const std::string saved = zone ? zone : "";
    setenv("TZ", "UTC", 1);
    tzset();
    // The nodes store dates already converted to local time, so the volume is opened again for
    // them to be converted under UTC. Nodes from before this call are not used afterwards.
    engine.OpenRootFolder(0, 0, "Explorer");
    EXPECT_EQ(explorer::DateTimeText(childNamed(root(), "dated.txt")->modified), "2009-3-7 9:5:3");
    // Puts the variable back as it was, unset included, so that later tests in the process see the
    // same zone.
    if (zone) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
#endif
}

TEST_F(Explorer, AFolderOfManyIndexBlocksListsEveryFileOnce) {
    const NtfsExplorerNode* many = clickPath(engine, tree, {"Many"}) != 0 ? engine.GetFoundEntry() : nullptr;
    ASSERT_NE(many, nullptr);
    const auto rows = rowsOf(many);
    ASSERT_EQ(rows.size(), 400u);
    // The rows are sorted by record number first, so a file listed twice would stand next to
    // itself and comparing neighbours is enough.
    for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_NE(std::get<0>(rows[i - 1]), std::get<0>(rows[i]));
    FakeList list;
    engine.FillFileList(list);
    EXPECT_EQ(list.GetItemCount(), 400);
    // A folder without sub-folders: the placeholder went and nothing came.
    EXPECT_TRUE(tree.childTexts(tree.childNamed(tree.GetRootItem(), "Many")).empty());
}

TEST_F(Explorer, AnEmptyFolderEmptiesTheList) {
    ASSERT_NE(clickPath(engine, tree, {"Empty"}), 0u);
    FakeList list;
    list.InsertItem(0, "old row", 0);
    // The result is 2 even when there is nothing to list; success does not depend on the number of
    // rows.
    EXPECT_EQ(engine.FillFileList(list), 2);
    EXPECT_EQ(list.GetItemCount(), 0);
}

// Marks a folder's record as free in a copy of the image while the root's index still lists it.
// The folder must still be found by a click but show no entries.
TEST(ExplorerFailures, ADeletedFolderShowsNoEntries) {
    const std::string image = copyToTemp(explorerFixture("c1024.img"));
    const std::uint64_t gone = recordOf("c1024", "/Gone");
    {
        useImage(image);
        const platform::DeviceHandle disk =
            platform::OpenDevice(platform::physicalDriveName(0), platform::kGenericRead);
        // Mounted just to learn the geometry, and unmounted before the image is edited.
        ntfs::ntfs_volume_ptr vol = ntfs::ntfs_mount(&disk, 0);
        ASSERT_TRUE(vol);
        // Start of the MFT plus the record's place in it plus the flags field. With the MFT at
        // cluster 4, 1024-byte clusters and records, and record 70, that is 4096 + 71680 + 22 =
        // 75798. It counts on the MFT being contiguous up to that record. The byte is not at a
        // sector's end, so the record's update sequence still matches.
        const std::uint64_t at = vol->mft_lcn * vol->cluster_size + gone * vol->mft_record_size + 0x16;
        ntfs::ntfs_umount(vol, 0);
        std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(at));
        file.put(0);  // the record's flags: no longer in use
    }
    // Attached again after the file is closed, so the engine reads the changed record.
    useImage(image);
    NtfsExplorer engine;
    FakeTree tree;
    ASSERT_EQ(engine.OpenRootFolder(0, 0, "Explorer"), 1);
    engine.FillFolderTree(tree);
    const explorer::Item item = clickPath(engine, tree, {"Gone"});
    ASSERT_NE(item, 0u);
    EXPECT_EQ(engine.GetFoundEntry()->mftRecord, gone);
    EXPECT_EQ(engine.GetFoundEntry()->firstChild, nullptr);
    EXPECT_TRUE(tree.childTexts(item).empty());
    engine.FreeFolderTree();
    useImage(explorerFixture("c1024.img"));  // lets go of the copy
    // With an error code the removal does not throw, so a failed clean-up cannot fail the test.
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(image).parent_path(), ignored);
}

// A find whose boot sector is gone does not mount: the explorer is told why,
// and a volume that mounts again clears the reason.
TEST(ExplorerFailures, AVolumeThatDoesNotMountSaysWhy) {
    const std::string image = copyToTemp(explorerFixture("c1024.img"));
    {
        // Opening for both reading and writing keeps the rest of the file; the zeros replace its
        // first 512 bytes alone.
        std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
        const std::string zeros(512, '\0');
        file.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    }
    useImage(image);
    NtfsExplorer engine;
    EXPECT_EQ(engine.OpenRootFolder(0, 0, "Explorer"), 0);
    // A position of 0 means the text begins with this sentence; the reason that follows it is left
    // open.
    EXPECT_EQ(engine.ExplorerMountFailure().rfind("The NTFS volume of this partition can not be opened: ", 0), 0u)
        << engine.ExplorerMountFailure();
    useImage(explorerFixture("c1024.img"));
    EXPECT_EQ(engine.OpenRootFolder(0, 0, "Explorer"), 1);
    EXPECT_EQ(engine.ExplorerMountFailure(), "");
    engine.FreeFolderTree();
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(image).parent_path(), ignored);
}

// The byte offset in `image` of the first index block of the folder in `record`.
std::uint64_t firstIndexBlockAt(const std::string& image, std::uint64_t record) {
    useImage(image, 4096);
    const platform::DeviceHandle disk = platform::OpenDevice(platform::physicalDriveName(0), platform::kGenericRead);
    ntfs::ntfs_volume_ptr vol = ntfs::ntfs_mount(&disk, 0);
    if (!vol) return 0;
    ntfs::ntfs_inode_ptr inode = ntfs::ntfs_inode_open(vol.get(), record, 0);
    // 0xA0 is the $INDEX_ALLOCATION attribute, and $I30 is the name of the file name index. A
    // folder small enough to fit in its record has no such attribute.
    ntfs::ntfs_attr_ptr allocation = ntfs::ntfs_attr_open(inode.get(), 0xA0, u"$I30", 0);
    std::uint64_t at = 0;
    if (allocation && ntfs::ntfs_attr_map_whole_runlist(allocation.get(), 0) == 0)
        at = static_cast<std::uint64_t>(allocation->rl.at(0).lcn) * vol->cluster_size;
    ntfs::ntfs_attr_close(allocation);
    ntfs::ntfs_inode_close(inode, 0);
    ntfs::ntfs_umount(vol, 0);
    return at;
}

// Damages one byte of the first index block in three ways, each meant for a different check, and
// expects the folder to lose that block's entries but keep those of the others.
TEST(ExplorerFailures, ABlockThatFailsItsChecksIsSkippedAndTheOthersRead) {
    struct Damage {
        const char* what;
        std::uint64_t at;  // in the block
    };
    // Byte 0 starts the signature, byte 510 is in the last two bytes of the first 512, which the
    // update sequence guards, and 0x20 is in the size field of the node header.
    for (const Damage& damage : {Damage{"magic", 0}, Damage{"update sequence", 510}, Damage{"node size", 0x20}}) {
        const std::string image = copyToTemp(explorerFixture("s4096.img"));
        const std::uint64_t many = recordOf("s4096", "/Many");
        const std::uint64_t block = firstIndexBlockAt(image, many);
        ASSERT_NE(block, 0u) << damage.what;
        {
            std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
            file.seekg(static_cast<std::streamoff>(block + damage.at));
            const char was = static_cast<char>(file.get());
            // The read moved the position on by one, and a file stream has to be positioned anew
            // between reading and writing.
            file.seekp(static_cast<std::streamoff>(block + damage.at));
            file.put(static_cast<char>(was ^ 0x5A));
        }
        useImage(image, 4096);
        NtfsExplorer engine;
        FakeTree tree;
        ASSERT_EQ(engine.OpenRootFolder(0, 0, "Big sectors"), 1);
        engine.FillFolderTree(tree);
        ASSERT_NE(clickPath(engine, tree, {"Many"}), 0u) << damage.what;
        const auto rows = rowsOf(engine.GetFoundEntry());
        // Held by value, since the map it comes from is a temporary. The listing is sorted, as the
        // binary search below requires.
        const auto all = oracleOf("s4096").at(many);
        EXPECT_GT(rows.size(), 0u) << damage.what;
        EXPECT_LT(rows.size(), all.size()) << damage.what;
        for (const Row& row : rows)
            EXPECT_TRUE(std::binary_search(all.begin(), all.end(), row)) << damage.what << ": " << std::get<2>(row);
        engine.FreeFolderTree();
        useImage(explorerFixture("s4096.img"));
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(image).parent_path(), ignored);
    }
}

// Opens at byte 4096, where no volume starts. The top entry and the labelled root are still made,
// so the tree shows the name with nothing below it.
TEST(ExplorerFailures, AVolumeThatDoesNotMountLeavesTheRootAlone) {
    useImage(explorerFixture("c1024.img"));
    fslog::ClearErrorLog();
    NtfsExplorer engine;
    FakeTree tree;
    EXPECT_EQ(engine.OpenRootFolder(0, 4096, "Nothing here"), 0);
    EXPECT_EQ(fslog::LastErrorMessage(), "Open NTFS volume failed.");
    ASSERT_NE(engine.GetTopEntry(), nullptr);
    EXPECT_EQ(engine.GetTopEntry()->firstChild->firstChild, nullptr);
    engine.FillFolderTree(tree);
    EXPECT_EQ(tree.childTexts(0), std::vector<std::string>{"Nothing here"});
    EXPECT_TRUE(tree.childTexts(tree.GetRootItem()).empty());
    // Drive 7 has no image attached, so opening fails before any volume is looked for.
    EXPECT_EQ(engine.OpenRootFolder(7, 0, "No disk"), 0);
}

TEST(ExplorerFailures, FreeingWithoutATreeAndALongLabel) {
    NtfsExplorer engine;
    // Freeing before anything was opened is allowed and gives the same result as freeing a real
    // tree.
    EXPECT_EQ(engine.FreeFolderTree(), 0);
    useImage(explorerFixture("c1024.img"));
    const std::string label(600, 'x');
    ASSERT_EQ(engine.OpenRootFolder(0, 0, label), 1);
    EXPECT_EQ(engine.GetTopEntry()->firstChild->name, label);
    EXPECT_EQ(engine.FreeFolderTree(), 0);
    // Both pointers are cleared, so nothing is left that refers to the freed nodes.
    EXPECT_EQ(engine.GetTopEntry(), nullptr);
    EXPECT_EQ(engine.GetFoundEntry(), nullptr);
}

}  // namespace
