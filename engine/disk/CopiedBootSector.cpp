#include "engine/disk/CopiedBootSector.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "engine/disk/CopyChunks.h"
#include "format/fat/FatBootSector.h"
#include "format/ntfs/NtfsBootSector.h"
#include "platform/Guid.h"

namespace diskengine {
namespace {

// The volume id lies 3 bytes into the extended boot record.
constexpr std::size_t kFatSerialInRecord = 3;
constexpr std::size_t kNtfsSerialOffset = 72;
constexpr std::size_t kBootSectorBytes = 512;
// The BPB's hidden sectors: the sectors before the volume on its disk, at the
// same place in FAT and NTFS boot sectors, 32 bits wide.
constexpr std::size_t kHiddenSectorsOffset = 0x1C;
// The boot signature of a record that holds a volume id (0x28: the id alone).
constexpr std::uint8_t kVolumeIdOnlySignature = 0x28;

template <std::size_t N>
bool startsWith(const std::array<std::uint8_t, N>& field, std::string_view text) {
    return text.size() <= N && std::equal(text.begin(), text.end(), field.begin());
}

bool isPowerOfTwo(std::uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

// Disk sector `start` counted in the volume's own sectors of `volumeSector`
// bytes; none where no value of the 32-bit field names it.
std::optional<std::uint32_t> startInVolumeSectors(std::uint64_t start, std::uint32_t diskSector,
                                                  std::uint32_t volumeSector) {
    if (volumeSector == 0 || start > UINT64_MAX / diskSector) return std::nullopt;
    const std::uint64_t bytes = start * diskSector;
    if (bytes % volumeSector != 0 || bytes / volumeSector > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(bytes / volumeSector);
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

// A sound FAT layout: its BPB says where the record with the serial number
// lies and whether a backup boot sector is kept.
void CopiedBootSector::readFatBootSector(platform::Bytes sector) {
    const auto boot = fat::decodeBootSector(sector);
    if (!boot || !fat::computeLayout(*boot).layout) return;
    known_ = true;
    const std::uint32_t volumeSector = boot->bytesPerSector;
    const std::size_t record =
        boot->hasFat32Extension() ? fat::kExtendedRecordOffsetFat32 : fat::kExtendedRecordOffsetFat16;
    const std::uint8_t signature = boot->extended.bootSignature;
    if (signature == fat::kExtendedBootSignature || signature == kVolumeIdOnlySignature) {
        serialOffset_ = record + kFatSerialInRecord;
        serialBytes_ = 4;
    }
    const std::uint64_t backup = boot->hasFat32Extension() ? boot->backupBootSector : 0;
    if (backup != 0 && backup != 0xFFFF && (backup + 1) * volumeSector <= volumeBytes_)
        backupOffset_ = backup * volumeSector;
    newHidden_ = startInVolumeSectors(newStart_, bytesPerSector_, volumeSector);
}

void CopiedBootSector::readBootSector(platform::MutableBytes sector) {
    if (const auto boot = ntfs::decodeBootSector(sector); boot && startsWith(boot->oemId, "NTFS")) {
        const std::uint32_t volumeSector = boot->bytesPerSector;
        if (volumeSector < 256 || volumeSector > 4096 || !isPowerOfTwo(volumeSector)) return;
        known_ = true;
        serialOffset_ = kNtfsSerialOffset;
        serialBytes_ = 8;
        const std::uint64_t backup = boot->totalSectors;
        if (backup != 0 && backup < volumeBytes_ / volumeSector) backupOffset_ = backup * volumeSector;
        newHidden_ = startInVolumeSectors(newStart_, bytesPerSector_, volumeSector);
    } else {
        readFatBootSector(sector);
    }
    if (!known_) return;
    std::copy_n(sector.begin() + static_cast<std::ptrdiff_t>(serialOffset_), serialBytes_, oldSerial_.begin());
    std::copy_n(sector.begin() + kHiddenSectorsOffset, oldHidden_.size(), oldHidden_.begin());
}

bool CopiedBootSector::holdsOldFields(platform::Bytes sector) const {
    const auto at = [&](std::size_t offset) { return sector.begin() + static_cast<std::ptrdiff_t>(offset); };
    return sector.size() >= kBootSectorBytes &&
           std::equal(oldSerial_.begin(), oldSerial_.begin() + static_cast<std::ptrdiff_t>(serialBytes_),
                      at(serialOffset_)) &&
           std::equal(oldHidden_.begin(), oldHidden_.end(), at(kHiddenSectorsOffset));
}

void CopiedBootSector::rewrite(platform::MutableBytes sector) const {
    std::copy_n(newSerial_.begin(), serialBytes_, sector.begin() + static_cast<std::ptrdiff_t>(serialOffset_));
    // A start past the field's reach, or between two of the volume's
    // sectors, is left as it was: no value of the field names it.
    if (newHidden_) platform::putLe32(sector, kHiddenSectorsOffset, *newHidden_);
}

void CopiedBootSector::apply(std::uint64_t offset, platform::MutableBytes chunk) {
    if (volumeBytes_ <= kEstimateBlockBytes || bytesPerSector_ < kBootSectorBytes) return;
    if (offset == 0 && chunk.size() >= kBootSectorBytes) {
        readBootSector(chunk.first(kBootSectorBytes));
        if (!known_) return;
        rewrite(chunk);
    }
    if (!known_ || backupOffset_ < offset || backupOffset_ - offset >= chunk.size()) return;
    const auto backup = chunk.subspan(static_cast<std::size_t>(backupOffset_ - offset));
    if (holdsOldFields(backup)) rewrite(backup);
}

}  // namespace diskengine
