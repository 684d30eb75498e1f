/*
 * Checks how an item of a tree control is traced back to its node in the result trees, and the
 * node stack and tree walk on small hand-built trees. BuildItemPath collects the texts from the
 * root item down to the chosen item, and FindNtfsNode then follows that stored path through the
 * NTFS tree and leaves the node and its parent to be fetched by getters. Path and result are kept
 * in g_FileRecovery, so a path must be built before each search, and the fixture resets the
 * session around every test.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "RecoveryTestSupport.h"
#include "engine/recovery/FileRecovery.h"
#include "engine/recovery/NodeStack.h"
#include "engine/recovery/ResultRelease.h"

namespace {

// Appends after the current last child, so siblings keep the order of the calls; the walk and
// first-match tests depend on that.
NtfsTreeNode* AddChild(NtfsTreeNode* parent, const std::string& name, int attribute = kAttrFolder) {
    NtfsTreeNode* node = AppendChild(parent, LastChild(parent), MakeNode<NtfsTreeNode>());
    node->name = name;
    node->attribute = attribute;
    return node;
}

// A tree control holding items with texts and parents; item 1 is the root item.
class FakeTree : public TreeItemSource {
public:
    Item add(Item parent, std::string text) {
        items_.push_back({parent, std::move(text)});
        // The new size is the item's number, so numbers start at 1 and 0 stays free to mean no
        // item. The root must therefore be added first, with parent 0.
        return items_.size();
    }
    Item rootItem() const override { return 1; }
    // Item 0 has no entry here, so a climb towards the root has to stop before asking for its
    // parent or text.
    Item parentItem(Item item) const override { return items_[item - 1].parent; }
    std::string itemText(Item item) const override { return items_[item - 1].text; }

private:
    struct Entry {
        Item parent;
        std::string text;
    };
    std::vector<Entry> items_;
};

class ResultTreeTest : public ::testing::Test {
protected:
    void SetUp() override { g_FileRecovery.InitSession(); }
    void TearDown() override { g_FileRecovery.InitSession(); }
    recoverytest::BoxRecorder boxes_;
};

TEST(NodeStackTest, NullPushedAndPoppedLeavesStackAsBefore) {
    // The bottom cell holds no pushed node: the stack is empty when top points at it again, as the
    // last check shows.
    NodeStackCell<NtfsTreeNode> bottom;
    NodeStackCell<NtfsTreeNode>* top = &bottom;
    NtfsTreeNode node;
    PushNtfsNode(top, &node);
    PushNtfsNode(top, nullptr);
    // Preset to a real node, so that the popped null is seen to overwrite it.
    NtfsTreeNode* out = &node;
    EXPECT_EQ(PopNtfsNode(top, out), 2);
    EXPECT_EQ(out, nullptr);
    PopNtfsNode(top, out);
    EXPECT_EQ(out, &node);
    // Empty: nothing changes, the output included.
    NtfsTreeNode* untouched = &node;
    // Popping an empty stack returns 2 just as popping a stored null does; only the untouched
    // output tells them apart.
    EXPECT_EQ(PopNtfsNode(top, untouched), 2);
    EXPECT_EQ(untouched, &node);
    EXPECT_EQ(top, &bottom);
}

TEST(NodeStackTest, WalkVisitsNodeThenChildrenThenNextSibling) {
    const OwnedNode<NtfsTreeNode> root = MakeNode<NtfsTreeNode>();
    NtfsTreeNode* a = AddChild(root.get(), "a");
    NtfsTreeNode* b = AddChild(a, "b");
    // The tree is a(b(d), c), e, although c is added after d: the walk goes down to d before it
    // moves on to c, which gives "abdce".
    AddChild(b, "d");
    AddChild(a, "c");
    AddChild(root.get(), "e");
    std::string order;
    WalkTree(root->firstChild, [&](NtfsTreeNode* n) {
        order += n->name;
        return true;
    });
    EXPECT_EQ(order, "abdce");
}

TEST_F(ResultTreeTest, EmptyTreesAnswerNotFound) {
    // An odd starting value, so the check for 0 proves that the search resets it even when it
    // finds nothing.
    int attribute = -5;
    EXPECT_EQ(g_FileRecovery.FindNtfsNode(attribute), 99);
    EXPECT_EQ(attribute, 0);
    EXPECT_EQ(g_FileRecovery.FindCarvedNode(), 99);
    // On an empty tree the FAT search answers 1, where the NTFS and carved searches answer 99.
    EXPECT_EQ(g_FileRecovery.FindFatNode(attribute), 1);
    EXPECT_EQ(g_FileRecovery.GetFoundNtfsNode(), nullptr);
}

TEST_F(ResultTreeTest, ItemPathLeadsToNodeCaseInsensitivelyFirstSiblingWins) {
    NtfsTreeNode* volume = AddChild(g_FileRecovery.GetNtfsRoot(), "C: Data (NTFS)");
    NtfsTreeNode* upper = AddChild(volume, "Photos");
    // Also matches the item text "photos", but comes second and has no children, so the search
    // must enter the first sibling to reach the file.
    AddChild(volume, "PHOTOS");
    NtfsTreeNode* file = AddChild(upper, "pic.jpg", kAttrFile);

    FakeTree tree;
    const auto root = tree.add(0, "c: data (ntfs)");
    const auto folder = tree.add(root, "photos");
    const auto item = tree.add(folder, "PIC.JPG");

    ASSERT_EQ(g_FileRecovery.BuildItemPath(tree, item), 2);
    EXPECT_EQ(g_FileRecovery.GetItemPath().components(),
              (std::vector<std::string>{"c: data (ntfs)", "photos", "PIC.JPG"}));
    int attribute = 0;
    ASSERT_EQ(g_FileRecovery.FindNtfsNode(attribute), 0);
    EXPECT_EQ(g_FileRecovery.GetFoundNtfsNode(), file);
    EXPECT_EQ(g_FileRecovery.GetFoundNtfsParent(), upper);
    EXPECT_EQ(attribute, kAttrFile);

    // A path of only the root item finds the top node.
    g_FileRecovery.BuildItemPath(tree, root);
    ASSERT_EQ(g_FileRecovery.FindNtfsNode(attribute), 0);
    EXPECT_EQ(g_FileRecovery.GetFoundNtfsNode(), volume);
}

TEST_F(ResultTreeTest, NullItemEmptiesPathAndSearchFindsNothing) {
    AddChild(g_FileRecovery.GetNtfsRoot(), "vol");
    FakeTree tree;
    tree.add(0, "vol");
    // Builds a valid path first, so that the null item is seen to empty it.
    g_FileRecovery.BuildItemPath(tree, 1);
    EXPECT_EQ(g_FileRecovery.BuildItemPath(tree, 0), 99);
    EXPECT_TRUE(g_FileRecovery.GetItemPath().empty());
    int attribute = 0;
    // With a tree present but no path the answer is 1, unlike the 99 for an empty tree.
    EXPECT_EQ(g_FileRecovery.FindNtfsNode(attribute), 1);
}

TEST_F(ResultTreeTest, LongTextsAreCutAndMatchNothing) {
    const std::string name255(255, 'n');
    const std::string name259(259, 'm');
    NtfsTreeNode* volume = AddChild(g_FileRecovery.GetNtfsRoot(), "vol");
    AddChild(volume, name255);
    // This name has 260 characters, one more than the text that remains after the cut can match.
    AddChild(volume, name259 + "x");
    FakeTree tree;
    const auto root = tree.add(0, "vol");
    const auto exact = tree.add(root, name255);
    const auto longer = tree.add(root, name259 + "x");
    int attribute = 0;
    g_FileRecovery.BuildItemPath(tree, exact);
    ASSERT_EQ(g_FileRecovery.FindNtfsNode(attribute), 0);
    EXPECT_EQ(g_FileRecovery.GetFoundNtfsNode()->name, name255);
    g_FileRecovery.BuildItemPath(tree, longer);
    EXPECT_EQ(g_FileRecovery.GetItemPath().components().back().size(), kPathComponentChars);
    // The search still answers 0 and reports the deepest node it matched, so 0 alone does not mean
    // that the whole path was found.
    ASSERT_EQ(g_FileRecovery.FindNtfsNode(attribute), 0);
    EXPECT_EQ(g_FileRecovery.GetFoundNtfsNode(), volume);  // the cut text matched nothing below it
}

}  // namespace
