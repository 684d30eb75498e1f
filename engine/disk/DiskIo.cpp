/*
 * Reads disks in whole sectors, patches single boot-record entries, and turns what it finds into
 * the engine's own forms: boot records, one drive layout and file-system names. Byte-offset reads
 * go through readBytes, on which readSector, the boot-record functions and the boot probe build,
 * while sectorDiskOf gives the partition decoders a read callback of their own. queryDriveLayout
 * asks getDriveLayoutEx first, and a helper for each query brings the answer to one shape. No
 * state is kept between calls.
 */
#include "engine/disk/DiskIo.h"

#include <algorithm>
#include <string_view>

#include "engine/disk/MyPartitionRecords.h"
#include "format/fat/FatBootSector.h"
#include "format/ntfs/NtfsBootSector.h"
#include "platform/DiskImages.h"
#include "platform/System.h"

namespace diskengine {

platform::DeviceHandle openDiskForReading(int disk) {
    return platform::OpenDevice(platform::physicalDriveName(disk), platform::kGenericRead,
                                platform::kFileShareRead | platform::kFileShareWrite);
}

std::optional<std::vector<std::uint8_t>> readBytes(const platform::DeviceHandle& device, std::uint64_t offset,
                                                   std::uint32_t length, std::uint32_t bytesPerSector) {
    if (bytesPerSector == 0 || length == 0) return std::nullopt;
    // Widens the range to sector bounds. With 512-byte sectors, offset 1000 and length 100 give
    // first 512, skip 488, wanted 588 and whole 1024; bytes 488 up to 588 of the buffer are then
    // handed back.
    const std::uint64_t first = offset - offset % bytesPerSector;
    const std::uint64_t skip = offset - first;
    const std::uint64_t wanted = skip + length;
    const std::uint64_t whole = (wanted + bytesPerSector - 1) / bytesPerSector * bytesPerSector;
    // The transfer count is 32 bits wide, and the end of the range must not wrap past 64 bits.
    if (whole > UINT32_MAX || first > UINT64_MAX - whole) return std::nullopt;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(whole));
    std::uint32_t done = 0;
    // A short read counts as a failure, since the rest of the buffer would still hold its initial
    // zeros and pass for disk content.
    if (!platform::ReadAt(device, first, buffer, done) || done != whole) return std::nullopt;
    if (skip == 0 && wanted == whole) return buffer;
    return std::vector<std::uint8_t>(buffer.begin() + static_cast<std::ptrdiff_t>(skip),
                                     buffer.begin() + static_cast<std::ptrdiff_t>(wanted));
}

std::optional<std::vector<std::uint8_t>> readSector(const platform::DeviceHandle& device, std::uint32_t bytesPerSector,
                                                    std::uint64_t sector) {
    // Checked before multiplying: a wrapped product would quietly read some low sector instead.
    if (bytesPerSector == 0 || sector > UINT64_MAX / bytesPerSector) return std::nullopt;
    return readBytes(device, sector * bytesPerSector, bytesPerSector, bytesPerSector);
}

std::optional<platform::part::BootRecord> readBootRecord(const platform::DeviceHandle& device,
                                                         std::uint32_t bytesPerSector, std::uint64_t sector) {
    const auto bytes = readSector(device, bytesPerSector, sector);
    return bytes ? platform::part::decodeBootRecord(*bytes) : std::nullopt;
}

bool writeBootRecordEntry(const platform::DeviceHandle& device, std::uint32_t bytesPerSector, std::uint64_t sector,
                          std::size_t slot, const platform::part::MbrEntry& entry) {
    auto bytes = readSector(device, bytesPerSector, sector);
    const auto record = bytes ? platform::part::decodeBootRecord(*bytes) : std::nullopt;
    // Without the boot mark the sector is not taken as a table, so an entry is never written into
    // ordinary data.
    if (!record || !record->bootMark || slot >= record->entries.size()) return false;
    if (record->entries[slot] == entry) return true;
    auto entries = record->entries;
    entries[slot] = entry;
    std::uint32_t done = 0;
    // The table is encoded into the sector just read, and the write runs only if that worked. The
    // offset cannot overflow here, because readSector has already refused such a sector.
    return platform::part::encodeBootTable(*bytes, entries) &&
           platform::WriteAt(device, sector * bytesPerSector, *bytes, done) && done == bytes->size();
}

