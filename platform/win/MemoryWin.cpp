// Aligned blocks straight from the system's virtual memory, each reserving
// its own size and no more: a 32-bit process has 2 GiB of addresses, and a
// scan may keep hundreds of blocks.
//
// A reservation starts at a multiple of the allocation granularity (64 KiB),
// not of a block's size, and cannot be given back in part. So: reserve once;
// when that is not aligned, reserve a range large enough to hold an aligned
// block, note the aligned address inside it, give the range back and reserve
// exactly there. Another thread may take that address in between; then the
// search starts again.
#include <windows.h>

#include <cstdint>

#include "platform/Memory.h"

namespace platform {

namespace {

constexpr int kAttempts = 16;

bool Aligned(const void* address, std::size_t bytes) {
    return (reinterpret_cast<std::uintptr_t>(address) & (bytes - 1)) == 0;
}

void* ReserveAndCommit(void* at, std::size_t bytes) {
    return ::VirtualAlloc(at, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void Release(void* address) { ::VirtualFree(address, 0, MEM_RELEASE); }

// An address inside a free range where an aligned block fits; null when the
// system has no such range.
void* FindAlignedAddress(std::size_t bytes) {
    if (bytes > SIZE_MAX / 2) return nullptr;
    void* range = ::VirtualAlloc(nullptr, 2 * bytes, MEM_RESERVE, PAGE_NOACCESS);
    if (!range) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(range);
    const std::uintptr_t aligned = (start + bytes - 1) & ~(std::uintptr_t{bytes} - 1);
    Release(range);
    return reinterpret_cast<void*>(aligned);
}

}  // namespace

void* AllocateAlignedBlock(std::size_t bytes) {
    if (bytes == 0 || (bytes & (bytes - 1)) != 0) return nullptr;
    // A block no larger than the granularity is aligned wherever it lands;
    // a larger one often is.
    void* block = ReserveAndCommit(nullptr, bytes);
    if (!block || Aligned(block, bytes)) return block;
    Release(block);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        void* at = FindAlignedAddress(bytes);
        if (!at) return nullptr;
        if ((block = ReserveAndCommit(at, bytes)) != nullptr) return block;
    }
    return nullptr;
}

void FreeAlignedBlock(void* block, std::size_t) {
    if (block) Release(block);
}

}  // namespace platform
