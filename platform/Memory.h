// Memory for blocks of many small objects of one kind, as VirtualAlloc gives
// it: whole pages, committed, read-write.
#pragma once

#include <cstddef>

namespace platform {

// A block of `bytes` (a power of two, at least a page) that starts at a
// multiple of its own size, so that an object inside it finds the block's
// start from its own address. Null when the system has none to give. Large
// blocks are offered to the system's large pages where it has them, so that
// the block is touched in as few page faults as possible.
void* AllocateAlignedBlock(std::size_t bytes);

// Gives back a block from AllocateAlignedBlock of the same size; null is
// passed over.
void FreeAlignedBlock(void* block, std::size_t bytes);

}  // namespace platform
