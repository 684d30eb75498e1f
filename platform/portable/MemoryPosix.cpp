// Aligned blocks from anonymous mappings: twice the size is mapped, and what
// lies before and after the aligned block is given back at once.
#include <sys/mman.h>

#include <cstdint>

#include "platform/Memory.h"

namespace platform {

void* AllocateAlignedBlock(std::size_t bytes) {
    if (bytes == 0 || (bytes & (bytes - 1)) != 0) return nullptr;
    void* mapped = ::mmap(nullptr, 2 * bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + bytes - 1) & ~(std::uintptr_t{bytes} - 1);
    if (aligned > start) ::munmap(mapped, aligned - start);
    const std::uintptr_t end = start + 2 * bytes;
    if (end > aligned + bytes) ::munmap(reinterpret_cast<void*>(aligned + bytes), end - aligned - bytes);
    auto* block = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
    // Only advice: where the system keeps no large pages, the block works the same.
    ::madvise(block, bytes, MADV_HUGEPAGE);
#endif
    return block;
}

void FreeAlignedBlock(void* block, std::size_t bytes) {
    if (block) ::munmap(block, bytes);
}

}  // namespace platform