platform::part::SectorDisk sectorDiskOf(const platform::DeviceHandle& device, std::uint32_t bytesPerSector,
                                        std::uint64_t sectorCount) {
    platform::part::SectorDisk disk;
    disk.bytesPerSector = bytesPerSector;
    disk.sectorCount = sectorCount;
    // The callback holds the device by reference but the sector size by value. It refuses a buffer
    // that is not exactly one sector and does not compare lba with sectorCount.
    disk.read = [&device, bytesPerSector](std::uint64_t lba, platform::MutableBytes sector) {
        if (bytesPerSector == 0 || lba > UINT64_MAX / bytesPerSector || sector.size() != bytesPerSector) return false;
        std::uint32_t done = 0;
        return platform::ReadAt(device, lba * bytesPerSector, sector, done) && done == sector.size();
    };
    return disk;
}

std::uint64_t diskSectorCount(const platform::DeviceHandle& device, std::uint32_t bytesPerSector) {
    platform::DiskGeometryEx geometry;
    if (bytesPerSector == 0 || !platform::DiskGetDriveGeometryEx(device, geometry)) return 0;
    // Rounds down, so a partial sector at the end is not counted.
    return geometry.DiskSize / bytesPerSector;
}

namespace {

DriveLayout fromLayoutEx(const platform::DriveLayoutInformationEx& layout) {
    DriveLayout out;
    out.fromEx = true;
    out.style = layout.PartitionStyle;
    // A GPT disk has no MBR signature of its own here, so the first 32 bits of its disk GUID stand
    // in for it.
    out.signature =
        layout.PartitionStyle == platform::kPartitionStyleGpt ? layout.Gpt.DiskId.Data1 : layout.Mbr.Signature;
    out.usableStart = layout.Gpt.StartingUsableOffset;
    out.usableLength = layout.Gpt.UsableLength;
    // The reported count is capped by the entries the record really holds, so the loop cannot run
    // past them.
    const std::size_t count = std::min<std::size_t>(layout.PartitionCount, layout.PartitionEntry.size());
    for (std::size_t i = 0; i < count; ++i) {
        const auto& e = layout.PartitionEntry[i];
        out.entries.push_back({e.StartingOffset, e.PartitionLength, e.PartitionNumber, platform::overlaidTypeByte(e),
                               e.Gpt.PartitionType});
    }
    return out;
}

DriveLayout fromLayout(const platform::DriveLayoutInformation& layout) {
    // The older query knows no GPT: style keeps its MBR default, fromEx stays false and the usable
    // range stays 0.
    DriveLayout out;
    out.signature = layout.Signature;
    const std::size_t count = std::min<std::size_t>(layout.PartitionCount, layout.PartitionEntry.size());
    for (std::size_t i = 0; i < count; ++i) {
        const auto& e = layout.PartitionEntry[i];
        out.entries.push_back({e.StartingOffset, e.PartitionLength, e.PartitionNumber, e.PartitionType, {}});
    }
    return out;
}

}  // namespace

bool getDriveLayoutEx(const platform::DeviceHandle& device, platform::DriveLayoutInformationEx& layout) {
    if (!platform::DiskGetDriveLayoutEx(device, layout)) return false;
    // Only a raw answer is looked into further. From here on each failed step still returns true,
    // because the query itself succeeded and the raw layout stands.
    if (layout.PartitionStyle != platform::kPartitionStyleRaw) return true;
    platform::DiskGeometryEx geometry;
    if (!platform::DiskGetDriveGeometryEx(device, geometry)) return true;
    const std::uint32_t bytesPerSector = geometry.Geometry.BytesPerSector;
    if (!usableSectorSize(bytesPerSector)) return true;
    const auto gpt =
        platform::part::readGptDisk(sectorDiskOf(device, bytesPerSector, geometry.DiskSize / bytesPerSector));
    if (!gpt) return true;
    // Too many entries for the caller's record: the disk stays raw to it.
    platform::DriveLayoutInformationEx decoded(layout.PartitionEntry.size());
    // Decoded into a separate record and moved over only on success, so a failed copy leaves the
    // caller's layout untouched.
    if (platform::part::copyLayout(platform::part::gptDiskLayout(*gpt, bytesPerSector), decoded) ==
        platform::kErrorSuccess)
        layout = std::move(decoded);
    return true;
}

bool systemReadsGpt(const platform::DeviceHandle& device) {
    platform::DriveLayoutInformationEx layout;
    return platform::DiskGetDriveLayoutEx(device, layout) && layout.PartitionStyle == platform::kPartitionStyleGpt;
}

