// The partition explorer's FAT side on mkfs.fat volumes 1 MiB into a disk
// image: every folder opened as a user would, the model against mdir and fls,
// the folder tree, lookups by node id, the file list, the release, and
// partitions that hold no FAT file system.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>

#include "FakeResultTree.h"
#include "FatScanTestSupport.h"
#include "RecoveryTestSupport.h"
#include "engine/recovery/FileRecovery.h"
#include "platform/DiskImages.h"
#include "tests/support/ExplorerViewFakes.h"
#include "tests/support/FileBytes.h"

namespace {

using explorertest::FakeList;
using explorertest::FakeTree;
using fatscantest::Listed;

constexpr std::uint64_t kOffset = 1 << 20;

struct Image {
    const char* file;
    const char* sectorSuffix;
    bool fat32;
};

const Image kImages[] = {
    {"fat16.img", "", false},
    {"fat32.img", "", true},
    {"fat16-4k.img", "@4096", false},
    {"fat12.img", "", false},  // a partition the system calls "FAT": read as FAT16 is asked
};

std::string Base(const Image& image) {
    const std::string file = image.file;
    return file.substr(0, file.rfind('.'));
}

int ReadRoot(bool fat32, std::string_view label, std::uint64_t offset = kOffset, int disk = 0) {
    return fat32 ? g_FileRecovery.ReadExplorerFat32Root(disk, offset, label)
                 : g_FileRecovery.ReadExplorerFat16Root(disk, offset, label);
}

// The node behind `item`, found as the window finds it: by the item's id path.
FatTreeNode* Click(const FakeTree& tree, explorer::Item item) {
    if (g_FileRecovery.BuildItemPath(tree, item) != 2) return nullptr;
    int attribute = -1;
    if (g_FileRecovery.FindExplorerFatNode(attribute) != 0) return nullptr;
    EXPECT_EQ(attribute, g_FileRecovery.GetExplorerFatNode()->attribute);
    return g_FileRecovery.GetExplorerFatNode();
}

// Opens every folder item below `top`, depth first, as clicks on its label do.
void OpenAll(FakeTree& tree, explorer::Item top, bool fat32) {
    std::vector<explorer::Item> pending{top};
    while (!pending.empty()) {
        const explorer::Item item = pending.back();
        pending.pop_back();
        const explorer::Item first = tree.GetChildItem(item);
        if (first != 0 && tree.GetItemText(first) == explorer::kPlaceholderText) {
            ASSERT_NE(Click(tree, item), nullptr) << tree.GetItemText(item);
            const int read = fat32 ? g_FileRecovery.ExpandExplorerFat32Folder(0, kOffset, tree, item, 1)
                                   : g_FileRecovery.ExpandExplorerFat16Folder(0, kOffset, tree, item, 1);
            ASSERT_EQ(read, 2);
        }
        for (explorer::Item child = tree.GetChildItem(item); child; child = tree.GetNextSiblingItem(child))
            pending.push_back(child);
    }
}

class FatExplorerTest : public ::testing::TestWithParam<Image> {
protected:
    void SetUp() override {
        image_ = fatscantest::fixture("fatexplorer", GetParam().file);
        ASSERT_TRUE(platform::UseDiskImages(image_ + GetParam().sectorSuffix));
    }
    void TearDown() override {
        g_FileRecovery.FreeExplorerFatTree();
        platform::UseDiskImages("");
    }
    // The root read, the tree filled and every folder opened.
    const FatTreeNode* OpenEverything(FakeTree& tree) {
        EXPECT_EQ(ReadRoot(GetParam().fat32, "Found partition"), 2);
        EXPECT_EQ(g_FileRecovery.FillExplorerTree(tree), 2);
        OpenAll(tree, tree.GetRootItem(), GetParam().fat32);
        return g_FileRecovery.GetExplorerFatRoot()->firstChild;
    }
    std::string Listing(const char* extension) const {
        return fatscantest::fixture("fatexplorer", Base(GetParam()) + extension);
    }

