/*
 * Finds where a file's bytes lie and returns them as device extents or resident bytes. The NTFS
 * path reads the MFT record, takes the long name from it, then the data stream, and turns the
 * stream's runs into extents. The FAT path walks the clusters, and the carved path needs no
 * reading at all. All three build their extents through AppendExtent, which keeps them in file
 * order and merges neighbours. Trouble is returned as text in `failure`, where an empty string
 * means success.
 */
#include "engine/recovery/RecoveredFileData.h"

#include <algorithm>

#include "engine/recovery/FatChains.h"
#include "engine/recovery/FatVolumeReader.h"
#include "engine/recovery/MftRuns.h"
#include "engine/recovery/NtfsDataBounds.h"
#include "engine/recovery/NtfsDataStream.h"
#include "format/ntfs/NtfsAttribute.h"
#include "format/ntfs/NtfsAttributeValues.h"
#include "format/ntfs/NtfsRecord.h"
#include "format/ntfs/NtfsRunList.h"

namespace {

// Appends `length` bytes at `position` (zeros when `zeros`), joining a
// stretch that goes on where the previous one ended.
void AppendExtent(std::vector<FileExtent>& extents, std::uint64_t position, std::uint64_t length, bool zeros) {
    // Callers may pass empty pieces freely, as ZerosFrom does for either half of an extent.
    if (length == 0) return;
    if (!extents.empty()) {
        FileExtent& last = extents.back();
        // Zero stretches join whatever their position. Device stretches must touch: 4,096 bytes at
        // 4,096 take in a piece at 8,192, but not one at 12,288.
        const bool adjoins = zeros ? last.zeros : !last.zeros && last.position + last.length == position;
        if (adjoins) {
            last.length += length;
            return;
        }
    }
    extents.push_back({position, length, zeros});
}

// Bytes from `initialized` on were never written by the file system: they read as zeros.
std::vector<FileExtent> ZerosFrom(const std::vector<FileExtent>& extents, std::uint64_t initialized) {
    std::vector<FileExtent> out;
    std::uint64_t at = 0;
    for (const FileExtent& extent : extents) {
        // An extent of 10,000 bytes with 6,000 initialized keeps 6,000 and gets 4,000 zeros. A
        // hole, or an extent wholly past the mark, keeps 0 and becomes zeros for its full length.
        const std::uint64_t kept = extent.zeros || at >= initialized ? 0 : std::min(extent.length, initialized - at);
        AppendExtent(out, extent.position, kept, extent.zeros);
        AppendExtent(out, 0, extent.length - kept, true);
        at += extent.length;
    }
    return out;
}

// Returns the reason for a failure, or an empty string. Positions are counted from the start of
// the volume; LocateNtfsFile moves them to the device.
std::string NonResidentExtents(const NtfsDataStream& data, const NtfsBootFields& boot, RecoveredFileData& file) {
    if (data.compressed || data.encrypted) return "its data is compressed or encrypted";
    const std::uint64_t clusterBytes = boot.clusterBytes();
    if (clusterBytes == 0) return "the volume's boot sector cannot be used";
    const std::uint64_t clusterCount = boot.sectorsPerCluster ? boot.totalSectors / boot.sectorsPerCluster : 0;
    std::uint64_t at = 0;
    for (const ntfs::Run& run : data.runs) {
        // Runs past the file's size are not looked at, so damage there does not fail the file.
        if (at >= file.size) break;
        // Past the volume, or a hole in data that holds none: the record is
        // damaged, and what its runs say from here on is not the file's.
        if (RunsExceedVolume(std::span(&run, 1), clusterCount, data.sparse))
            return "its MFT record is damaged: its data runs reach beyond the volume";
        // An overflowing product becomes the maximum, and the next line cuts it to what the file
        // still needs. A size of 5,000 in a run of two 4,096-byte clusters gives 5,000, not 8,192.
        const std::uint64_t runBytes = run.length > UINT64_MAX / clusterBytes ? UINT64_MAX : run.length * clusterBytes;
        const std::uint64_t length = std::min(runBytes, file.size - at);
        const std::uint64_t position = run.isHole() ? 0 : static_cast<std::uint64_t>(run.lcn) * clusterBytes;
        AppendExtent(file.extents, position, length, run.isHole());
        at += length;
    }
    // Done after the loop, because the initialized size counts from the start of the file, across
    // all runs.
    file.extents = ZerosFrom(file.extents, data.initializedSize);
    return {};
}

// Keeps the smaller of the listed size and the value held in the record; a value that is too short
// is explained later by ExplainShortfall.
std::string ResidentData(const NtfsDataStream& data, RecoveredFileData& file) {
    file.isResident = true;
    const std::size_t kept = static_cast<std::size_t>(std::min<std::uint64_t>(file.size, data.value.size()));
    file.resident.assign(data.value.begin(), data.value.begin() + static_cast<std::ptrdiff_t>(kept));
    return {};
}

std::u16string LongNameOf(platform::Bytes record, const ntfs::RecordHeader& header) {
    std::u16string name;
    ntfs::AttributeWalker walker(record, header);
    while (const auto attribute = walker.next()) {
        // Walks all the record's names. Those that are only DOS short names are skipped, and of
        // several others the last one stands.
        if (attribute->type != ntfs::attr::kFileName || attribute->nonResident) continue;
        const auto value = ntfs::decodeFileName(attribute->value);
        if (value && !value->isDosOnly()) name = value->name;
    }
    return name;
}

void ExplainShortfall(RecoveredFileData& file, const char* why) {
    // An earlier reason is kept, as it says more than the shortfall it led to.
    if (file.failure.empty() && file.available() < file.size) file.failure = why;
}

}  // namespace

