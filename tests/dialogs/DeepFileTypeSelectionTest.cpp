/*
 * Checks which type numbers a tick in the deep scan's file type tree chooses, without opening a
 * window. TypeTreeModel keeps the tree in a vector and offers it to ApplyCheckState through
 * TriStateTreeAccess, so a Click runs the tick propagation on memory alone. Collect then hands the
 * texts of the ticked leaves to SelectDeepScanTypes, and Chosen turns the answer into a set of
 * type numbers to compare. Items are found by their exact text, so the strings in the tests must
 * match the table's to the letter, spaces included.
 */
#include "controls/TriStateTree.h"
#include "dialogs/DeepFileTypeTable.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// The dialog's tree in memory: root, six groups, their types; ids are
// indices + 1 into `nodes`.
class TypeTreeModel : public TriStateTreeAccess {
public:
    // A parent is added before its children and the types of a group in table order, so vector
    // order is also sibling order, which Scan relies on. The nodes hold views of the texts, not
    // copies: the table's texts must outlive the model.
    TypeTreeModel() {
        root = Add(kDeepFileTypeRootText, kNoTreeNode);
        for (const DeepFileTypeGroup& group : DeepFileTypeGroups()) {
            const TreeNodeId g = Add(group.text, root);
            groups.push_back(g);
            for (const DeepFileTypeEntry& type : group.types) Add(type.text, g);
        }
    }
    TreeNodeId Find(std::string_view text) const {
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            if (nodes[i].text == text) return i + 1;
        }
        return kNoTreeNode;
    }
    // The new state is worked out from the item's own present state; ApplyCheckState then carries
    // it to the item's relatives through the overrides below.
    void Click(std::string_view text) {
        const TreeNodeId item = Find(text);
        ApplyCheckState(*this, item, ToggledStateIndex(StateIndex(item)), true);
    }
    int State(std::string_view text) const { return StateIndex(Find(text)); }
    // What the dialog collects: the ticked leaves (state not "unchecked").
    DeepScanTypeSelection Collect() const {
        std::vector<std::string_view> ticked;
        // The parent tells a leaf from the rest: the root has none and a group has the root. Group
        // and root texts are thus left out even when they are checked.
        for (const Node& n : nodes) {
            if (n.parent != kNoTreeNode && n.parent != root && n.state != kStateUnchecked) ticked.push_back(n.text);
        }
        return SelectDeepScanTypes(ticked);
    }

    TreeNodeId Parent(TreeNodeId i) const override { return At(i).parent; }
    TreeNodeId FirstChild(TreeNodeId i) const override { return Scan(0, +1, i); }
    // An id is its index + 1, so the id itself is the index of the node after it. For id 3, at
    // index 2, the next sibling is sought from index 3 upward and the previous one from index 1
    // downward.
    TreeNodeId NextSibling(TreeNodeId i) const override { return Scan(static_cast<long>(i), +1, At(i).parent); }
    TreeNodeId PrevSibling(TreeNodeId i) const override { return Scan(static_cast<long>(i) - 2, -1, At(i).parent); }
    int StateIndex(TreeNodeId i) const override { return At(i).state; }
    void SetStateIndex(TreeNodeId i, int index) override { nodes.at(i - 1).state = index; }

    TreeNodeId root = kNoTreeNode;
    std::vector<TreeNodeId> groups;

private:
    struct Node {
        std::string_view text;
        TreeNodeId parent;
        int state = kStateUnchecked;
    };
    // at() throws for an id that belongs to no node, so a wrong id ends the test instead of
    // reading outside the vector.
    const Node& At(TreeNodeId i) const { return nodes.at(i - 1); }
    TreeNodeId Add(std::string_view text, TreeNodeId parent) {
        nodes.push_back({text, parent});
        // The size after the push is the new node's id: the first node, at index 0, gets id 1.
        return nodes.size();
    }
    // The first node from index `from` on, walking by `step`, under `parent`.
    TreeNodeId Scan(long from, int step, TreeNodeId parent) const {
        // The index is signed so that a walk backwards can reach -1 and stop; PrevSibling of id 1
        // already starts there and finds nothing.
        for (long i = from; i >= 0 && i < static_cast<long>(nodes.size()); i += step) {
            if (nodes[static_cast<std::size_t>(i)].parent == parent) return static_cast<TreeNodeId>(i + 1);
        }
        return kNoTreeNode;
    }
    std::vector<Node> nodes;
};

// The selection is indexed by type number, so the set holds the numbers themselves. Each flag must
// be exactly 0 or 1, which the plain truth test below would not notice.
std::set<int> Chosen(const DeepScanTypeSelection& selection) {
    std::set<int> chosen;
    for (std::size_t t = 0; t < selection.size(); ++t) {
        EXPECT_TRUE(selection[t] == 0 || selection[t] == 1);
        if (selection[t]) chosen.insert(static_cast<int>(t));
    }
    return chosen;
}

