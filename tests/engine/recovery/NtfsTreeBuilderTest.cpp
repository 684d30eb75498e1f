#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/common/ProgressState.h"
#include "engine/recovery/NodeStack.h"
#include "engine/recovery/NtfsTreeBuilder.h"
#include "engine/recovery/ResultRelease.h"

namespace {

struct Spec {
    std::uint64_t record;
    std::uint64_t parent;
    const char* name;
    int attribute;
    bool deleted;
};

// Chains the entries so that each slot lists them in the order given.
std::unique_ptr<NtfsEntryTable> MakeTable(std::size_t slots, const std::vector<Spec>& specs) {
    auto table = std::make_unique<NtfsEntryTable>(slots);
    for (auto it = specs.rbegin(); it != specs.rend(); ++it) {
        NtfsFileEntry entry;
        entry.recordNumber = it->record;
        entry.parent = it->parent;
        entry.name = it->name;
        entry.attribute = it->attribute;
        entry.deleted = it->deleted ? 1 : 0;
        table->chain(std::move(entry));
    }
    return table;
}

std::vector<std::string> Names(const NtfsTreeNode* first) {
    std::vector<std::string> names;
    for (; first; first = first->next) names.push_back(first->name);
    return names;
}

class TreeBuild : public ::testing::Test {
protected:
    int build(std::unique_ptr<NtfsEntryTable> table) {
        table_ = std::move(table);
        params_.entryTable = &table_;
        params_.ntfsRoot = root_.get();
        params_.progress = &progress_;
        params_.busy = &busy_;
        return BuildNtfsTree(params_, "D: Data (NTFS)");
    }
    NtfsTreeNode* volume() const { return root_->firstChild; }

