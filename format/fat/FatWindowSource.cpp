/*
 * Serves FAT entries from one buffered window: a lookup tries the window, and on a miss `load`
 * refills it from the wanted entry's sector before a second try. `window_` views `buffer_`, so the
 * buffer must keep its size after construction.
 */
#include "format/fat/FatWindowSource.h"

#include <algorithm>

namespace fat {

FatWindowSource::FatWindowSource(FatType type, std::uint64_t fatBytes, std::uint32_t bytesPerSector,
                                 std::size_t windowBytes, FatReader reader)
    : type_(type),
      fatBytes_(fatBytes),
      bytesPerSector_(std::max<std::uint32_t>(bytesPerSector, 1)),
      reader_(std::move(reader)) {
    const std::size_t sector = bytesPerSector_;
    // Rounds down to whole sectors, with a minimum of two: 1000 bytes at 512 per sector become
    // 1024.
    buffer_.resize(std::max(windowBytes / sector, std::size_t{2}) * sector);
}

bool FatWindowSource::load(std::uint64_t entryOffset) {
    const std::uint64_t start = entryOffset - entryOffset % bytesPerSector_;
    if (start >= fatBytes_) return false;
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), fatBytes_ - start));
    ++loads_;
    const std::size_t got = reader_ ? reader_(start, platform::MutableBytes(buffer_.data(), length)) : 0;
    // A short read shrinks the window, so the retry yields nullopt instead of stale bytes.
    window_ = {platform::Bytes(buffer_.data(), std::min(got, length)), start};
    return true;
}

std::optional<std::uint32_t> FatWindowSource::operator()(std::uint32_t cluster) {
    if (auto value = readFatEntry(type_, window_, cluster)) return value;
    const std::uint64_t offset = fatEntryByteOffset(type_, cluster);
    if (offset + fatEntryReadWidth(type_) > fatBytes_) return std::nullopt;
    if (!load(offset)) return std::nullopt;
    return readFatEntry(type_, window_, cluster);
}

}  // namespace fat
