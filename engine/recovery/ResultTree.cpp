// The engine's result trees: their set-up and the search for the node behind
// a tree-control item.
#include "engine/recovery/FileRecovery.h"

#include <string_view>

#include "engine/common/ErrorBox.h"
#include "engine/recovery/ResultRelease.h"
#include "platform/System.h"

namespace {

template <typename Node>
OwnedNode<Node> NewRoot() {
    OwnedNode<Node> root = MakeNode<Node>();
    root->attribute = kAttrFolder;
    return root;
}

bool SameName(std::string_view nodeName, std::string_view text) {
    return platform::CompareStringIgnoreCase(nodeName, text) == platform::kCstrEqual;
}

// Follows the path through the tree below `root`: every component that matches
// a child of the node found last moves the search one level down; a component
// that matches nothing is skipped. Returns the node found last, or null.
template <typename Node>
Node* FollowPath(Node* root, const ItemPath& path) {
    Node* found = nullptr;
    Node* candidates = root->firstChild;
    for (const std::string& text : path.components()) {
        for (Node* node = candidates; node; node = node->next) {
            if (!SameName(node->name, text)) continue;
            found = node;
            candidates = node->firstChild;
            break;
        }
    }
    return found;
}

// The FAT and NTFS searches: 0 found (the node, its attribute and its parent
// are stored), 1 nothing matched, `emptyTree` when the tree has no node.
template <typename Node>
int FindWithParent(Node* root, const ItemPath& path, int emptyTree, int& attribute, Node*& foundNode,
                   Node*& foundParent) {
    attribute = 0;
    foundParent = nullptr;
    if (!root || !root->firstChild) return emptyTree;
    Node* found = FollowPath(root, path);
    if (!found) return 1;
    foundNode = found;
    attribute = found->attribute;
    foundParent = found->parent;
    return 0;
}

}  // namespace

void CFileRecovery::ClearFoundNodes() {
    m_pFoundFatNode = nullptr;
    m_pFoundNtfsNode = nullptr;
    m_pFoundCarvedNode = nullptr;
    m_pFoundFatParent = nullptr;
    m_pFoundNtfsParent = nullptr;
}

int CFileRecovery::InitSession() {
    try {
        m_pEntryTable.reset();
        ClearFoundNodes();
        m_nItemIndex = -1;
        FreeRetiredResults();
        m_pFatRoot = NewRoot<FatTreeNode>();
        m_pNtfsRoot = NewRoot<NtfsTreeNode>();
        m_pCarvedRoot = NewRoot<CarvedFileNode>();
        m_ItemPath.clear();
        m_SecondPath.clear();
        m_MftRuns.clear();
    } catch (const std::bad_alloc&) {
        ExitOutOfMemory();
    }
    return 2;
}

int CFileRecovery::BuildItemPath(const TreeItemSource& tree, TreeItemSource::Item item) {
    return BuildItemPathFrom(tree, item, m_ItemPath);
}

int CFileRecovery::FindFatNode(int& attribute) {
    return FindWithParent(m_pFatRoot.get(), m_ItemPath, 1, attribute, m_pFoundFatNode, m_pFoundFatParent);
}

int CFileRecovery::FindNtfsNode(int& attribute) {
    return FindWithParent(m_pNtfsRoot.get(), m_ItemPath, 99, attribute, m_pFoundNtfsNode, m_pFoundNtfsParent);
}

int CFileRecovery::FindCarvedNode() {
    if (!m_pCarvedRoot || !m_pCarvedRoot->firstChild) return 99;
    CarvedFileNode* found = FollowPath(m_pCarvedRoot.get(), m_ItemPath);
    if (!found) return 1;
    m_pFoundCarvedNode = found;
    return 0;
}

bool CFileRecovery::IsFoundNtfsNodeChecked() const { return m_pFoundNtfsNode && m_pFoundNtfsNode->checked != 0; }
