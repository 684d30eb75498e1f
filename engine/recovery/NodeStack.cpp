/*
 * Keeps the stacks of linked cells that tree walks use, written once as templates behind named
 * functions for each node type. A stack stands on a bottom cell whose down link is null, which is
 * how an empty one is told. NodeStack moves popped cells to a spare chain and reuses them, so push
 * asks the heap only when that chain is empty.
 */
#include "engine/recovery/NodeStack.h"

#include <new>
#include <utility>

#include "engine/common/ErrorBox.h"

namespace {

template <typename Node>
int Push(NodeStackCell<Node>*& top, Node* node) {
    auto* cell = new (std::nothrow) NodeStackCell<Node>{node, nullptr, top};
    if (!cell) ExitOutOfMemory();
    top->up = cell;
    top = cell;
    return 2;
}

template <typename Node>
int Pop(NodeStackCell<Node>*& top, Node*& out) {
    if (top->down == nullptr) return 2;
    NodeStackCell<Node>* old = top;
    out = old->node;
    top = old->down;
    top->up = nullptr;
    delete old;
    return 2;
}

}  // namespace

int PushFatNode(NodeStackCell<FatTreeNode>*& top, FatTreeNode* node) { return Push(top, node); }
int PushNtfsNode(NodeStackCell<NtfsTreeNode>*& top, NtfsTreeNode* node) { return Push(top, node); }
int PushCarvedNode(NodeStackCell<CarvedFileNode>*& top, CarvedFileNode* node) { return Push(top, node); }
int PopFatNode(NodeStackCell<FatTreeNode>*& top, FatTreeNode*& out) { return Pop(top, out); }
int PopNtfsNode(NodeStackCell<NtfsTreeNode>*& top, NtfsTreeNode*& out) { return Pop(top, out); }
int PopCarvedNode(NodeStackCell<CarvedFileNode>*& top, CarvedFileNode*& out) { return Pop(top, out); }

template <typename Node>
NodeStack<Node>::NodeStack() = default;

// Popping first moves the remaining cells to the spare chain, so one loop frees them all; the
// bottom cell is a member and is not deleted.
template <typename Node>
NodeStack<Node>::~NodeStack() {
    while (!empty()) pop();
    while (spare_) delete std::exchange(spare_, spare_->down);
}

template <typename Node>
void NodeStack<Node>::push(Node* node) {
    if (!spare_) {
        Push(top_, node);
        return;
    }
    NodeStackCell<Node>* cell = std::exchange(spare_, spare_->down);
    *cell = {node, nullptr, top_};
    top_->up = cell;
    top_ = cell;
}

template <typename Node>
Node* NodeStack<Node>::pop() {
    if (empty()) return nullptr;
    NodeStackCell<Node>* cell = std::exchange(top_, top_->down);
    top_->up = nullptr;
    // The cell is not freed here, so its node can still be read below; its down link now chains
    // spares.
    cell->down = std::exchange(spare_, cell);
    return cell->node;
}

template class NodeStack<FatTreeNode>;
template class NodeStack<NtfsTreeNode>;
template class NodeStack<CarvedFileNode>;
