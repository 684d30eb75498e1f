// Aligned blocks from the C run time's aligned heap, which takes large
// blocks straight from VirtualAlloc.
#include <malloc.h>

#include "platform/Memory.h"

namespace platform {

void* AllocateAlignedBlock(std::size_t bytes) {
    if (bytes == 0 || (bytes & (bytes - 1)) != 0) return nullptr;
    return ::_aligned_malloc(bytes, bytes);
}

void FreeAlignedBlock(void* block, std::size_t) { ::_aligned_free(block); }

}  // namespace platform