TEST(DeepFileTypeTable, SixGroupsFortyTypesEachTypeNumberOnce) {
    std::set<int> types;
    std::size_t count = 0;
    for (const DeepFileTypeGroup& group : DeepFileTypeGroups()) {
        for (const DeepFileTypeEntry& entry : group.types) {
            types.insert(entry.type);
            ++count;
        }
    }
    EXPECT_EQ(DeepFileTypeGroups().size(), 6u);
    EXPECT_EQ(count, 40u);
    // The set drops repeats, so it is as large as the count only if no two entries share a number.
    EXPECT_EQ(types.size(), 40u);
    EXPECT_EQ(types.count(engine::kTypeHtm), 0u);  // htm has no item
    EXPECT_EQ(*types.begin(), 1);
    EXPECT_EQ(*types.rbegin(), engine::kDeepScanTypeCount);
}

TEST(DeepFileTypeSelection, TickingTheRootChoosesEveryTypeButHtm) {
    TypeTreeModel tree;
    tree.Click(kDeepFileTypeRootText);
    for (TreeNodeId g : tree.groups) EXPECT_EQ(tree.StateIndex(g), kStateChecked);
    std::set<int> want;
    for (int t = 1; t <= 41; ++t) {
        if (t != engine::kTypeHtm) want.insert(t);
    }
    EXPECT_EQ(Chosen(tree.Collect()), want);

    // With everything ticked this click unticks one leaf: its group and the root turn partial,
    // while a group beside it stays checked.
    tree.Click("*.png  (Portable Network Graphics)");
    EXPECT_EQ(tree.State("Pictures   *.*"), kStatePartial);
    EXPECT_EQ(tree.State(kDeepFileTypeRootText), kStatePartial);
    EXPECT_EQ(tree.State("Musics   *.*"), kStateChecked);
    EXPECT_EQ(Chosen(tree.Collect()).count(engine::kTypePng), 0u);
}

TEST(DeepFileTypeSelection, TickingOneGroupChoosesExactlyItsTypes) {
    TypeTreeModel tree;
    tree.Click("Other Files   *.*");
    EXPECT_EQ(Chosen(tree.Collect()), (std::set<int>{4, 5, 6, 11, 12, 13, 31, 34, 35, 36, 41}));
    EXPECT_EQ(tree.State(kDeepFileTypeRootText), kStatePartial);
}

TEST(DeepFileTypeSelection, LastTypeOfAGroupChecksTheGroupAndThenTheRoot) {
    TypeTreeModel tree;
    for (const DeepFileTypeGroup& group : DeepFileTypeGroups()) {
        if (group.text != "Musics   *.*") tree.Click(group.text);
    }
    const char* musics[] = {"*.mp3  (Digital Audio)", "*.wma  (Windows Media Audio Files)", "*.mid  (MIDI Sequence)",
                            "*.wav  (Wave Sound)"};
    for (const char* type : musics) {
        // Looked at before each of the four clicks: three ticked types out of four must not yet
        // check the root, though every other group is full.
        EXPECT_NE(tree.State(kDeepFileTypeRootText), kStateChecked);
        tree.Click(type);
    }
    EXPECT_EQ(tree.State("Musics   *.*"), kStateChecked);
    EXPECT_EQ(tree.State(kDeepFileTypeRootText), kStateChecked);
    // A partly checked group clicked becomes checked with all its types.
    tree.Click("*.mid  (MIDI Sequence)");
    EXPECT_EQ(tree.State("Musics   *.*"), kStatePartial);
    tree.Click("Musics   *.*");
    EXPECT_EQ(tree.State("*.mid  (MIDI Sequence)"), kStateChecked);
    EXPECT_EQ(tree.State(kDeepFileTypeRootText), kStateChecked);
}

TEST(DeepFileTypeSelection, TypesWithUnusualNumbersAndTextsNoTypeHas) {
    struct Case {
        const char* text;
        int type;
    };
    // Spacing is part of the text: the rar and 3ds items have one space before the bracket, the
    // others two. The rar text with two spaces is therefore among the near misses below.
    const Case cases[] = {{"*.ma  (MAYA Files)", 41},
                          {"*.3gp4  (3gp4 Files)", 33},
                          {"*.mp4  (MPEG-4 Files)", 7},
                          {"*.rar (WinRAR Compressed Files)", 9},
                          {"*.3ds (3DS Files)", 12}};
    for (const Case& c : cases) {
        const std::string_view texts[] = {c.text};
        EXPECT_EQ(Chosen(SelectDeepScanTypes(texts)), (std::set<int>{c.type})) << c.text;
    }
    // Exact and case-sensitive: a near text or a group text chooses nothing.
    const std::string_view near[] = {"*.rar  (WinRAR Compressed Files)", "*.MA  (MAYA Files)", "Pictures   *.*", ""};
    EXPECT_TRUE(Chosen(SelectDeepScanTypes(near)).empty());
}

}  // namespace
