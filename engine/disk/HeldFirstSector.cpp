#include "engine/disk/HeldPartitionTable.h"

#include <algorithm>

#include "engine/disk/DiskSignature.h"
#include "platform/part/Mbr.h"

namespace diskengine {

void HeldPartitionTable::hold(std::uint64_t offset, platform::MutableBytes chunk) {
    if (offset != 0 || chunk.size() < platform::part::kBootRecordBytes) return;
    platform::putLe32(chunk, platform::part::kMbrSignatureOffset, NewMbrSignature());
    const std::size_t sector = std::min<std::size_t>(std::max<std::uint32_t>(bytesPerSector_, 1), chunk.size());
    firstSector_.assign(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(sector));
    const auto entries = chunk.subspan(platform::part::kMbrTableOffset,
                                       platform::part::kBootMarkOffset - platform::part::kMbrTableOffset);
    std::fill(entries.begin(), entries.end(), std::uint8_t{0});
}

std::uint32_t HeldPartitionTable::writeTo(const platform::DeviceHandle& target) const {
    if (firstSector_.empty()) return platform::kErrorSuccess;
    std::uint32_t written = 0;
    if (platform::WriteAt(target, 0, firstSector_, written) && written == firstSector_.size())
        return platform::kErrorSuccess;
    const std::uint32_t error = platform::GetLastError();
    return error == platform::kErrorSuccess ? platform::kErrorIoDevice : error;
}

}  // namespace diskengine
