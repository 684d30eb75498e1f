// Volume labels read from a partition's own file system, for partitions the
// system gives no drive letter.
#include <algorithm>

#include "engine/disk/DiskIo.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/MyPartitionRecords.h"
#include "format/fat/FatBootSector.h"
#include "format/fat/FatDirEntry.h"
#include "format/ntfs/NtfsAttribute.h"
#include "format/ntfs/NtfsAttributeValues.h"
#include "format/ntfs/NtfsBootSector.h"
#include "format/ntfs/NtfsRecord.h"
#include "platform/System.h"

using namespace diskengine;

namespace {

constexpr std::string_view kLabelPrefix = "(*)";
// Eleven characters, the full width of the FAT label field; the trailing spaces are part of the
// comparison.
constexpr std::string_view kNoName = "NO NAME    ";
// The root-directory scan looks at the first 64 entries.
constexpr std::uint32_t kRootScanBytes = 64 * fat::kDirEntryBytes;
constexpr std::uint32_t kVolumeRecordNumber = 3;
constexpr std::uint32_t kDefaultRecordBytes = 1024;
// A resident attribute's header takes 24 bytes, so a length up to that leaves no room for a name.
constexpr std::uint32_t kEmptyVolumeNameLength = 24;
constexpr std::size_t kOemNameLimit = 260;
constexpr std::size_t kLabelTextLimit = 253;

// None makes ReadVolumeLabelAt return 0. Given lets it go on or return 1, and does not promise a
// label: failed boot sector reads and mismatched types give it too, with the text left empty.
enum class LabelStatus { Given, None };

// The view points into the array and must not outlive it; a length above N is cut to N.
template <std::size_t N>
std::string_view asText(const std::array<std::uint8_t, N>& bytes, std::size_t length = N) {
    return {reinterpret_cast<const char*>(bytes.data()), std::min(length, N)};
}

// Reads the disk's sectors; the volume's structures lie at places its boot
// sector gives in its own sectors, which need not be the disk's.
struct Reader {
    const platform::DeviceHandle& device;
    // First sector of the volume, from which inVolume measures, even when the boot sector is read
    // from a copy elsewhere.
    std::uint64_t start;
    std::uint32_t bytesPerSector;
    std::uint64_t bootSector;  // the boot sector, or the copy that stands for it

