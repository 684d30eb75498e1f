// The dynamic-disk database lookups of the loader: the private header on MBR
// and GPT dynamic disks, this disk's object number, a component's volume and
// a volume's drive letter. Each lookup rereads the database from its start.
#include <algorithm>

#include "engine/common/ErrorBox.h"
#include "engine/disk/DiskIo.h"
#include "engine/disk/MyPartition.h"

using platform::part::PrivateHeader;

namespace {

// A value that must lie from 1 to the disk's sector count.
bool inDisk(std::uint64_t value, std::uint64_t sectorCount) { return value != 0 && value <= sectorCount; }

// Answers nullopt both for a failed read and for bytes that do not decode as a private header;
// both callers turn either into 0, without a message.
std::optional<PrivateHeader> readHeaderAt(const platform::DeviceHandle& device, std::uint64_t offset,
                                          std::uint32_t bytesPerSector) {
    const auto bytes = diskengine::readBytes(device, offset, platform::part::kLdmReadBytes, bytesPerSector);
    if (!bytes) return std::nullopt;
    return platform::part::decodePrivateHeader(*bytes);
}

// The checks both readers share after the logical disk start: the database
// place and the two header numbers, in the order the header is checked.
bool checkRest(const PrivateHeader& header, std::uint64_t sectorCount, PrivateHeader& out) {
    // Each value is stored before it is tested, so a refused header leaves `out` partly filled:
    // with number20 at 0, databaseSize and number20 are already written, while number28, the GUIDs
    // and the group name are not. `out` may be used only after a result of true.
    out.databaseSize = header.databaseSize;
    if (!inDisk(header.databaseSize, sectorCount)) return false;
    out.number20 = header.number20;
    if (!inDisk(header.number20, sectorCount)) return false;
    out.number28 = header.number28;
    if (!inDisk(header.number28, sectorCount)) return false;
    out.diskGuid = header.diskGuid;
    out.hostGuid = header.hostGuid;
    out.groupGuid = header.groupGuid;
    out.groupName = header.groupName;
    return true;
}

// Gives walkVblkRecords a reader that turns j, a sector counted from the database start, into a
// disk read. A visitor that returns true ends the walk with kStopped, which is how the lookups
// below stop at their match.
platform::part::WalkEnd walkDatabase(const platform::DeviceHandle& device, std::uint32_t bytesPerSector,
                                     std::uint64_t databaseStart, std::uint64_t databaseSize,
                                     const platform::part::VblkVisitor& visit) {
    const auto read = [&](std::uint64_t j, platform::MutableBytes sector) {
        // The zero test comes first because the last test divides by bytesPerSector. The second
        // catches a sector sum that wraps, the third a byte offset that would: with 512-byte
        // sectors the highest sector let through is 2^55 - 1, as 2^55 * 512 is already 2^64.
        if (bytesPerSector == 0 || databaseStart + j < databaseStart || databaseStart + j > UINT64_MAX / bytesPerSector)
            return false;
        const auto bytes = diskengine::readBytes(device, (databaseStart + j) * bytesPerSector,
                                                 platform::part::kLdmReadBytes, bytesPerSector);
        if (!bytes) return false;
        std::copy(bytes->begin(), bytes->end(), sector.begin());
        return true;
    };
    return platform::part::walkVblkRecords(databaseSize, read, visit);
}

}  // namespace

int CMyPartition::ReadMbrPrivateHeader(const platform::DeviceHandle& device, std::uint32_t bytesPerSector,
                                       std::uint64_t sectorCount, PrivateHeader& out) {
    if (bytesPerSector == 0) return 0;
    const auto layout = diskengine::queryDriveLayout(device, true);
    if (!layout || layout->entries.empty()) return 0;
    // The header has to agree with the partition table: a first entry at byte 32256 with 512-byte
    // sectors gives 63, and a header with another logical disk start is refused.
    const std::uint64_t expectedStart = layout->entries[0].startingOffset / bytesPerSector;
    const auto header = readHeaderAt(device, platform::part::kMbrPrivateHeaderOffset, bytesPerSector);
    if (!header) return 0;
    out.logicalDiskStart = header->logicalDiskStart;
    if (header->logicalDiskStart != expectedStart || !inDisk(header->logicalDiskStart, sectorCount)) return 0;
    out.logicalDiskSize = header->logicalDiskSize;
    out.databaseStart = header->databaseStart;
    if (!inDisk(header->databaseStart, sectorCount)) return 0;
    return checkRest(*header, sectorCount, out) ? 1 : 0;
}

