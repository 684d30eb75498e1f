// Volume facts from the shared FAT and NTFS decoders, as Windows reports them:
// the FAT label is the root folder's volume-label entry, the serial the boot
// sector's volume id; NTFS gives its $Volume name and the low half of its
// serial number; sizes count whole clusters, free space comes from the
// FSInfo count on FAT32 (when it is possible), otherwise from the FAT or the
// NTFS cluster bitmap.
#include "platform/image/VolumeProbe.h"

#include <algorithm>
#include <vector>

#include "format/fat/FatBootSector.h"
#include "format/fat/FatDirEntry.h"
#include "format/fat/FatFsInfo.h"
#include "format/fat/FatTable.h"
#include "format/ntfs/NtfsAttribute.h"
#include "format/ntfs/NtfsAttributeValues.h"
#include "format/ntfs/NtfsBitmap.h"
#include "format/ntfs/NtfsBootSector.h"
#include "format/ntfs/NtfsRecord.h"
#include "format/ntfs/NtfsRunList.h"
#include "platform/System.h"

namespace platform::image {
namespace {

constexpr std::size_t kBootBytes = 512;
constexpr std::uint64_t kReadChunk = 1 << 20;
// The cluster bitmap is read in whole sectors.
constexpr std::uint64_t kBitmapSectorBytes = 512;
constexpr std::uint64_t kVolumeRecord = 3;
constexpr std::uint64_t kBitmapRecord = 6;

// Reads inside one partition; false for anything outside it.
class VolumeReader {
public:
    VolumeReader(ImageDisk& disk, std::uint64_t offset, std::uint64_t length)
        : disk_(disk), offset_(offset), length_(length) {}
    bool read(std::uint64_t at, MutableBytes out) const {
        return at <= length_ && out.size() <= length_ - at && disk_.read(offset_ + at, out) == kErrorSuccess;
    }
    std::uint64_t length() const { return length_; }

private:
    ImageDisk& disk_;
    std::uint64_t offset_, length_;
};

std::string trimmedLabel(const std::array<std::uint8_t, 11>& raw) {
    std::string label(raw.begin(), raw.end());
    while (!label.empty() && (label.back() == ' ' || label.back() == '\0')) label.pop_back();
    return label;
}

// The label entry among the first entries of the root folder.
std::string fatLabel(const VolumeReader& volume, const fat::FatLayout& layout) {
    std::uint64_t start = layout.rootDirStartSector * layout.bytesPerSector;
    std::uint64_t bytes = layout.rootDirBytes();
    if (layout.type == fat::FatType::Fat32) {
        const auto cluster = layout.clusterByteOffset(layout.rootCluster);
        if (!cluster) return {};
        start = *cluster;
        bytes = layout.bytesPerCluster;
    }
    std::vector<std::uint8_t> folder(static_cast<std::size_t>(std::min<std::uint64_t>(bytes, kReadChunk)));
    if (!volume.read(start, folder)) return {};
    for (std::size_t at = 0; at + 32 <= folder.size(); at += 32) {
        const auto entry = fat::decodeDirEntry(folder, at);
        if (!entry || entry->state == fat::EntryState::End) break;
        if (entry->isVolumeLabel() && !entry->isDeleted()) return trimmedLabel(entry->name);
    }
    return {};
}

std::uint64_t fatFreeClusters(const VolumeReader& volume, const fat::BootSector& boot, const fat::FatLayout& layout) {
    if (layout.type == fat::FatType::Fat32) {
        std::vector<std::uint8_t> sector(layout.bytesPerSector);
        if (volume.read(std::uint64_t{boot.fsInfoSector} * layout.bytesPerSector, sector))
            if (const auto info = fat::decodeFsInfo(sector); info && info->signaturesValid())
                if (const auto free = info->freeClusters(layout.clusterCount)) return *free;
    }
    std::vector<std::uint8_t> table(static_cast<std::size_t>(std::min<std::uint64_t>(layout.fatBytes(), 64 << 20)));
    if (!volume.read(layout.fatStartSector * layout.bytesPerSector, table)) return 0;
    std::uint64_t free = 0;
    for (std::uint64_t cluster = fat::kFirstDataCluster; cluster <= layout.maxCluster(); ++cluster) {
        const auto value = fat::readFatEntry(layout.type, table, cluster);
        if (!value) break;
        if (*value == 0) ++free;
    }
    return free;
}

// The layout of a FAT boot sector that fits the volume.
std::optional<fat::FatLayout> fatLayoutOf(const VolumeReader& volume, Bytes bootBytes) {
    const auto boot = fat::decodeBootSector(bootBytes);
    if (!boot || !boot->hasEndSignature()) return std::nullopt;
    const auto layout = fat::computeLayout(*boot).layout;
    if (!layout || layout->totalSectors * layout->bytesPerSector > volume.length()) return std::nullopt;
    return layout;
}

std::optional<VolumeFacts> probeFat(const VolumeReader& volume, Bytes bootBytes, VolumeFactsWanted wanted) {
    const auto layout = fatLayoutOf(volume, bootBytes);
    if (!layout) return std::nullopt;
    const auto boot = fat::decodeBootSector(bootBytes);
    VolumeFacts facts;
    facts.fileSystem = layout->type == fat::FatType::Fat32 ? "FAT32" : "FAT";
    if (wanted == VolumeFactsWanted::Name) {
        facts.serial = boot->extended.volumeId;
        facts.label = fatLabel(volume, *layout);
    } else {
        facts.totalBytes = layout->clusterCount * layout->bytesPerCluster;
        facts.freeBytes = fatFreeClusters(volume, *boot, *layout) * layout->bytesPerCluster;
    }
    return facts;
}

// One record of the MFT's first extent, which always holds the system files.
std::optional<std::vector<std::uint8_t>> ntfsRecord(const VolumeReader& volume, const ntfs::BootSector& boot,
                                                    std::uint64_t number, ntfs::RecordHeader& header) {
    std::vector<std::uint8_t> record(boot.fileRecordSize);
    if (!volume.read(boot.mftLcn * boot.clusterSize + number * boot.fileRecordSize, record)) return std::nullopt;
    if (ntfs::openFileRecord(record, header) != ntfs::Fault::None) return std::nullopt;
    return record;
}

std::string ntfsLabel(const VolumeReader& volume, const ntfs::BootSector& boot) {
    ntfs::RecordHeader header;
    const auto record = ntfsRecord(volume, boot, kVolumeRecord, header);
    if (!record) return {};
    const auto name = ntfs::findAttribute(*record, header, ntfs::attr::kVolumeName);
    if (!name || name->nonResident) return {};
    const auto text = ntfs::decodeVolumeName(name->value);
    return text ? Utf16ToOem(*text) : std::string();
}

// The free clusters among the first `clusters` bits of the cluster bitmap.
std::uint64_t ntfsFreeClusters(const VolumeReader& volume, const ntfs::BootSector& boot, std::uint64_t clusters) {
    ntfs::RecordHeader header;
    const auto record = ntfsRecord(volume, boot, kBitmapRecord, header);
    if (!record) return 0;
    const auto data = ntfs::findAttribute(*record, header, ntfs::attr::kData);
    std::vector<ntfs::Run> runs;
    if (!data || !data->nonResident || ntfs::decodeRunList(*data, runs) != ntfs::Fault::None) return 0;
    std::uint64_t free = 0, counted = 0;
    std::vector<std::uint8_t> chunk;
    for (const auto& run : runs) {
        // In pieces of at most kReadChunk inside the run, and only the
        // sectors that hold bits still wanted: one large cluster holds the
        // bits of millions.
        const std::uint64_t cluster = boot.clusterSize;
        const std::uint64_t start = static_cast<std::uint64_t>(run.lcn) * cluster;
        for (std::uint64_t at = 0; at / cluster < run.length && counted < clusters; at += kReadChunk) {
            const std::uint64_t clustersLeft = std::min(run.length - at / cluster, kReadChunk / cluster + 1);
            const std::uint64_t piece = std::min(kReadChunk, clustersLeft * cluster - at % cluster);
            const std::uint64_t bits = std::min(clusters - counted, 8 * piece);
            chunk.assign((bits + 8 * kBitmapSectorBytes - 1) / (8 * kBitmapSectorBytes) * kBitmapSectorBytes, 0);
            if (!run.isHole() && !volume.read(start + at, chunk)) return free;
            free += ntfs::countFreeClusters(chunk, bits);
            counted += bits;
        }
    }
    return free;
}

std::optional<VolumeFacts> probeNtfs(const VolumeReader& volume, Bytes bootBytes, VolumeFactsWanted wanted) {
    if (ntfs::checkBootSector(bootBytes) != ntfs::BootFault::None) return std::nullopt;
    const auto boot = ntfs::decodeBootSector(bootBytes);
    if (!boot) return std::nullopt;
    VolumeFacts facts;
    facts.fileSystem = "NTFS";
    if (wanted == VolumeFactsWanted::Name) {
        facts.serial = static_cast<std::uint32_t>(boot->serialNumber);
        facts.label = ntfsLabel(volume, *boot);
    } else {
        // Only the clusters the partition holds: a boot sector may count
        // more (a partition cut short, or a damaged count).
        const std::uint64_t clusters = std::min(boot->clusterCount, volume.length() / boot->clusterSize);
        facts.totalBytes = clusters * boot->clusterSize;
        facts.freeBytes = ntfsFreeClusters(volume, *boot, clusters) * boot->clusterSize;
    }
    return facts;
}

}  // namespace

bool holdsBootSignature(ImageDisk& disk, std::uint64_t offset, std::uint64_t length) {
    const VolumeReader volume(disk, offset, length);
    std::vector<std::uint8_t> boot(kBootBytes);
    return volume.read(0, boot) && boot[510] == 0x55 && boot[511] == 0xAA;
}

bool holdsFileSystem(ImageDisk& disk, std::uint64_t offset, std::uint64_t length) {
    const VolumeReader volume(disk, offset, length);
    std::vector<std::uint8_t> boot(kBootBytes);
    if (!volume.read(0, boot)) return false;
    return ntfs::checkBootSector(boot) == ntfs::BootFault::None || fatLayoutOf(volume, boot).has_value();
}

std::optional<VolumeFacts> probeVolume(ImageDisk& disk, std::uint64_t offset, std::uint64_t length,
                                       VolumeFactsWanted wanted) {
    const VolumeReader volume(disk, offset, length);
    std::vector<std::uint8_t> boot(kBootBytes);
    if (!volume.read(0, boot)) return std::nullopt;
    if (auto facts = probeNtfs(volume, boot, wanted)) return facts;
    return probeFat(volume, boot, wanted);
}

}  // namespace platform::image