    std::string image_;
    recoverytest::BoxRecorder boxes_;
};

// Every live entry mdir lists and every entry fls lists (live or deleted)
// is a node under the same path, of the same kind, and there is no other;
// the explorer wrote nothing to the disk.
TEST_P(FatExplorerTest, EveryFolderEqualsMdirAndFlsAndTheImageStaysUnchanged) {
    const std::string before = testsupport::fileBytes(image_);
    FakeTree tree;
    const FatTreeNode* label = OpenEverything(tree);
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(boxes_.boxes().empty());

    std::vector<Listed> ours, live, all;
    for (const auto& [path, node] : fatscantest::pathsBelow(label)) {
        const bool folder = node->attribute == kAttrFolder;
        if (!node->deleted) live.push_back({folder ? path + "/" : path, 'x'});
        ours.push_back({path, static_cast<char>(node->deleted ? (folder ? 'D' : 'R') : (folder ? 'd' : 'r'))});
    }
    std::vector<Listed> mdir;
    std::ifstream in(Listing(".mdir"));
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("::/")) mdir.push_back({line.substr(3), 'x'});
    EXPECT_EQ(fatscantest::unmatched(live, mdir), "");
    for (const auto& e : fatscantest::readFls(Listing(".fls")))
        all.push_back({e.path, static_cast<char>(e.deleted ? std::toupper(e.type) : e.type)});
    EXPECT_EQ(fatscantest::unmatched(ours, all), "");
    EXPECT_GT(mdir.size(), 20u);
    // Big holds more than 64 clusters of entries, three to a file.
    const std::uint64_t perCluster = GetParam().sectorSuffix == std::string() ? 512 / 32 : 4096 / 32;
    if (const FatTreeNode* big = fatscantest::nodeAt(label, "Big")) {
        std::size_t files = 0;
        for (const FatTreeNode* node = big->firstChild; node; node = node->next) ++files;
        EXPECT_GT(files * 3, perCluster * 64);
    }

    for (const auto& [path, node] : fatscantest::pathsBelow(label)) {
        if (node->parent->deleted) {
            EXPECT_TRUE(node->deleted) << path;
        }
    }
    g_FileRecovery.FreeExplorerFatTree();
    EXPECT_EQ(testsupport::fileBytes(image_), before);
}

// Sub-folders get items with their placeholder; deleted ones the deleted
// images; a deleted folder whose first cluster a later file took gets none.
TEST_P(FatExplorerTest, TreeShowsFoldersWhoseFirstClusterStillHoldsThem) {
    FakeTree tree;
    const FatTreeNode* label = OpenEverything(tree);
    ASSERT_NE(label, nullptr);
    const explorer::Item top = tree.GetRootItem();
    EXPECT_EQ(tree.GetItemText(top), "Found partition");
    EXPECT_TRUE(tree.at(top).expanded);
    EXPECT_GE(tree.invalidations, 1);
    const explorer::Item trash = tree.childNamed(top, "Trash");
    ASSERT_NE(trash, 0u);
    EXPECT_EQ(tree.at(trash).images.normal, explorer::kDeletedFolderImages.normal);
    EXPECT_EQ(tree.at(trash).images.selected, explorer::kDeletedFolderImages.selected);
    EXPECT_EQ(tree.childTexts(trash), std::vector<std::string>{"Sub"});
    EXPECT_TRUE(tree.at(tree.childNamed(trash, "Sub")).checked);

    const explorer::Item lost = tree.childNamed(top, "Lost");
    ASSERT_NE(lost, 0u);
    EXPECT_TRUE(tree.childTexts(lost).empty());
    const FatTreeNode* gone = fatscantest::nodeAt(label, "Lost/Gone");
    ASSERT_NE(gone, nullptr);
    EXPECT_TRUE(gone->deleted && gone->contentLost && !gone->firstChild);

    // Asked again for an opened folder, the reader adds nothing twice.
    const explorer::Item docs = tree.childNamed(top, "Docs");
    const std::size_t items = tree.childTexts(docs).size();
    ASSERT_NE(Click(tree, docs), nullptr);
    EXPECT_EQ(g_FileRecovery.ExpandExplorerFat16Folder(0, kOffset, tree, docs, 1), 2);
    EXPECT_EQ(tree.childTexts(docs).size(), items);
}

