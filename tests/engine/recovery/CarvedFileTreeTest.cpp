// Filing carved files: 501 to a folder, overflow folders in front, newest
// file first, and the names and extensions of every type.
#include "engine/carve/DeepScanTypes.h"
#include "engine/recovery/CarvedFileTree.h"
#include "engine/recovery/ResultRelease.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The smallest tree to file into: a root that owns the nodes and one "Recovered Files" node under
// it. root must stay declared before recovered, whose initialiser appends to it.
struct Tree {
    OwnedNode<CarvedFileNode> root = MakeNode<CarvedFileNode>();
    CarvedFileNode* recovered =
        AppendChild(root.get(), static_cast<CarvedFileNode*>(nullptr), MakeNode<CarvedFileNode>());
    Tree() { recovered->name = "Recovered Files"; }
    void AddFolder(int type) { AppendChild(recovered, LastChild(recovered), NewTypeFolderNode(type)); }
    void AddFile(int type, int n) {
        AddCarvedFile(recovered, type, 512u * static_cast<unsigned>(n), 100, n, engine::DeepScanTypeExtension(type),
                      CarvedFileName(type, n));
    }
};

// 1503 is three times 501: files 0-500 fill the jpg folder added here, 501 opens a new one in
// front of all others, and 1002 another in front of that. The doc folder so ends up third, still
// before the first jpg folder.
TEST(CarvedFileTree, FolderTakes501FilesAndOverflowFoldersGoInFront) {
    Tree tree;
    tree.AddFolder(engine::kTypeDoc);
    tree.AddFolder(engine::kTypeJpg);
    for (int n = 0; n < 1503; ++n) tree.AddFile(engine::kTypeJpg, n);
    std::vector<std::string> names;
    std::vector<int> counts;
    std::vector<std::pair<int, int>> ranges;  // first child's number, last child's
    for (CarvedFileNode* f = tree.recovered->firstChild; f; f = f->next) {
        counts.push_back(f->folderFileCount);
        // With the newest file first, the first child has the highest number. The empty doc folder
        // adds no pair, so ranges gets three entries and counts four.
        if (f->firstChild) ranges.emplace_back(f->firstChild->fileNumber, LastChild(f)->fileNumber);
        AppendRangeSuffix(f);
        names.push_back(f->name);
        for (CarvedFileNode* file = f->firstChild; file; file = file->next) EXPECT_EQ(file->parent, f);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"recovered_jpg_files(1002-1502)", "recovered_jpg_files(501-1001)",
                                               "recovered_doc_files", "recovered_jpg_files(0-500)"}));
    EXPECT_EQ(counts, (std::vector<int>{501, 501, 0, 501}));
    EXPECT_EQ(ranges, (std::vector<std::pair<int, int>>{{1502, 1002}, {1001, 501}, {500, 0}}));
    // Putting a folder in front must set both directions of the list: no previous for the new
    // first, and the new first as previous of the old one.
    EXPECT_EQ(tree.recovered->firstChild->previous, nullptr);
    EXPECT_EQ(tree.recovered->firstChild->next->previous, tree.recovered->firstChild);
}

TEST(CarvedFileTree, NamesAndExtensionsOfEveryType) {
    // The word in the name and the ending after the dot can differ: "maya" and "mb" here, "3gp4"
    // for both below.
    EXPECT_EQ(CarvedFileName(engine::kTypeMaya, 3), "recovered_maya_file(3).mb");
    EXPECT_EQ(CarvedFileName(engine::kType3gp4, 0), "recovered_3gp4_file(0).3gp4");
    // A number outside the types still gives a folder node, only without a name.
    const OwnedNode<CarvedFileNode> outside = NewTypeFolderNode(42);
    EXPECT_EQ(outside->name, "");
    EXPECT_EQ(outside->attribute, kAttrFolder);
}

TEST(CarvedFileTree, FileNodeKeepsWholeFourCharacterExtensionsAndCutsLongerText) {
    Tree tree;
    tree.AddFolder(engine::kTypeMaya);
    tree.AddFile(engine::kTypeMaya, 0);
    const CarvedFileNode* file = tree.recovered->firstChild->firstChild;
    EXPECT_EQ(file->extension, "maya");
    EXPECT_EQ(file->attribute, kAttrFile);
    EXPECT_EQ(file->type, engine::kTypeMaya);
    // Both texts are over their limits: 8 characters are cut to 5, and 300 to 255.
    const OwnedNode<CarvedFileNode> cut = NewCarvedFileNode(1, 0, 1, 0, "abcdefgh", std::string(300, 'x'));
    EXPECT_EQ(cut->extension, "abcde");
    EXPECT_EQ(cut->name.size(), 255u);
}

}  // namespace
