// The FAT boot sector (BIOS parameter block) and the volume layout that
// follows from it.
//
// decodeBootSector keeps every field as stored, valid or not, so a reader of a
// damaged or half-overwritten volume still sees what is there; computeLayout
// then checks the fields and derives the positions, or names the field that
// makes the layout impossible.
#pragma once

#include "format/ByteReader.h"
#include "format/fat/FatType.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace fat {

inline constexpr std::size_t kBootSectorBytes = 512;
inline constexpr std::uint16_t kBootEndSignature = 0xAA55;
// The boot-record signature that says the volume id, label and type follow.
inline constexpr std::uint8_t kExtendedBootSignature = 0x29;
// Where the extended boot record lies: after the FAT12/16 BPB or after the
// FAT32 extension of it.
inline constexpr std::size_t kExtendedRecordOffsetFat16 = 36;
inline constexpr std::size_t kExtendedRecordOffsetFat32 = 64;

// Drive number, volume id, label and type text: the same record at offset 36
// on FAT12/16 and at offset 64 on FAT32.
struct ExtendedBootRecord {
    std::uint8_t driveNumber = 0;
    std::uint8_t reserved = 0;
    std::uint8_t bootSignature = 0;  // 0x29 (or 0x28) when the three fields below are present
    std::uint32_t volumeId = 0;
    std::array<std::uint8_t, 11> volumeLabel{};
    std::array<std::uint8_t, 8> fileSystemType{};
};

struct BootSector {
    std::array<std::uint8_t, 3> jump{};
    std::array<std::uint8_t, 8> oemName{};
    std::uint16_t bytesPerSector = 0;
    std::uint8_t sectorsPerCluster = 0;
    std::uint16_t reservedSectors = 0;
    std::uint8_t numberOfFats = 0;
    std::uint16_t rootEntries = 0;
    std::uint16_t totalSectors16 = 0;
    std::uint8_t media = 0;
    std::uint16_t sectorsPerFat16 = 0;
    std::uint16_t sectorsPerTrack = 0;
    std::uint16_t heads = 0;
    std::uint32_t hiddenSectors = 0;
    std::uint32_t totalSectors32 = 0;
    // FAT32 extension (offsets 36-63); on FAT12/16 these bytes belong to the
    // extended boot record and the values mean nothing.
    std::uint32_t sectorsPerFat32 = 0;
    std::uint16_t extendedFlags = 0;
    std::uint16_t fileSystemVersion = 0;
    std::uint32_t rootCluster = 0;
    std::uint16_t fsInfoSector = 0;
    std::uint16_t backupBootSector = 0;
    // The extended record in the place the BPB itself calls for: offset 64
    // when the 16-bit FAT size is 0 (the FAT32 form), else offset 36.
    ExtendedBootRecord extended;
    std::uint16_t endSignature = 0;

    bool hasFat32Extension() const { return sectorsPerFat16 == 0; }
    bool hasEndSignature() const { return endSignature == kBootEndSignature; }
    // The total-sector count as the specification reads it: the 16-bit field
    // when it is not 0, else the 32-bit one.
    std::uint32_t totalSectors() const { return totalSectors16 != 0 ? totalSectors16 : totalSectors32; }
    std::uint32_t sectorsPerFat() const { return sectorsPerFat16 != 0 ? sectorsPerFat16 : sectorsPerFat32; }
};

// Decodes the first 512 bytes of `sector`; nullopt when it is shorter.
std::optional<BootSector> decodeBootSector(platform::Bytes sector);

// The extended boot record at `offset` (36 or 64); nullopt when it leaves `sector`.
std::optional<ExtendedBootRecord> decodeExtendedBootRecord(platform::Bytes sector, std::size_t offset);

// Writes every field of `boot` into the first 512 bytes of `sector`, the
// extended record where the BPB calls for it (offset 64 when the 16-bit FAT
// size is 0, else 36). Bytes that belong to no field (the boot program) are
// left as they are. False, and nothing written, when `sector` is shorter.
bool encodeBootSector(const BootSector& boot, platform::MutableBytes sector);
void encodeExtendedBootRecord(const ExtendedBootRecord& record, platform::MutableBytes sector, std::size_t offset);

// Why a boot sector gives no usable layout.
enum class BootProblem : std::uint8_t {
    None,
    BytesPerSector,     // 0, not a multiple of 128, or above 32768
    SectorsPerCluster,  // 0 or not a power of two
    ReservedSectors,    // 0
    NumberOfFats,       // 0
    FatSize,            // 0 sectors per FAT
    TotalSectors,       // 0, or not past the first data sector
    RootEntries,        // a FAT32 volume with a fixed root directory, or FAT12/16 without one
    RootCluster,        // a FAT32 root cluster outside the data area
};

std::string_view describeBootProblem(BootProblem problem);

// Where everything lies, in sectors of the volume's own size counted from the
// volume's first sector. Sector counts are 64-bit so no product overflows.
struct FatLayout {
    FatType type = FatType::Fat16;
    std::uint32_t bytesPerSector = 0;
    std::uint32_t sectorsPerCluster = 0;
    std::uint32_t bytesPerCluster = 0;
    std::uint32_t numberOfFats = 0;
    std::uint64_t fatStartSector = 0;  // the reserved-sector count
    std::uint64_t sectorsPerFat = 0;
    std::uint64_t rootDirStartSector = 0;  // FAT12/16 fixed root directory
    std::uint64_t rootDirSectors = 0;      // rounded up to whole sectors; 0 on FAT32
    std::uint32_t rootEntries = 0;
    std::uint32_t rootCluster = 0;  // FAT32 only; 0 otherwise
    std::uint64_t firstDataSector = 0;
    std::uint64_t totalSectors = 0;
    // Data clusters, numbered 2 .. clusterCount + 1; lowered to what the FAT
    // can describe when the sector count promises more.
    std::uint64_t clusterCount = 0;

    std::uint32_t maxCluster() const { return static_cast<std::uint32_t>(clusterCount + 1); }
    bool isDataCluster(std::uint64_t cluster) const {
        return cluster >= kFirstDataCluster && cluster <= clusterCount + 1;
    }
    // First sector of FAT copy `copy` (0-based).
    std::uint64_t fatCopyStartSector(std::uint32_t copy) const { return fatStartSector + copy * sectorsPerFat; }
    std::uint64_t fatBytes() const { return sectorsPerFat * bytesPerSector; }
    std::uint64_t rootDirBytes() const { return std::uint64_t{rootEntries} * 32; }
    // First sector of a data cluster; nullopt for 0, 1 and numbers past the
    // volume, so a bad number never becomes a wild offset.
    std::optional<std::uint64_t> clusterFirstSector(std::uint64_t cluster) const;
    std::optional<std::uint64_t> clusterByteOffset(std::uint64_t cluster) const;
    // The data cluster that holds `sector`; nullopt outside the data area.
    std::optional<std::uint32_t> clusterOfSector(std::uint64_t sector) const;
};

struct LayoutResult {
    std::optional<FatLayout> layout;
    BootProblem problem = BootProblem::None;
};

// Checks the fields a layout needs and derives it; the FAT type comes from the
// cluster count alone, never from the type text.
LayoutResult computeLayout(const BootSector& boot);

// The same with the FAT type given, for a reader that was told what the volume
// is (a FAT32 volume of few clusters stays FAT32); a FAT32 layout ignores the
// root-entry count.
LayoutResult computeLayoutAs(const BootSector& boot, FatType type);

}  // namespace fat
