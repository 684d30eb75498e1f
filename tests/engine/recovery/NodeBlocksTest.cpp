#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/recovery/NodeBlocks.h"
#include "engine/recovery/NodeStack.h"
#include "engine/recovery/ResultNodes.h"

namespace {

std::string LongName(std::size_t i) { return "a name too long to fit inside its string " + std::to_string(i); }

// Nodes made over three blocks keep what was written into each; the maker
// goes first, and the tree that took them (with nodes of the heap among
// them) is freed on another thread, as the release of old results does.
TEST(NodeBlocksTest, NodesOutliveTheirMakerAndAreFreedOnAnotherThread) {
    constexpr std::size_t kCount = 2 * NodeBlockMaker<NtfsTreeNode>::kNodesPerBlock + 3;
    OwnedNode<NtfsTreeNode> root = MakeNode<NtfsTreeNode>();
    NtfsTreeNode* folder = AppendChild(root.get(), static_cast<NtfsTreeNode*>(nullptr), MakeNode<NtfsTreeNode>());
    std::vector<NtfsTreeNode*> made;
    {
        NodeBlockMaker<NtfsTreeNode> maker;
        NtfsTreeNode* tail = nullptr;
        for (std::size_t i = 0; i < kCount; ++i) {
            OwnedNode<NtfsTreeNode> node(maker.make());
            node->name = LongName(i);
            node->recordNumber = i;
            made.push_back(node.get());
            tail = AppendChild(folder, tail, std::move(node));
        }
        // A node the tree never took frees itself too.
        OwnedNode<NtfsTreeNode> stray(maker.make());
        stray->name = LongName(kCount);
    }
    for (std::size_t i = 0; i < kCount; ++i) {
        ASSERT_EQ(made[i]->recordNumber, i);
        ASSERT_EQ(made[i]->name, LongName(i));
        ASSERT_EQ(made[i]->inBlock.set, 1);
        ASSERT_EQ(made[i]->checked, 0);
    }
    EXPECT_EQ(folder->inBlock.set, 0);
    // A copy lies where it was made: freeing it leaves the block alone.
    const auto copy = std::make_unique<NtfsTreeNode>(*made.front());
    EXPECT_EQ(copy->inBlock.set, 0);
    EXPECT_EQ(copy->name, LongName(0));
    std::thread release([&root] { root.reset(); });
    release.join();
    EXPECT_EQ(root, nullptr);
}

TEST(NodeStackTest, CellsPoppedAndPushedAgainKeepTheOrder) {
    NtfsTreeNode a, b, c;
    NodeStack<NtfsTreeNode> stack;
    stack.push(&a);
    stack.push(&b);
    EXPECT_EQ(stack.pop(), &b);
    stack.push(&c);
    stack.push(nullptr);
    EXPECT_EQ(stack.pop(), nullptr);
    EXPECT_EQ(stack.pop(), &c);
    EXPECT_EQ(stack.pop(), &a);
    EXPECT_TRUE(stack.empty());
    EXPECT_EQ(stack.pop(), nullptr);
    stack.push(&b);
    EXPECT_EQ(stack.peek(), &b);
}

}  // namespace