INSTANTIATE_TEST_SUITE_P(Fat, FatExplorerTest, ::testing::ValuesIn(kImages), [](const auto& info) {
    std::string name = Base(info.param);
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

class FatExplorerFat16Test : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::UseDiskImages(fatscantest::fixture("fatexplorer", "fat16.img")));
        ASSERT_EQ(ReadRoot(false, "Found"), 2);
        g_FileRecovery.FillExplorerTree(tree_);
        top_ = tree_.GetRootItem();
    }
    void TearDown() override {
        g_FileRecovery.FreeExplorerFatTree();
        platform::UseDiskImages("");
    }

    FakeTree tree_;
    explorer::Item top_ = 0;
    recoverytest::BoxRecorder boxes_;
};

// Mixed and MIXED differ only in case: the second is shown renamed, and the
// item of each leads to its own node by its id.
TEST_F(FatExplorerFat16Test, ItemsOfNamesakesLeadToTheirOwnNodes) {
    const explorer::Item mixed = tree_.childNamed(top_, "Mixed");
    const explorer::Item renamed = tree_.childNamed(top_, "$Dir0");
    ASSERT_NE(mixed, 0u);
    ASSERT_NE(renamed, 0u);
    const FatTreeNode* first = Click(tree_, mixed);
    const FatTreeNode* second = Click(tree_, renamed);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->name, "Mixed");
    EXPECT_NE(first->firstCluster, second->firstCluster);
    EXPECT_EQ(g_FileRecovery.BuildItemPath(tree_, 0), 99);
}

// An item whose id matches no node finds nothing and leaves no node behind.
TEST_F(FatExplorerFat16Test, AnUnknownIdFindsNothing) {
    ASSERT_NE(Click(tree_, tree_.childNamed(top_, "Docs")), nullptr);
    const explorer::Item stray = tree_.InsertItem("Docs", explorer::kFolderImages, top_, 12345);
    EXPECT_EQ(g_FileRecovery.BuildItemPath(tree_, stray), 2);
    int attribute = -1;
    EXPECT_EQ(g_FileRecovery.FindExplorerFatNode(attribute), 1);
    EXPECT_EQ(attribute, 0);
    EXPECT_EQ(g_FileRecovery.GetExplorerFatNode(), nullptr);
    FakeList list;
    list.InsertItem(0, "old row", 0);
    EXPECT_EQ(g_FileRecovery.FillExplorerFileList(list), 2);
    EXPECT_EQ(list.GetItemCount(), 0);
}

// The files of a folder, the last on disk on top, with their size, type,
// first cluster and times as fls sees them; no folder and no deleted file.
TEST_F(FatExplorerFat16Test, FileListShowsLiveFilesLastOnDiskFirst) {
    const explorer::Item docs = tree_.childNamed(top_, "Docs");
    const FatTreeNode* folder = Click(tree_, docs);
    ASSERT_NE(folder, nullptr);
    ASSERT_EQ(g_FileRecovery.ExpandExplorerFat16Folder(0, kOffset, tree_, docs, 0), 2);
    FakeList list;
    ASSERT_EQ(g_FileRecovery.FillExplorerFileList(list), 2);
    EXPECT_EQ(list.names(),
              (std::vector<std::string>{"Read me first.txt", "PLAIN.TXT", "R27.TXT", "R21.TXT", "R00.TXT"}));
    EXPECT_EQ(list.images, std::vector<int>(5, explorer::kFileImage));
    const auto& row = list.rows[0];
    EXPECT_EQ(row[explorer::kColumnSize], "2.93 KB");
    EXPECT_EQ(row[explorer::kColumnType], "TXT");
    const FatTreeNode* file = fatscantest::nodeAt(folder, "Read me first.txt");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(row[explorer::kColumnLocation], std::to_string(file->firstCluster));
    EXPECT_GE(file->firstCluster, 2u);
    for (const auto& e : fatscantest::readFls(fatscantest::fixture("fatexplorer", "fat16.fls"))) {
        if (e.path != "Docs/Read me first.txt") continue;
        EXPECT_EQ(row[explorer::kColumnModified], explorer::DateTimeText(fatscantest::flsTime(e.columns[0])));
        EXPECT_EQ(row[explorer::kColumnCreated], explorer::DateTimeText(fatscantest::flsTime(e.columns[3])));
    }

    // Every file of the deleted folder is deleted: none is listed.
    const explorer::Item trash = tree_.childNamed(top_, "Trash");
    ASSERT_NE(Click(tree_, trash), nullptr);
    ASSERT_EQ(g_FileRecovery.ExpandExplorerFat16Folder(0, kOffset, tree_, trash, 0), 2);
    EXPECT_NE(g_FileRecovery.GetExplorerFatNode()->firstChild, nullptr);
    g_FileRecovery.FillExplorerFileList(list);
    EXPECT_EQ(list.GetItemCount(), 0);
}

