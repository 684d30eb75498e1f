/*
 * Answers small reads from a few aligned blocks, refilling the least recently used one, and hands
 * whatever it cannot serve to the inner source.
 */
#include "engine/common/BlockCacheSource.h"

#include <algorithm>
#include <cstring>

BlockCacheSource::BlockCacheSource(ByteSource& inner, std::size_t blockBytes, std::size_t blocks)
    : inner_(inner), blockBytes_(std::max<std::size_t>(blockBytes, 1)), blocks_(std::max<std::size_t>(blocks, 1)) {}

BlockCacheSource::Block* BlockCacheSource::blockAt(std::uint64_t offset) {
    for (Block& block : blocks_)
        if (!block.bytes.empty() && block.offset == offset) return &block;
    Block& oldest = *std::min_element(blocks_.begin(), blocks_.end(),
                                      [](const Block& a, const Block& b) { return a.lastUse < b.lastUse; });
    oldest.bytes.resize(blockBytes_);
    if (!inner_.read(offset, oldest.bytes)) {
        // Emptied so that a later lookup cannot match a half-filled block.
        oldest.bytes.clear();
        return nullptr;
    }
    oldest.offset = offset;
    return &oldest;
}

bool BlockCacheSource::read(std::uint64_t offset, platform::MutableBytes out) {
    const std::uint64_t start = offset - offset % blockBytes_;
    // With 64 KiB blocks, 100 bytes at offset 65500 would cross into the next block (65436 is the
    // last start that fits), so they bypass the cache.
    if (out.size() > blockBytes_ || offset - start > blockBytes_ - out.size()) return inner_.read(offset, out);
    Block* block = blockAt(start);
    if (!block) return inner_.read(offset, out);
    block->lastUse = ++uses_;
    std::memcpy(out.data(), block->bytes.data() + (offset - start), out.size());
    return true;
}
