/*
 * Spreads a check state through a tree, keeping nothing of its own between calls. ApplyCheckState
 * sets the item, then its descendants, then its ancestors; the upward walk relies on the item
 * already having its new index and so compares only the siblings.
 */
#include "controls/TriStateTree.h"

#include <vector>

void SetChildrenState(TriStateTreeAccess& tree, TreeNodeId item, int index) {
    // An explicit stack: a deep tree never runs the thread's stack out.
    std::vector<TreeNodeId> parents{item};
    while (!parents.empty()) {
        const TreeNodeId parent = parents.back();
        parents.pop_back();
        bool first = true;
        for (TreeNodeId child = tree.FirstChild(parent); child != kNoTreeNode; child = tree.NextSibling(child)) {
            if (first || tree.StateIndex(child) != kStateNoBox) tree.SetStateIndex(child, index);
            first = false;
            parents.push_back(child);
        }
    }
}

namespace {

// The first sibling state, walking with `step`, that is neither n nor 0; n
// when all agree.
template <typename Step>
int FirstDisagreeing(const TriStateTreeAccess& tree, TreeNodeId item, int n, Step step) {
    for (TreeNodeId s = step(item); s != kNoTreeNode; s = step(s)) {
        const int index = tree.StateIndex(s);
        if (index != n && index != kStateNoBox) return index;
    }
    return n;
}

}  // namespace

void UpdateParentState(TriStateTreeAccess& tree, TreeNodeId item, int n) {
    for (TreeNodeId parent = tree.Parent(item); parent != kNoTreeNode; parent = tree.Parent(item)) {
        int seen = FirstDisagreeing(tree, item, n, [&](TreeNodeId s) { return tree.NextSibling(s); });
        // The walk starts at the item, not at the parent's first child, so both directions are
        // needed to see all siblings.
        if (seen == n) seen = FirstDisagreeing(tree, item, n, [&](TreeNodeId s) { return tree.PrevSibling(s); });
        if (seen != n) {
            // A partly checked parent makes its own ancestors partly checked too, so siblings
            // further up need no look: one unchecked sibling of a checked item settles the whole
            // chain.
            for (TreeNodeId a = parent; a != kNoTreeNode; a = tree.Parent(a)) {
                if (tree.StateIndex(a) != kStateNoBox) tree.SetStateIndex(a, kStatePartial);
            }
            return;
        }
        if (tree.StateIndex(parent) != kStateNoBox) tree.SetStateIndex(parent, n);
        item = parent;
    }
}

void ApplyCheckState(TriStateTreeAccess& tree, TreeNodeId item, int index, bool downwards) {
    tree.SetStateIndex(item, index);
    if (index == kStateNoBox) return;
    if (downwards) SetChildrenState(tree, item, index);
    UpdateParentState(tree, item, index);
}