// A root read, then the release: the explorer's tree is empty, the scans'
// results below their own root are as they were.
TEST_F(FatExplorerFat16Test, ReleaseEmptiesTheExplorerTreeAndLeavesScanResults) {
    g_FileRecovery.InitSession();
    FatTreeNode* scanned =
        AppendChild(g_FileRecovery.GetFatRoot(), static_cast<FatTreeNode*>(nullptr), MakeNode<FatTreeNode>());
    scanned->name = "scan result";
    ASSERT_EQ(ReadRoot(false, "Found"), 2);
    g_FileRecovery.FillExplorerTree(tree_);
    ASSERT_NE(Click(tree_, tree_.childNamed(tree_.GetRootItem(), "Docs")), nullptr);
    EXPECT_EQ(g_FileRecovery.FreeExplorerFatTree(), 0);
    EXPECT_EQ(g_FileRecovery.GetExplorerFatRoot()->firstChild, nullptr);
    EXPECT_EQ(g_FileRecovery.GetExplorerFatNode(), nullptr);
    int attribute = 0;
    EXPECT_EQ(g_FileRecovery.FindExplorerFatNode(attribute), 1);
    EXPECT_EQ(g_FileRecovery.GetFatRoot()->firstChild, scanned);
    EXPECT_EQ(scanned->name, "scan result");
    g_FileRecovery.FillExplorerTree(tree_);
    EXPECT_EQ(tree_.GetRootItem(), 0u);
}

TEST(FatExplorerSize, TextHasTwoDecimalsAndTheUnitOfItsBand) {
    const struct {
        double bytes;
        const char* text;
    } cases[] = {
        {0, "0.00 bite"},
        {512, "512.00 bite"},
        {1023, "1023.00 bite"},
        {1024, "1.00 KB"},
        {1536, "1.50 KB"},
        {1048575, "1024.00 KB"},
        {1048576, "1.00 MB"},
        {4294967295.0, "4.00 GB"},
        {1099511627776.0, "1024.00 GB"},
        {1099511627776.0 * 2, "2.00 TB"},
    };
    for (const auto& c : cases) EXPECT_EQ(CFileRecovery::FormatExplorerSize(c.bytes), c.text) << c.bytes;
}