std::optional<DriveLayout> queryDriveLayout(const platform::DeviceHandle& device, bool fallBack) {
    platform::DriveLayoutInformationEx layoutEx;
    // A raw disk counts as answered; the older query is tried only when this one fails.
    if (getDriveLayoutEx(device, layoutEx)) return fromLayoutEx(layoutEx);
    if (!fallBack) return std::nullopt;
    platform::DriveLayoutInformation layout;
    if (platform::DiskGetDriveLayout(device, layout)) return fromLayout(layout);
    return std::nullopt;
}

namespace {

bool textIs(const std::uint8_t* bytes, std::size_t length, std::string_view expected) {
    const std::string_view stored(reinterpret_cast<const char*>(bytes), length);
    return platform::CompareStringIgnoreCase(stored, expected) == platform::kCstrEqual;
}

}  // namespace

BootSectorName nameFileSystem(platform::Bytes bootSector) {
    BootSectorName name{"Unformatted", 0, 0, {}};
    const auto boot = fat::decodeBootSector(bootSector);
    if (!boot) return name;
    const auto fat32 = fat::decodeExtendedBootRecord(bootSector, fat::kExtendedRecordOffsetFat32);
    const auto fat16 = fat::decodeExtendedBootRecord(bootSector, fat::kExtendedRecordOffsetFat16);
    const std::uint8_t* signature = nullptr;
    // The first match wins: the NTFS name at the start, then the FAT32 type, then the FAT16 type
    // at its own offset. The last test compares three letters only, so "FAT12" and "FAT16" both
    // pass.
    if (textIs(boot->oemName.data(), 4, "NTFS")) {
        name.fileSystem = "NTFS";
        signature = boot->oemName.data();
    } else if (fat32 && textIs(fat32->fileSystemType.data(), 5, "FAT32")) {
        name.fileSystem = "FAT32";
        signature = fat32->fileSystemType.data();
    } else if (fat16 && textIs(fat16->fileSystemType.data(), 3, "FAT")) {
        name.fileSystem = "FAT16";  // FAT12 volumes are shown as FAT16 too
        signature = fat16->fileSystemType.data();
    } else {
        return name;
    }
    // Copies as many bytes as the name has, not as many as were compared: a FAT12 sector matched
    // on "FAT" yields the name "FAT16" with the signature "FAT12". The pointer leads into the
    // decoded records above, so the bytes are copied out before those go.
    name.signature.assign(signature, signature + name.fileSystem.size());
    // With an unusable sector size the cluster size stays 0 too, while the name is still given.
    if (usableSectorSize(boot->bytesPerSector)) {
        name.bytesPerSector = boot->bytesPerSector;
        // NTFS writes clusters of more than 128 sectors as a power of two.
        const auto ntfsBoot = name.fileSystem == "NTFS" ? ntfs::decodeBootSector(bootSector) : std::nullopt;
        // If the NTFS decoder refuses the sector, the plain byte from the common boot fields is
        // used.
        name.sectorsPerCluster =
            ntfsBoot ? static_cast<std::int32_t>(ntfsBoot->sectorsPerCluster) : std::int32_t{boot->sectorsPerCluster};
    }
    return name;
}

bool isFat12BootSector(platform::Bytes bootSector) {
    if (nameFileSystem(bootSector).fileSystem != "FAT16") return false;
    const auto boot = fat::decodeBootSector(bootSector);
    if (!boot) return false;
    // The type text is no proof of the FAT width, so the decision rests on the layout computed
    // from the boot fields; if none can be computed, the answer is false.
    const auto layout = fat::computeLayout(*boot).layout;
    return layout && layout->type == fat::FatType::Fat12;
}

BootSectorProbe probeBootSector(int disk, std::uint64_t offset, std::uint32_t bytesPerSector) {
    constexpr std::uint32_t kBootProbeBytes = 512;
    BootSectorProbe probe;
    probe.name.fileSystem = "Unformatted";
    const platform::DeviceHandle device = openDiskForReading(disk);
    if (!device) return probe;
    // Set before the read, so the caller can tell a disk that would not open from a sector that
    // could not be read.
    probe.opened = true;
    // On a disk with 4096-byte sectors, readBytes fetches the whole sector and returns the 512
    // bytes asked for.
    if (const auto bytes = readBytes(device, offset, kBootProbeBytes, bytesPerSector))
        probe.name = nameFileSystem(*bytes);
    return probe;
}

void SettleAfterLayoutWrite(std::uint32_t milliseconds) {
    if (platform::ActiveDeviceBackend() == platform::DeviceBackendKind::Windows) platform::Sleep(milliseconds);
}

}  // namespace diskengine
