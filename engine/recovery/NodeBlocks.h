// Tree nodes made many at a time: a scan that keeps hundreds of thousands of
// records makes their nodes side by side in large blocks instead of asking
// the heap once for each.
//
// A block starts at a multiple of its size, with a count of its holders: the
// maker while it still makes nodes there, and each node made there that is
// not yet freed. A node made here has its `inBlock` flag set, and its type's
// delete hands it to ReleaseBlockNode, so that owners free it as they free
// any other node. The last holder to go gives the block back; the nodes of
// one block may be freed on another thread than the one that made them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "platform/Memory.h"

#if defined(__SANITIZE_ADDRESS__)
#define VELMARIS_NODE_BLOCKS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMARIS_NODE_BLOCKS_ASAN 1
#endif
#endif
#ifdef VELMARIS_NODE_BLOCKS_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace nodeblocks {

// Under AddressSanitizer the bytes of a block that hold no node are marked
// unusable, so that a node used after it was freed, or freed twice, is caught
// as it would be on the heap.
inline void Poison(void* address, std::size_t bytes) {
#ifdef VELMARIS_NODE_BLOCKS_ASAN
    __asan_poison_memory_region(address, bytes);
#else
    (void)address;
    (void)bytes;
#endif
}

inline void Unpoison(void* address, std::size_t bytes) {
#ifdef VELMARIS_NODE_BLOCKS_ASAN
    __asan_unpoison_memory_region(address, bytes);
#else
    (void)address;
    (void)bytes;
#endif
}

inline constexpr std::size_t kBlockBytes = std::size_t{2} << 20;
// The nodes start a cache line in, behind the holder count.
inline constexpr std::size_t kFirstNodeOffset = 64;

struct BlockHeader {
    std::atomic<std::size_t> holders{0};
};

inline BlockHeader* HeaderOf(const void* inside) {
    const auto address = reinterpret_cast<std::uintptr_t>(inside);
    return reinterpret_cast<BlockHeader*>(address & ~(std::uintptr_t{kBlockBytes} - 1));
}

// Drops one holder of the block that holds `inside`; the last one frees it.
inline void DropHolder(const void* inside) {
    BlockHeader* header = HeaderOf(inside);
    if (header->holders.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    header->~BlockHeader();
    // The system may hand these addresses out again, to anyone.
    Unpoison(header, kBlockBytes);
    platform::FreeAlignedBlock(header, kBlockBytes);
}

}  // namespace nodeblocks

template <typename Node>
class NodeBlockMaker {
public:
    static constexpr std::size_t kNodesPerBlock =
        (nodeblocks::kBlockBytes - nodeblocks::kFirstNodeOffset) / sizeof(Node);
    static_assert(nodeblocks::kFirstNodeOffset % alignof(Node) == 0 && sizeof(nodeblocks::BlockHeader) <= 64);

    NodeBlockMaker() = default;
    NodeBlockMaker(const NodeBlockMaker&) = delete;
    NodeBlockMaker& operator=(const NodeBlockMaker&) = delete;
    ~NodeBlockMaker() { letGo(); }

    // A value-initialised node, flagged as made in a block; std::bad_alloc
    // when a new block is needed and the system has none.
    Node* make() {
        if (!block_ || made_ == kNodesPerBlock) startBlock();
        void* slot = static_cast<std::byte*>(block_) + nodeblocks::kFirstNodeOffset + made_ * sizeof(Node);
        nodeblocks::Unpoison(slot, sizeof(Node));
        Node* node = new (slot) Node{};
        node->inBlock.set = 1;
        ++made_;
        nodeblocks::HeaderOf(block_)->holders.fetch_add(1, std::memory_order_relaxed);
        return node;
    }

private:
    void startBlock() {
        void* block = platform::AllocateAlignedBlock(nodeblocks::kBlockBytes);
        if (!block) throw std::bad_alloc();
        letGo();
        auto* header = new (block) nodeblocks::BlockHeader{};
        header->holders.store(1, std::memory_order_relaxed);  // the maker's own hold
        nodeblocks::Poison(static_cast<std::byte*>(block) + nodeblocks::kFirstNodeOffset,
                           nodeblocks::kBlockBytes - nodeblocks::kFirstNodeOffset);
        block_ = block;
        made_ = 0;
    }

    void letGo() {
        if (block_) nodeblocks::DropHolder(std::exchange(block_, nullptr));
    }

    void* block_ = nullptr;
    std::size_t made_ = 0;
};

// Ends a node that NodeBlockMaker made: destroys it and drops its hold on
// its block.
template <typename Node>
void ReleaseBlockNode(Node* node) {
    node->~Node();
    nodeblocks::Poison(node, sizeof(Node));
    nodeblocks::DropHolder(node);
}
