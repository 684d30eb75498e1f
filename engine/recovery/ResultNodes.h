// The nodes of the three result trees.
//
// Each tree hangs below an empty root node that the engine owns; the root's
// first child is the node the tree control shows as its one root item.
// Siblings form a doubly linked list, a parent points to its first child only,
// and every node points to its parent. These links only lead from node to
// node: a tree's nodes are owned by its root's OwnedNode, which frees the
// whole tree when it goes, and a node not yet linked by an OwnedNode of its
// own. Readers hold plain pointers into a tree that someone else owns.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "engine/recovery/NodeName.h"

// Node attributes.
inline constexpr int kAttrFolder = 16;
inline constexpr int kAttrFile = 32;
inline constexpr int kAttrLostFiles = 76;  // the NTFS "Lost Files" node

// Year, month, day, hour, minute, second; and year, month, day. Sixteen bits
// hold every year a FILETIME or a FAT stamp can name, and a scan keeps one
// of each per listed file.
using DateTime6 = std::array<std::int16_t, 6>;
using Date3 = std::array<std::int16_t, 3>;

inline DateTime6 MakeDateTime6(int year, int month, int day, int hour, int minute, int second) {
    const auto field = [](int value) { return static_cast<std::int16_t>(value); };
    return {field(year), field(month), field(day), field(hour), field(minute), field(second)};
}

// One entry of a FAT directory.
struct FatTreeNode {
    std::string name;         // ANSI code page, as the windows show it
    std::u16string wideName;  // the name's letters where `name` lost some; else empty
    std::string extension;    // the 8.3 extension, at most three characters
    std::uint64_t firstCluster = 0;
    std::uint64_t size = 0;
    int attribute = 0;
    std::uint8_t contentLost = 0;  // a folder whose "." and ".." entries were overwritten
    std::uint8_t deleted = 0;
    DateTime6 created{};
    DateTime6 modified{};
    Date3 accessed{};
    std::uint8_t checked = 0;
    std::uint32_t hiddenFiles = 0;  // a folder's files that a Full Scan's search filter kept out
    FatTreeNode* next = nullptr;
    FatTreeNode* firstChild = nullptr;
    FatTreeNode* previous = nullptr;
    FatTreeNode* parent = nullptr;
};

// Whether a node was made in a block of nodes (NodeBlocks.h) rather than by
// new. A copy of a node lies wherever the copy was made, so the mark is not
// copied with the node's fields.
struct BlockMark {
    std::uint8_t set = 0;
    BlockMark() = default;
    BlockMark(const BlockMark&) {}
    BlockMark& operator=(const BlockMark&) { return *this; }
};

// One MFT record, or a synthetic folder ("Lost Files", "$Dir...").
// The fields stand largest first: a Fast Scan keeps one node per deleted
// file, so padding between them would cost megabytes. The nodes a scan makes
// from its records lie in blocks (NodeBlocks.h); delete frees a node of
// either kind.
struct NtfsTreeNode {
    NodeName name;
    std::string extension;           // at most five characters
    std::uint64_t recordNumber = 0;  // all ones for "Lost Files"; the missing parent for "$Dir"
    std::uint64_t size = 0;
    std::uint64_t readPosition = 0;
    std::uint64_t parentRecord = 0;
    NtfsTreeNode* next = nullptr;
    NtfsTreeNode* firstChild = nullptr;
    NtfsTreeNode* previous = nullptr;
    NtfsTreeNode* parent = nullptr;
    std::int16_t attribute = 0;  // 16 folder, 32 file, 76 "Lost Files"
    DateTime6 created{};
    DateTime6 modified{};
    Date3 accessed{};
    std::uint16_t sequence = 0;  // its record's sequence number
    std::uint8_t listed = 0;     // a listed file, or an ancestor of one
    std::uint8_t indexLost = 0;  // a deleted folder whose index block is gone
    std::uint8_t deleted = 0;
    std::uint8_t damaged = 0;  // its size or runs reach beyond what the volume holds
    std::uint8_t checked = 0;
    BlockMark inBlock;

    static void operator delete(NtfsTreeNode* node, std::destroying_delete_t);
};

// One node of the carved tree, which the deep scan builds below the root the
// engine owns: "Recovered Files", then one folder per type
// ("recovered_jpg_files"), then the carved files.
struct CarvedFileNode {
    int attribute = 0;           // 16 folder, 32 carved file
    std::uint64_t location = 0;  // byte offset on the scanned device of the signature's sector
    std::uint32_t size = 0;
    int fileNumber = 0;
    int folderFileCount = 0;
    std::string name;              // at most 255 characters
    std::string extension;         // at most four characters
    int type = 0;                  // an engine::DeepScanFileType number, 1 to 41
    void* scanArgument = nullptr;  // copied from the deep scan's arguments; nothing reads it
    std::uint8_t checked = 0;
    CarvedFileNode* previous = nullptr;
    CarvedFileNode* next = nullptr;
    CarvedFileNode* firstChild = nullptr;
    CarvedFileNode* parent = nullptr;
};

// Links `child` as the last child of `parent`, given the current last child
// (`tail`, null when `parent` has none); returns the new last child.
template <typename Node>
Node* AppendChild(Node* parent, Node* tail, Node* child) {
    child->parent = parent;
    child->next = nullptr;
    child->previous = tail;
    if (tail) {
        tail->next = child;
    } else {
        parent->firstChild = child;
    }
    return child;
}

// The last child of `parent` (null when it has none).
template <typename Node>
Node* LastChild(Node* parent) {
    Node* last = parent->firstChild;
    while (last && last->next) last = last->next;
    return last;
}

// Frees `node` and every node below it (its siblings stay); a null node is
// passed over. The walk keeps no recursion, so deep folder trees are freed too.
void FreeSubtree(FatTreeNode* node);
void FreeSubtree(NtfsTreeNode* node);
void FreeSubtree(CarvedFileNode* node);

template <typename Node>
struct SubtreeDelete {
    void operator()(Node* node) const { FreeSubtree(node); }
};

// The owner of a node and the tree below it: a tree's root, or a node made
// and not yet linked.
template <typename Node>
using OwnedNode = std::unique_ptr<Node, SubtreeDelete<Node>>;

template <typename Node>
OwnedNode<Node> MakeNode() {
    return OwnedNode<Node>(new Node{});
}

// Links `owned` below `parent` behind `at`, or in front of every child when
// `at` is null; the tree takes it over. Returns the linked node.
template <typename Node>
Node* InsertChild(Node* parent, Node* at, OwnedNode<Node> owned) {
    Node* child = owned.release();
    child->parent = parent;
    child->previous = at;
    child->next = at ? at->next : parent->firstChild;
    if (child->next) child->next->previous = child;
    if (at) {
        at->next = child;
    } else {
        parent->firstChild = child;
    }
    return child;
}

// As the plain AppendChild; the tree below `parent` takes `child` over.
template <typename Node>
Node* AppendChild(Node* parent, Node* tail, OwnedNode<Node> child) {
    return AppendChild(parent, tail, child.release());
}
