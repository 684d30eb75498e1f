// Explicit stacks for walking result trees without recursion, so that no walk
// depends on how deep the folder tree is.
#pragma once

#include "engine/recovery/ResultNodes.h"

// One cell of a walk's stack. The bottom cell holds nothing and is never popped.
template <typename Node>
struct NodeStackCell {
    Node* node = nullptr;
    NodeStackCell* up = nullptr;    // the cell pushed after this one
    NodeStackCell* down = nullptr;  // the cell pushed before this one
};

// Allocates a cell holding `node` (null nodes too) above `top` and makes it the
// top; returns 2. Out of memory ends the process.
int PushFatNode(NodeStackCell<FatTreeNode>*& top, FatTreeNode* node);
int PushNtfsNode(NodeStackCell<NtfsTreeNode>*& top, NtfsTreeNode* node);
int PushCarvedNode(NodeStackCell<CarvedFileNode>*& top, CarvedFileNode* node);

// On an empty stack (the top has no down link) changes nothing, `out`
// included; otherwise stores the top's node in `out` and frees the top cell.
// Returns 2 in both cases.
int PopFatNode(NodeStackCell<FatTreeNode>*& top, FatTreeNode*& out);
int PopNtfsNode(NodeStackCell<NtfsTreeNode>*& top, NtfsTreeNode*& out);
int PopCarvedNode(NodeStackCell<CarvedFileNode>*& top, CarvedFileNode*& out);

// A stack with its bottom cell; frees every cell left when it goes, so a walk
// that stops half way leaks nothing. A popped cell is kept for the next push
// rather than freed: a walk asks the heap for as many cells as its deepest
// stack holds, not for one per node.
template <typename Node>
class NodeStack {
public:
    NodeStack();
    ~NodeStack();
    NodeStack(const NodeStack&) = delete;
    NodeStack& operator=(const NodeStack&) = delete;

    void push(Node* node);
    // The top node, removed; null (and nothing changed) when the stack is empty.
    Node* pop();
    bool empty() const { return top_->down == nullptr; }
    Node* peek() const { return top_->node; }

private:
    NodeStackCell<Node> bottom_;
    NodeStackCell<Node>* top_ = &bottom_;
    NodeStackCell<Node>* spare_ = nullptr;  // popped cells, chained by their down links
};

extern template class NodeStack<FatTreeNode>;
extern template class NodeStack<NtfsTreeNode>;
extern template class NodeStack<CarvedFileNode>;

// Visits the nodes from `first` on in pre-order: a node before its children,
// the children before the node's next sibling, siblings in list order.
// `visit(node)` returns false to stop the walk; WalkTree then returns false.
template <typename Node, typename Visit>
bool WalkTree(Node* first, Visit&& visit) {
    NodeStack<Node> stack;
    stack.push(first);
    while (!stack.empty()) {
        while (Node* node = stack.peek()) {
            if (!visit(node)) return false;
            stack.push(node->firstChild);
        }
        stack.pop();
        if (stack.empty()) break;
        Node* done = stack.pop();
        stack.push(done->next);
    }
    return true;
}
