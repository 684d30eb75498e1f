// Aligned blocks for the result nodes: each starts at a multiple of its size,
// can be written whole, and (on Windows, where addresses are scarce in a
// 32-bit process) reserves its own size of the address space and no more.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "platform/Memory.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace platform {
namespace {

constexpr std::size_t kBlockBytes = 2 << 20;
constexpr std::size_t kBlocks = 16;

#ifdef _WIN32
// Bytes of the address space the process holds, reserved or committed.
std::uint64_t HeldAddressSpace() {
    std::uint64_t held = 0;
    MEMORY_BASIC_INFORMATION info;
    for (auto* at = static_cast<char*>(nullptr); ::VirtualQuery(at, &info, sizeof info) == sizeof info;
         at = static_cast<char*>(info.BaseAddress) + info.RegionSize) {
        if (info.State != MEM_FREE) held += info.RegionSize;
    }
    return held;
}

// The size of the reservation that holds `block`, from its first byte.
std::uint64_t ReservationSize(void* block) {
    std::uint64_t size = 0;
    MEMORY_BASIC_INFORMATION info;
    for (auto* at = static_cast<char*>(block);
         ::VirtualQuery(at, &info, sizeof info) == sizeof info && info.AllocationBase == block;
         at += info.RegionSize) {
        size += info.RegionSize;
    }
    return size;
}
#endif

TEST(AlignedBlocks, EachStartsAtAMultipleOfItsSizeAndHoldsItsBytes) {
    EXPECT_EQ(AllocateAlignedBlock(0), nullptr);
    EXPECT_EQ(AllocateAlignedBlock(3 << 20), nullptr);
#ifdef _WIN32
    const std::uint64_t heldBefore = HeldAddressSpace();
#endif
    std::array<void*, kBlocks> blocks{};
    for (void*& block : blocks) block = AllocateAlignedBlock(kBlockBytes);
#ifdef _WIN32
    const std::uint64_t grown = HeldAddressSpace() - heldBefore;
#endif
    for (std::size_t i = 0; i < kBlocks; ++i) {
        ASSERT_NE(blocks[i], nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(blocks[i]) % kBlockBytes, 0u) << i;
        std::memset(blocks[i], static_cast<int>(i + 1), kBlockBytes);
#ifdef _WIN32
        EXPECT_EQ(ReservationSize(blocks[i]), kBlockBytes) << i;
#endif
    }
    for (std::size_t i = 0; i < kBlocks; ++i) {
        const auto* bytes = static_cast<const unsigned char*>(blocks[i]);
        EXPECT_EQ(bytes[0], i + 1);
        EXPECT_EQ(bytes[kBlockBytes - 1], i + 1);
    }
#ifdef _WIN32
    // The blocks, and nothing for alignment beside them.
    EXPECT_EQ(grown, kBlocks * kBlockBytes);
#endif
    for (void* block : blocks) FreeAlignedBlock(block, kBlockBytes);
    FreeAlignedBlock(nullptr, kBlockBytes);
}

}  // namespace
}  // namespace platform