    std::optional<std::vector<std::uint8_t>> at(std::uint64_t sector, std::uint32_t length) const {
        if (sector > UINT64_MAX / bytesPerSector) return std::nullopt;
        return readBytes(device, sector * bytesPerSector, length, bytesPerSector);
    }
    // `length` bytes from `sectors` sectors of `sectorBytes` bytes (the
    // volume's own; the disk's when the boot sector names none) and `bytes`
    // more into the volume.
    std::optional<std::vector<std::uint8_t>> inVolume(std::uint64_t sectors, std::uint32_t sectorBytes,
                                                      std::uint64_t bytes, std::uint32_t length) const {
        // With start 2048 on 512-byte sectors and 10 volume sectors of 4096 bytes, the read begins
        // at 1048576 + 40960.
        const std::uint64_t unit = sectorBytes != 0 ? sectorBytes : bytesPerSector;
        if (start > UINT64_MAX / bytesPerSector || sectors > UINT64_MAX / unit) return std::nullopt;
        const std::uint64_t first = start * bytesPerSector, into = sectors * unit;
        // Written as subtractions so that the test itself cannot overflow.
        if (into > UINT64_MAX - first || bytes > UINT64_MAX - first - into) return std::nullopt;
        return readBytes(device, first + into + bytes, length, bytesPerSector);
    }
};

// The label of the root directory's volume-label entry, scanning up to the
// end marker; None when the directory's first entry is unused.
LabelStatus scanRootDirectory(const std::optional<std::vector<std::uint8_t>>& directory, std::string& label) {
    if (!directory) return LabelStatus::Given;
    for (std::size_t offset = 0; offset < kRootScanBytes; offset += fat::kDirEntryBytes) {
        const auto entry = fat::decodeDirEntry(*directory, offset);
        if (!entry) break;
        // Has to come before the end-marker test: a zeroed first entry would otherwise end the
        // scan as Given.
        if (offset == 0 && entry->attributes == 0) return LabelStatus::None;
        if (entry->state == fat::EntryState::End) break;
        if (entry->state == fat::EntryState::Deleted) continue;
        // Compared for equality, not as a bit, because long-name entries also carry the
        // volume-label bit. The scan goes on after a match, so a later label entry replaces an
        // earlier one.
        if (entry->attributes == fat::kAttrVolumeLabel)
            label = std::string(kLabelPrefix) + std::string(asText(entry->name));
    }
    return LabelStatus::Given;
}

LabelStatus fatLabel(const Reader& reader, bool fat32, std::string& label) {
    const auto boot = reader.at(reader.bootSector, reader.bytesPerSector);
    if (!boot) return LabelStatus::Given;
    const auto fields = fat::decodeBootSector(*boot);
    const auto record =
        fat::decodeExtendedBootRecord(*boot, fat32 ? fat::kExtendedRecordOffsetFat32 : fat::kExtendedRecordOffsetFat16);
    // A type that does not match is no failure, which lets ReadVolumeLabelAt try the FAT32 and
    // then the FAT16 layout on the same boot sector.
    if (!fields || !record || asText(record->fileSystemType, 5) != (fat32 ? "FAT32" : "FAT16"))
        return LabelStatus::Given;
    // The boot sector's label wins; the root directory is searched when that field holds the
    // placeholder.
    if (asText(record->volumeLabel) != kNoName) {
        label = std::string(kLabelPrefix) + std::string(asText(record->volumeLabel));
        return LabelStatus::Given;
    }
    const std::uint64_t fatSectors = std::uint64_t{fields->numberOfFats} *
                                     (fat32 ? fields->sectorsPerFat32 : std::uint32_t{fields->sectorsPerFat16});
    // The root follows the reserved sectors and the FATs: 32 reserved and two FATs of 1000 sectors
    // give 2032. On FAT32, root cluster 5 with 8 sectors per cluster adds (5 - 2) * 8, giving
    // 2056.
    std::uint64_t root = fields->reservedSectors + fatSectors;
    if (fat32) {
        // Data clusters are numbered from 2, so a smaller value would wrap in the subtraction.
        if (fields->rootCluster < 2) return LabelStatus::Given;
        root += std::uint64_t{fields->rootCluster - 2} * fields->sectorsPerCluster;
    }
    return scanRootDirectory(reader.inVolume(root, fields->bytesPerSector, 0, kRootScanBytes), label);
}

// The $VOLUME_NAME of the volume's MFT record 3, decoded through whole,
// bounds-checked fields and up to the attribute list's end marker.
LabelStatus ntfsLabel(const Reader& reader, std::string& label) {
    const auto boot = reader.at(reader.bootSector, reader.bytesPerSector);
    if (!boot) return LabelStatus::Given;
    const auto fields = ntfs::decodeBootSector(*boot);
    if (!fields || asText(fields->oemId, 4) != "NTFS") return LabelStatus::Given;
    const std::uint32_t recordBytes = fields->fileRecordSize != 0 ? fields->fileRecordSize : kDefaultRecordBytes;
    const std::uint64_t spc = fields->sectorsPerCluster;
    if (spc != 0 && fields->mftLcn > UINT64_MAX / spc) return LabelStatus::None;
    // MFT records lie one after another, so record 3 begins three record sizes in: cluster 786432
    // with 8 sectors of 512 bytes is byte 3221225472, plus 3072 for records of 1024 bytes.
    auto record = reader.inVolume(fields->mftLcn * spc, fields->bytesPerSector,
                                  std::uint64_t{kVolumeRecordNumber} * recordBytes, recordBytes);
    if (!record) return LabelStatus::None;
    ntfs::RecordHeader header;
    if (ntfs::openFileRecord(*record, header) != ntfs::Fault::None) return LabelStatus::None;
    ntfs::Fault fault = ntfs::Fault::None;
    const auto name = ntfs::findAttribute(*record, header, ntfs::attr::kVolumeName, {}, &fault);
    // A damaged attribute list ends as None, while a sound one without a name ends as Given with
    // an empty label.
    if (fault != ntfs::Fault::None) return LabelStatus::None;
    if (!name) return LabelStatus::Given;
    if (name->nonResident || name->length <= kEmptyVolumeNameLength) return LabelStatus::None;
    const auto text = ntfs::decodeVolumeName(name->value);
    if (!text) return LabelStatus::None;
    std::string oem = platform::Utf16ToOem(*text);
    if (oem.size() > kOemNameLimit) oem.resize(kOemNameLimit);
    // With the three-character prefix, the label is at most 256 bytes long.
    label = std::string(kLabelPrefix) + oem.substr(0, kLabelTextLimit);
    return LabelStatus::Given;
}

bool sameName(std::string_view a, std::string_view b) {
    return platform::CompareStringIgnoreCase(a, b) == platform::kCstrEqual;
}

}  // namespace

int CMyPartition::ReadVolumeLabel(int disk, std::uint64_t startSector, std::string_view fileSystemName,
                                  int bytesPerSector, std::string& label) {
    return ReadVolumeLabelAt(disk, startSector, startSector, fileSystemName, bytesPerSector, label);
}

// The label is cleared first and may still be empty when 1 comes back, as when the disk cannot be
// opened. `bootSector` may name a copy; the volume's structures are still located from
// `startSector`.
int CMyPartition::ReadVolumeLabelAt(int disk, std::uint64_t startSector, std::uint64_t bootSector,
                                    std::string_view fileSystemName, int bytesPerSector, std::string& label) {
    if (!checkDisk(disk)) return kStatusBadDisk;
    label.clear();
    const platform::DeviceHandle device = openDiskForReading(disk);
    if (!device) return 1;
    // Rules out zero, by which Reader::at divides, and negative sizes, which the cast to unsigned
    // would turn into huge ones.
    if (bytesPerSector <= 0 || bytesPerSector % 512 != 0) return 0;
    const Reader reader{device, startSector, static_cast<std::uint32_t>(bytesPerSector), bootSector};
    // The prefix also matches "FAT32", so such a volume goes through both attempts below.
    const bool fatFamily = fileSystemName.size() >= 3 && sameName(fileSystemName.substr(0, 3), "FAT");
    if (sameName(fileSystemName, "FAT32") && fatLabel(reader, true, label) == LabelStatus::None) return 0;
    if (fatFamily) {
        // Kept in a string of its own, so an empty FAT16 result does not wipe out a label found as
        // FAT32.
        std::string fat16;
        if (fatLabel(reader, false, fat16) == LabelStatus::None) return 0;
        if (!fat16.empty()) label = fat16;
        return 1;
    }
    if (sameName(fileSystemName, "NTFS")) return ntfsLabel(reader, label) == LabelStatus::None ? 0 : 1;
    return 0;
}
