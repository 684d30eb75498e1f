/*
 * Reads an NTFS boot sector into the engine's fields and judges whether the readers can work with
 * them. A sector that does not decode leaves the fields untouched, but one refused with -1 has
 * already filled them, so the result must be looked at before they are used.
 */
#include "engine/recovery/NtfsBoot.h"

#include "format/ntfs/NtfsBootSector.h"

int DecodeNtfsBootFields(platform::Bytes sector, NtfsBootFields& fields) {
    const auto boot = ntfs::decodeBootSector(sector);
    if (!boot) return 1;
    fields.oemId = boot->oemId;
    fields.bytesPerSector = boot->bytesPerSector;
    fields.sectorsPerCluster = boot->sectorsPerCluster;
    fields.mediaDescriptor = boot->mediaDescriptor;
    fields.totalSectors = boot->totalSectors;
    // The signed code is kept as its raw byte: -10, which means 2^10 = 1,024 bytes, is stored as
    // 246.
    fields.clustersPerFileRecord = static_cast<std::uint8_t>(boot->recordSizeCode);
    fields.clustersPerIndexRecord = static_cast<std::uint8_t>(boot->indexSizeCode);
    fields.mftStartCluster = boot->mftLcn;
    fields.mftMirrorStartCluster = boot->mftMirrorLcn;
    // A size in bytes needs no cluster size: taken even where there is none.
    fields.fileRecordSize = ntfs::sizeFromClustersCode(boot->recordSizeCode, boot->clusterSize).value_or(0);

    if (fields.bytesPerSector == 0 || fields.bytesPerSector % 128 != 0) return -1;
    if (fields.sectorsPerCluster == 0) return -1;
    if (fields.fileRecordSize == 0 || fields.fileRecordSize % 256 != 0) return -1;
    if (fields.fileRecordSize > kIoBlockBytes) return -1;
    return 0;
}
