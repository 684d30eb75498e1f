// The tri-state check boxes of a tree kept consistent: a state given to an
// item goes down to its descendants and up through its ancestors. The rules
// work on any tree through TriStateTreeAccess, so the tree control and an
// in-memory model share them.
#pragma once

#include <cstdint>

#include "engine/recovery/CheckBoxStates.h"

// State-image indices in bits 12 to 15 of a tree item's state.
inline constexpr int kStateNoBox = 0;
inline constexpr int kStatePartial = 2;

using TreeNodeId = std::uintptr_t;  // 0: no item
inline constexpr TreeNodeId kNoTreeNode = 0;

class TriStateTreeAccess {
public:
    virtual ~TriStateTreeAccess() = default;
    virtual TreeNodeId Parent(TreeNodeId item) const = 0;
    virtual TreeNodeId FirstChild(TreeNodeId item) const = 0;
    virtual TreeNodeId NextSibling(TreeNodeId item) const = 0;
    virtual TreeNodeId PrevSibling(TreeNodeId item) const = 0;
    virtual int StateIndex(TreeNodeId item) const = 0;
    virtual void SetStateIndex(TreeNodeId item, int index) = 0;
};

// A click on a box: checked becomes unchecked, anything else checked.
constexpr int ToggledStateIndex(int index) { return index == kStateChecked ? kStateUnchecked : kStateChecked; }

// The first child always takes `index`; later siblings only when they show a
// box. Every child is descended into.
void SetChildrenState(TriStateTreeAccess& tree, TreeNodeId item, int index);
// Ancestors of `item` after it took `index`: a parent whose children all agree
// takes their state, otherwise every boxed ancestor becomes partly checked.
void UpdateParentState(TriStateTreeAccess& tree, TreeNodeId item, int index);
// Gives `item` the index, its descendants too when `downwards`, then its
// ancestors. An index of 0 (no box) changes the item alone.
void ApplyCheckState(TriStateTreeAccess& tree, TreeNodeId item, int index, bool downwards);
