#include "engine/recovery/ResultTreeControl.h"

#include <vector>

#include "engine/recovery/FileRecovery.h"

int ResultTreeControl::SetCheckRecursive(Item item, unsigned state, unsigned /*mask*/) {
    const unsigned bits = StateImageBits(static_cast<int>((state & kStateImageMask) >> kStateImageShift));
    // An explicit list of items still to open, so a deep folder tree cannot
    // exhaust the stack.
    std::vector<Item> pending{item};
    while (!pending.empty()) {
        const Item parent = pending.back();
        pending.pop_back();
        bool first = true;
        for (Item child = childItem(parent); child != 0; child = nextSiblingItem(child)) {
            // A later child without a box (an item the control shows bare) keeps it bare.
            if (first || GetItemState(child, kStateImageMask) >= StateImageBits(1)) {
                SetItemState(child, bits, kStateImageMask);
            }
            first = false;
            pending.push_back(child);
        }
    }
    return 1;
}

int ResultTreeControl::BuildItemPath(Item item) { return g_FileRecovery.BuildItemPath(*this, item); }
