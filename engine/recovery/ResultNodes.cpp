/*
 * Deletes a tree node while its fields are still readable, since inBlock decides how it is freed.
 */
#include "engine/recovery/ResultNodes.h"

#include "engine/recovery/NodeBlocks.h"

void NtfsTreeNode::operator delete(NtfsTreeNode* node, std::destroying_delete_t) {
    if (node->inBlock.set) {
        ReleaseBlockNode(node);
        return;
    }
    node->~NtfsTreeNode();
    ::operator delete(static_cast<void*>(node));
}
