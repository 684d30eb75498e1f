#include "engine/disk/CopiedBootSector.h"

#include <algorithm>
#include <string_view>

#include "engine/disk/CopyChunks.h"
#include "format/fat/FatBootSector.h"
#include "format/ntfs/NtfsBootSector.h"
#include "platform/Guid.h"

namespace diskengine {
namespace {

constexpr std::size_t kFat16SerialOffset = fat::kExtendedRecordOffsetFat16 + 3;
constexpr std::size_t kFat32SerialOffset = fat::kExtendedRecordOffsetFat32 + 3;
constexpr std::size_t kNtfsSerialOffset = 72;
constexpr std::size_t kBootSectorBytes = 512;
// The BPB's hidden sectors: the sectors before the volume on its disk, at the
// same place in FAT and NTFS boot sectors, 32 bits wide.
constexpr std::size_t kHiddenSectorsOffset = 0x1C;

template <std::size_t N>
bool startsWith(const std::array<std::uint8_t, N>& field, std::string_view text) {
    return text.size() <= N && std::equal(text.begin(), text.end(), field.begin());
}

bool typeIs(platform::Bytes sector, std::size_t recordOffset, std::string_view type) {
    const auto record = fat::decodeExtendedBootRecord(sector, recordOffset);
    return record && startsWith(record->fileSystemType, type);
}

}  // namespace

CopiedBootSector::CopiedBootSector(std::uint64_t volumeBytes, std::uint32_t bytesPerSector, std::uint64_t newStart)
    : volumeBytes_(volumeBytes), bytesPerSector_(bytesPerSector), newStart_(newStart) {
    // The first word least significant byte first, then the second and third
    // words most significant byte first (FAT uses the first four bytes).
    const platform::Guid guid = platform::NewGuid();
    platform::putLe32(newSerial_, 0, guid.Data1);
    newSerial_[4] = static_cast<std::uint8_t>(guid.Data2 >> 8);
    newSerial_[5] = static_cast<std::uint8_t>(guid.Data2);
    newSerial_[6] = static_cast<std::uint8_t>(guid.Data3 >> 8);
    newSerial_[7] = static_cast<std::uint8_t>(guid.Data3);
}

void CopiedBootSector::readBootSector(platform::MutableBytes sector) {
    if (typeIs(sector, fat::kExtendedRecordOffsetFat16, "FAT16")) {
        kind_ = Kind::Fat16;
        serialOffset_ = kFat16SerialOffset;
        serialBytes_ = 4;
    } else if (typeIs(sector, fat::kExtendedRecordOffsetFat32, "FAT32")) {
        kind_ = Kind::Fat32;
        serialOffset_ = kFat32SerialOffset;
        serialBytes_ = 4;
        const auto boot = fat::decodeBootSector(sector);
        const std::uint64_t backup = boot ? boot->backupBootSector : 0;
        if (backup != 0 && backup != 0xFFFF && (backup + 1) * bytesPerSector_ <= volumeBytes_)
            backupOffset_ = backup * bytesPerSector_;
    } else if (const auto boot = ntfs::decodeBootSector(sector); boot && startsWith(boot->oemId, "NTFS")) {
        kind_ = Kind::Ntfs;
        serialOffset_ = kNtfsSerialOffset;
        serialBytes_ = 8;
        const std::uint64_t backup = boot->totalSectors;
        if (backup != 0 && backup < volumeBytes_ / bytesPerSector_) backupOffset_ = backup * bytesPerSector_;
    }
    if (kind_ == Kind::None) return;
    std::copy_n(sector.begin() + static_cast<std::ptrdiff_t>(serialOffset_), serialBytes_, oldSerial_.begin());
}

bool CopiedBootSector::holdsOldSerial(platform::Bytes sector) const {
    return sector.size() >= kBootSectorBytes &&
           std::equal(oldSerial_.begin(), oldSerial_.begin() + static_cast<std::ptrdiff_t>(serialBytes_),
                      sector.begin() + static_cast<std::ptrdiff_t>(serialOffset_));
}

void CopiedBootSector::rewrite(platform::MutableBytes sector) const {
    std::copy_n(newSerial_.begin(), serialBytes_, sector.begin() + static_cast<std::ptrdiff_t>(serialOffset_));
    // A start past the field's reach is left as it was: no value of 32 bits
    // names it.
    if (newStart_ <= UINT32_MAX) platform::putLe32(sector, kHiddenSectorsOffset, static_cast<std::uint32_t>(newStart_));
}

void CopiedBootSector::apply(std::uint64_t offset, platform::MutableBytes chunk) {
    if (volumeBytes_ <= kEstimateBlockBytes || bytesPerSector_ < kBootSectorBytes) return;
    if (offset == 0 && chunk.size() >= kBootSectorBytes) {
        readBootSector(chunk.first(kBootSectorBytes));
        if (kind_ == Kind::None) return;
        rewrite(chunk);
    }
    if (kind_ == Kind::None || backupOffset_ < offset || backupOffset_ - offset >= chunk.size()) return;
    const auto backup = chunk.subspan(static_cast<std::size_t>(backupOffset_ - offset));
    if (holdsOldSerial(backup)) rewrite(backup);
}

}  // namespace diskengine