// A partition that holds no FAT boot sector, or a disk that cannot be
// opened: the user is told, nothing is read, the process goes on.
TEST(FatExplorerFaults, NoFatBootSectorOrNoDeviceIsAMessageAndNoRead) {
    ASSERT_TRUE(platform::UseDiskImages(fatscantest::fixture("fatexplorer", "fat32.img")));
    const struct {
        int disk;
        std::uint64_t offset;
        const char* message;
    } cases[] = {
        {0, 0, "The boot sector of this partition holds no FAT file system."},  // the zeros before the volume
        {0, kOffset + 512, "The boot sector of this partition holds no FAT file system."},  // FSInfo
        {0, 1ULL << 40, "The boot sector of this partition can not be read."},
        {7, kOffset, "Open device failed."},
    };
    const std::string longLabel(600, 'L');
    for (const auto& c : cases) {
        recoverytest::BoxRecorder boxes;
        EXPECT_EQ(ReadRoot(true, longLabel, c.offset, c.disk), 0) << c.message;
        ASSERT_EQ(boxes.boxes().size(), 1u) << c.message;
        EXPECT_EQ(boxes.boxes()[0].text, c.message);
        const FatTreeNode* label = g_FileRecovery.GetExplorerFatRoot()->firstChild;
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->name, std::string(259, 'L'));
        EXPECT_EQ(label->firstChild, nullptr);
        FakeTree tree;
        g_FileRecovery.FillExplorerTree(tree);
        EXPECT_EQ(tree.childTexts(tree.GetRootItem()).size(), 0u);
    }
    g_FileRecovery.FreeExplorerFatTree();
    platform::UseDiskImages("");
}

NtfsTreeNode* AddNtfs(NtfsTreeNode* parent, const char* name, int attribute, std::uint64_t record,
                      std::uint64_t parentRecord) {
    NtfsTreeNode* node = AppendChild(parent, LastChild(parent), MakeNode<NtfsTreeNode>());
    node->name = name;
    node->attribute = attribute;
    node->recordNumber = record;
    node->parentRecord = parentRecord;
    return node;
}

// The NTFS result list: the live files whose parent record is the found
// folder's, the last on top, the size as a plain number; nothing for "Lost
// Files".
TEST(FatExplorerNtfsResultList, ListsTheFoundFoldersLiveFilesOnly) {
    recoverytest::startTreeSession();
    NtfsTreeNode* volume = AddNtfs(g_FileRecovery.GetNtfsRoot(), "C: (NTFS)", kAttrFolder, 5, 5);
    NtfsTreeNode* docs = AddNtfs(volume, "Docs", kAttrFolder, 40, 5);
    NtfsTreeNode* a = AddNtfs(docs, "a.txt", kAttrFile, 41, 40);
    a->size = 1536;
    a->extension = "txt";
    a->modified = {2009, 2, 21, 13, 57, 10};
    AddNtfs(docs, "gone.txt", kAttrFile, 42, 40)->deleted = 1;
    AddNtfs(docs, "stray.txt", kAttrFile, 43, 99);
    AddNtfs(docs, "Sub", kAttrFolder, 44, 40);
    AddNtfs(docs, "b.bin", kAttrFile, 45, 40);
    AddNtfs(volume, "Lost Files", kAttrLostFiles, ~0ULL, 5);
    AddNtfs(LastChild(volume), "orphan.txt", kAttrFile, 46, ~0ULL);

    FakeResultTree tree;
    const auto top = tree.InsertItem(volume->name, 0, 0, FakeResultTree::kInsertAtRoot, FakeResultTree::kInsertLast);
    const auto folder = tree.InsertItem("Docs", 0, 0, top, FakeResultTree::kInsertLast);
    const auto lost = tree.InsertItem("Lost Files", 0, 0, top, FakeResultTree::kInsertLast);
    int attribute = 0;
    ASSERT_EQ(g_FileRecovery.BuildItemPath(tree, folder), 2);
    ASSERT_EQ(g_FileRecovery.FindNtfsNode(attribute), 0);
    FakeList list;
    EXPECT_EQ(g_FileRecovery.FillNtfsResultFileList(list), 2);
    EXPECT_EQ(list.names(), (std::vector<std::string>{"b.bin", "a.txt"}));
    EXPECT_EQ(list.rows[1],
              (std::vector<std::string>{"a.txt", "1536", "txt", "41", "0-0-0 0:0:0", "2009-2-21 13:57:10"}));

    ASSERT_EQ(g_FileRecovery.BuildItemPath(tree, lost), 2);
    ASSERT_EQ(g_FileRecovery.FindNtfsNode(attribute), 0);
    g_FileRecovery.FillNtfsResultFileList(list);
    EXPECT_EQ(list.GetItemCount(), 0);
    recoverytest::endTreeSession();
}

}  // namespace
