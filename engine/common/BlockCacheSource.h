// A byte source that keeps the last few aligned blocks it read from another:
// small reads that lie close together (the MFT records of the files of one
// folder, read one by one as a save goes) cost one device read per block.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/common/ByteSource.h"

class BlockCacheSource final : public ByteSource {
public:
    // `blockBytes` must be a multiple of the device's sector size.
    explicit BlockCacheSource(ByteSource& inner, std::size_t blockBytes = 64 * 1024, std::size_t blocks = 4);

    // A read that fits one block comes from the cache (the block is read
    // whole first); any other goes to the inner source as it is. A block that
    // cannot be read whole is not kept.
    bool read(std::uint64_t offset, platform::MutableBytes out) override;

private:
    struct Block {
        std::uint64_t offset = 0;
        std::vector<std::uint8_t> bytes;  // empty: not holding a block
        std::uint64_t lastUse = 0;
    };
    Block* blockAt(std::uint64_t offset);

    ByteSource& inner_;
    std::size_t blockBytes_;
    std::vector<Block> blocks_;
    std::uint64_t uses_ = 0;
};