std::uint64_t RecoveredFileData::available() const {
    if (isResident) return resident.size();
    std::uint64_t total = 0;
    // Zero extents count as well, since they are bytes the copy can write.
    for (const FileExtent& extent : extents) total += extent.length;
    return total;
}

RecoveredFileData LocateNtfsFile(ByteSource& device, std::uint64_t start, const MftRunList& mftRuns,
                                 const NtfsBootFields& boot, std::uint64_t record, std::uint64_t size) {
    RecoveredFileData file;
    file.size = size;
    // The copier aligns its reads to this, so a boot sector without a value gets 512.
    file.sectorBytes = boot.bytesPerSector ? boot.bytesPerSector : 512;
    std::vector<std::uint8_t> bytes;
    ntfs::RecordHeader header;
    file.failure = ReadMftRecord(device, start, mftRuns, boot, record, bytes, header);
    if (!file.failure.empty()) return file;
    // Taken before the data stream is read, so the name is there even when the data cannot be
    // located.
    file.longName = LongNameOf(bytes, header);
    NtfsDataStream data;
    file.failure = ReadDataStream(device, start, mftRuns, boot, record, bytes, header, data);
    if (!file.failure.empty()) return file;
    file.failure = data.resident ? ResidentData(data, file) : NonResidentExtents(data, boot, file);
    // Zero extents have no place on the device and stay as they are. Resident data has no extents
    // to move.
    for (FileExtent& extent : file.extents)
        if (!extent.zeros) extent.position += start;
    ExplainShortfall(file, "its data ends before its size");
    return file;
}

std::u16string ReadNtfsLongName(ByteSource& device, std::uint64_t start, const MftRunList& mftRuns,
                                const NtfsBootFields& boot, std::uint64_t record) {
    std::vector<std::uint8_t> bytes;
    ntfs::RecordHeader header;
    if (!ReadMftRecord(device, start, mftRuns, boot, record, bytes, header).empty()) return {};
    return LongNameOf(bytes, header);
}

RecoveredFileData LocateFatFile(ByteSource& device, std::uint64_t start, const FatBootFields& boot,
                                std::uint64_t firstCluster, std::uint64_t size, bool deleted) {
    RecoveredFileData file;
    file.size = size;
    if (!boot.usable) {
        file.failure = "the volume's boot sector cannot be used";
        return file;
    }
    const fat::FatLayout& layout = boot.layout;
    file.sectorBytes = layout.bytesPerSector;
    FatVolumeReader reader(device, start, layout);
    std::uint64_t at = 0;
    for (const ClusterListCell& cell : FatFileClusters(reader, firstCluster, size, deleted)) {
        const auto offset = layout.clusterByteOffset(cell.cluster);
        // Ends at the first cluster without a place in the layout, or once the size is covered;
        // what is missing then shows up as a shortfall.
        if (!offset || at >= size) break;
        // A size of 10,000 with 4,096-byte clusters takes 4,096, 4,096 and 1,808 bytes, which
        // become one extent if the clusters are neighbours.
        const std::uint64_t length = std::min<std::uint64_t>(layout.bytesPerCluster, size - at);
        AppendExtent(file.extents, start + *offset, length, false);
        at += length;
    }
    ExplainShortfall(file, "its cluster chain ends before its size");
    return file;
}

// The location is already a device byte, so no volume start is added, and sectorBytes keeps its
// default. A size of 0 gives no extents and no failure.
RecoveredFileData LocateCarvedFile(std::uint64_t location, std::uint64_t size) {
    RecoveredFileData file;
    file.size = size;
    AppendExtent(file.extents, location, size, false);
    return file;
}