int CMyPartition::ReadGptPrivateHeader(const platform::DeviceHandle& device, std::uint32_t bytesPerSector,
                                       std::uint64_t sectorCount, PrivateHeader& out) {
    if (bytesPerSector == 0) return 0;
    const auto layout = diskengine::queryDriveLayout(device, false);
    if (!layout) return 0;
    // Optionals keep a partition that is absent apart from one at offset 0. Of several entries of
    // the same type, the last one counts.
    std::optional<std::uint64_t> metadataStart, metadataLength, dataStart;
    for (const diskengine::LayoutEntry& entry : layout->entries) {
        if (entry.gptType == platform::kPartitionLdmMetadataGuid) {
            metadataStart = entry.startingOffset / bytesPerSector;
            metadataLength = entry.partitionLength / bytesPerSector;
        } else if (entry.gptType == platform::kPartitionLdmDataGuid) {
            dataStart = entry.startingOffset / bytesPerSector;
        }
    }
    // metadataLength is set together with metadataStart, so testing the start is enough before it
    // is dereferenced. A length of 0 would put the header one sector before the partition.
    if (!metadataStart || !dataStart || *metadataLength == 0) return 0;
    // The header is read from the last sector of the metadata partition: start 34 and length 2048
    // give sector 2081.
    const std::uint64_t headerSector = *metadataStart + *metadataLength - 1;
    if (!inDisk(headerSector, sectorCount) || headerSector > UINT64_MAX / bytesPerSector) return 0;
    const auto header = readHeaderAt(device, headerSector * bytesPerSector, bytesPerSector);
    if (!header) return 0;
    out.logicalDiskStart = header->logicalDiskStart;
    if (header->logicalDiskStart != *dataStart || !inDisk(header->logicalDiskStart, sectorCount)) return 0;
    out.logicalDiskSize = header->logicalDiskSize;
    out.databaseStart = header->databaseStart;
    // Stricter than the MBR reader, where the database start need only lie on the disk: here it
    // must be the metadata partition's first sector.
    if (header->databaseStart != *metadataStart || !inDisk(*metadataStart, sectorCount)) return 0;
    return checkRest(*header, sectorCount, out) ? 1 : 0;
}

// Returns 1 only on a match, unlike the two lookups below. A walk that ends without one gives 0
// silently, a failed read gives 0 after a message, and objectId is left unchanged in both cases.
int CMyPartition::FindDiskObjectId(const platform::DeviceHandle& device, std::uint32_t bytesPerSector,
                                   std::uint64_t databaseStart, std::uint64_t databaseSize, std::string_view diskGuid,
                                   std::uint64_t& objectId) {
    const auto visit = [&](platform::Bytes record) {
        const auto disk = platform::part::decodeDiskVblk(record);
        if (!disk || !CompareTextNoCase(disk->guidText, diskGuid, platform::part::kDiskGuidCompareChars)) return false;
        objectId = disk->objectId;
        return true;
    };
    switch (walkDatabase(device, bytesPerSector, databaseStart, databaseSize, visit)) {
        case platform::part::WalkEnd::kStopped: return 1;
        case platform::part::WalkEnd::kReadFailed: ShowErrorBox("Read disk failed."); return 0;
        default: return 0;
    }
}

// The result tells only whether the database could be read; whether the component turned up is in
// `found`. volumeId is written only on a match, so it means nothing while `found` is 0.
int CMyPartition::FindComponentVolume(const platform::DeviceHandle& device, std::uint64_t databaseStart,
                                      std::uint64_t databaseSize, std::uint64_t componentId,
                                      std::uint32_t bytesPerSector, std::uint64_t& volumeId, std::uint8_t& found) {
    found = 0;
    const auto visit = [&](platform::Bytes record) {
        const auto component = platform::part::decodeComponentVblk(record);
        if (!component || component->objectId != componentId) return false;
        volumeId = component->volumeId;
        found = 1;
        return true;
    };
    if (walkDatabase(device, bytesPerSector, databaseStart, databaseSize, visit) ==
        platform::part::WalkEnd::kReadFailed) {
        ShowErrorBox("Read disk failed.");
        return 0;
    }
    return 1;
}

int CMyPartition::FindVolumeDriveLetter(const platform::DeviceHandle& device, std::uint64_t volumeId,
                                        std::uint64_t databaseStart, std::uint64_t databaseSize,
                                        std::uint32_t bytesPerSector, char& letter) {
    letter = 0;
    const auto visit = [&](platform::Bytes record) {
        const auto volume = platform::part::decodeVolumeVblk(record);
        // A matching volume without a letter does not end the walk, so a later record with the
        // same id can still supply one. If none does, the result is 1 with letter 0.
        if (!volume || volume->objectId != volumeId || volume->driveLetter == 0) return false;
        letter = volume->driveLetter;
        return true;
    };
    if (walkDatabase(device, bytesPerSector, databaseStart, databaseSize, visit) ==
        platform::part::WalkEnd::kReadFailed) {
        ShowErrorBox("Read disk error.");
        return 0;
    }
    return 1;
}

int CMyPartition::CompareTextNoCase(std::string_view a, std::string_view b, int count) {
    // Equal texts give 1, the reverse of strcmp. count is tested before the cast, since a negative
    // one would become a huge size_t; at 0 or less nothing is compared and the texts pass as
    // equal.
    return count > 0 && !platform::part::equalNoCase(a, b, static_cast<std::size_t>(count)) ? 0 : 1;
}