    OwnedNode<NtfsTreeNode> root_ = MakeNode<NtfsTreeNode>();
    std::unique_ptr<NtfsEntryTable> table_;
    ScanThreadParams params_;
    std::atomic<std::uint64_t> progress_{0};
    std::atomic<bool> busy_{true};
};

TEST_F(TreeBuild, EveryNamesakeOfATopLevelFolderGetsItsOwnName) {
    ASSERT_EQ(build(MakeTable(64, {{30, 5, "A", kAttrFolder, false},
                                   {31, 5, "A", kAttrFolder, true},
                                   {32, 5, "A", kAttrFile, true},
                                   {33, 5, "B", kAttrFolder, false},
                                   {34, 5, "B", kAttrFile, true},
                                   {35, 33, "inside", kAttrFile, true}})),
              2);
    EXPECT_EQ(Names(volume()->firstChild),
              (std::vector<std::string>{"Lost Files", "A", "$Dir0", "$Dir1", "B", "$Dir2"}));
    EXPECT_FALSE(busy_.load());
    // The deleted file inside B is listed, and so are B, the volume and the root.
    const NtfsTreeNode* b = volume()->firstChild->next->next->next->next;
    ASSERT_EQ(Names(b->firstChild), std::vector<std::string>{"inside"});
    EXPECT_TRUE(b->firstChild->listed && b->listed && volume()->listed && root_->listed);
    EXPECT_FALSE(volume()->firstChild->next->listed);  // folder A holds nothing listed
}

TEST_F(TreeBuild, OrphansGatherUnderLostFilesOneFolderPerMissingParent) {
    ASSERT_EQ(build(MakeTable(200, {{40, 90, "one.txt", kAttrFile, true},
                                    {41, 100, "first.txt", kAttrFile, true},
                                    {42, 100, "second.txt", kAttrFile, true},
                                    {43, 100, "third.txt", kAttrFile, true},
                                    {44, 100, "alive.txt", kAttrFile, false},
                                    {20, 100, "system.txt", kAttrFile, true},
                                    {45, 120, "subfolder", kAttrFolder, true}})),
              2);
    const NtfsTreeNode* lost = volume()->firstChild;
    ASSERT_EQ(lost->attribute, kAttrLostFiles);
    ASSERT_EQ(Names(lost->firstChild), (std::vector<std::string>{"$Dir0000002", "$Dir0000001"}));
    const NtfsTreeNode* dir100 = lost->firstChild;
    EXPECT_EQ(dir100->recordNumber, 100u);
    EXPECT_EQ(dir100->parentRecord, 5u);
    EXPECT_EQ(Names(dir100->firstChild), (std::vector<std::string>{"first.txt", "third.txt", "second.txt"}));
    EXPECT_EQ(dir100->firstChild->next->previous, dir100->firstChild);
    EXPECT_EQ(Names(dir100->next->firstChild), std::vector<std::string>{"one.txt"});
    for (std::size_t slot = 0; slot < table_->slotCount(); ++slot) EXPECT_EQ(table_->head(slot), nullptr);
}

TEST_F(TreeBuild, TableWithoutRootSlotGivesBareVolume) {
    ASSERT_EQ(build(MakeTable(5, {})), 2);
    EXPECT_EQ(volume()->name, "D: Data (NTFS)");
    EXPECT_EQ(volume()->firstChild, nullptr);
}

TEST_F(TreeBuild, LostFolderNamesStayUniqueBeyondSevenDigits) {
    EXPECT_EQ(LostFolderName(1), "$Dir0000001");
    EXPECT_EQ(LostFolderName(9999999), "$Dir9999999");
    EXPECT_EQ(LostFolderName(10000000), "$Dir10000000");
}

TEST_F(TreeBuild, StopLeavesConsistentTreeAndClearsFlags) {
    g_bStopRequested = true;
    EXPECT_EQ(build(MakeTable(64, {{30, 5, "A", kAttrFolder, false}, {31, 30, "x", kAttrFile, true}})), 0);
    EXPECT_FALSE(g_bStopRequested.load());
    EXPECT_FALSE(busy_.load());
}

// The walk over every chained entry runs along the store until a slot is
// taken, along the chains after: both see each chained entry once, and none
// that left its chain or that the table refused.
TEST(NtfsEntryTableTest, VisitsEachChainedEntryOnceWhateverWasTaken) {
    auto table = MakeTable(64, {{30, 5, "a", kAttrFile, true},
                                {31, 7, "b", kAttrFile, true},
                                {32, 5, "c", kAttrFolder, false},
                                {33, 64, "outside", kAttrFile, true},
                                {34, 9, "d", kAttrFile, false}});
    const auto visited = [&] {
        std::multiset<std::uint64_t> records;
        table->forEachChained([&](const NtfsChainedEntry& e) { records.insert(e.node->recordNumber); });
        return records;
    };
    const std::multiset<std::uint64_t> all{30, 31, 32, 34};
    EXPECT_EQ(visited(), all);
    NtfsChainedEntry* five = table->take(5);
    EXPECT_EQ(visited(), (std::multiset<std::uint64_t>{31, 34}));
    table->restore(5, five);
    EXPECT_EQ(visited(), all);
    table->freeSlot(7);
    EXPECT_EQ(visited(), (std::multiset<std::uint64_t>{30, 32, 34}));
    table->clear();
    EXPECT_TRUE(visited().empty());
    NtfsFileEntry again;
    again.recordNumber = 40;
    again.parent = 9;
    table->chain(std::move(again));
    EXPECT_EQ(visited(), std::multiset<std::uint64_t>{40});
}

}  // namespace

// A Fast Scan keeps one node and one chained entry per deleted file, a
// hundred thousand and more on a used volume: a field that adds padding costs
// megabytes of the scan's peak. (A node holds a name of up to 37 characters
// itself, which would otherwise take a heap block of its own.)
TEST(NtfsScanMemory, EntriesAndNodesStayCompact) {
    if constexpr (sizeof(void*) == 8 && sizeof(std::string) == 32) {
        EXPECT_LE(sizeof(NtfsChainedEntry), 24u);
        EXPECT_LE(sizeof(NtfsTreeNode), 184u);
    }
}
