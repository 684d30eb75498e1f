// The NTFS boot sector: the volume's geometry and where its master file table lies.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "format/ByteReader.h"

namespace ntfs {

inline constexpr std::size_t kBootSectorBytes = 512;

// The boot sector's fields as stored, plus the sizes they encode. A derived size
// is 0 when its encoding is not one that NTFS uses.
struct BootSector {
    std::array<std::uint8_t, 8> oemId{};
    std::uint16_t bytesPerSector = 0;    // 0x0B
    // 0x0D: the sectors per cluster, or 2^(256 - code) of them from 0xF0 up
    std::uint8_t sectorsPerClusterCode = 0;
    std::uint16_t reservedSectors = 0;   // 0x0E
    std::uint8_t fatCount = 0;           // 0x10
    std::uint16_t rootEntries = 0;       // 0x11
    std::uint16_t sectors16 = 0;         // 0x13
    std::uint8_t mediaDescriptor = 0;    // 0x15
    std::uint16_t sectorsPerFat = 0;     // 0x16
    std::uint32_t sectors32 = 0;         // 0x20
    std::uint64_t totalSectors = 0;      // 0x28
    std::uint64_t mftLcn = 0;            // 0x30
    std::uint64_t mftMirrorLcn = 0;      // 0x38
    std::int8_t recordSizeCode = 0;      // 0x40: clusters, or 2^-code bytes when negative
    std::int8_t indexSizeCode = 0;       // 0x44: the same encoding
    std::uint64_t serialNumber = 0;      // 0x48
    std::uint32_t checksum = 0;          // 0x50

    std::uint32_t sectorsPerCluster = 0;  // what sectorsPerClusterCode stands for
    std::uint32_t clusterSize = 0;        // bytes per sector x sectors per cluster
    std::uint32_t fileRecordSize = 0;
    std::uint32_t indexBlockSize = 0;
    std::uint64_t clusterCount = 0;  // total sectors / sectors per cluster
};

// Why a boot sector is not taken for NTFS (the checks of checkBootSector, in order).
enum class BootFault : std::uint8_t {
    None,
    TooShort,
    Checksum,
    OemId,
    BytesPerSector,
    SectorsPerCluster,
    ClusterSize,
    FatFields,
    RecordSize,
    IndexSize,
    MftOutsideVolume,
};

const char* describe(BootFault fault);

// Decodes the first 512 bytes; nullopt when fewer are given. Nothing is judged here.
std::optional<BootSector> decodeBootSector(platform::Bytes sector);

// The largest cluster NTFS formats: 2 MiB.
inline constexpr std::uint32_t kMaxClusterSize = 2 * 1024 * 1024;
// The largest file record or index block taken: Windows writes records of 1
// or 4 KiB and index blocks of 4 KiB. A larger size in a boot sector is
// damage, and the readers would allocate a buffer of it.
inline constexpr std::uint32_t kMaxRecordSize = 64 * 1024;

// The sectors per cluster that the byte at 0x0D gives: the count itself up to
// 0x80; from 0xF0 up a negative power of two, 2^(256 - code) sectors (0xF8:
// 256, the 128 KiB clusters of 512-byte sectors); 0 for the codes between.
std::uint32_t sectorsFromClusterCode(std::uint8_t code);

// The byte size a clusters-per-record code gives: code clusters when positive,
// 2^-code bytes when negative (0xF6 = -10: 1024). nullopt for 0, for a shift past
// 2^31, or when the product leaves 32 bits.
std::optional<std::uint32_t> sizeFromClustersCode(std::int8_t code, std::uint32_t clusterSize);

// Whether the sector holds an NTFS boot sector whose geometry can be used:
// checksum (when not 0), OEM id "NTFS    " (or reversed), 256 to 4096 bytes per
// sector, sectors per cluster a power of two, clusters of at most 2 MiB, the
// FAT-only fields 0, record and index sizes that NTFS uses (powers of two, at
// most kMaxRecordSize),
// and both MFT copies inside the volume.
BootFault checkBootSector(platform::Bytes sector);

}  // namespace ntfs
