// What a copied FAT12, FAT16, FAT32 or NTFS volume changes in its boot sector
// and in the backup boot sector its file system keeps (a FAT32 BPB: the
// sector its boot sector names, usually 6; NTFS: the sector after the
// volume's last, at the partition's end): a new volume serial number, so that
// the copy and its source can be told apart, and the copy's own first sector
// in the hidden sectors, which boot code and some systems read to find the
// volume. What a FAT boot sector is comes from its BPB (a sound layout, the
// FAT32 form where its 16-bit FAT size is 0, a serial number where its boot
// signature says one is there), never from its type text, which formatters
// may fill as they like; every sector number it holds counts the volume's
// own sectors, whatever the disk's are.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "format/ByteReader.h"

namespace diskengine {

class CopiedBootSector {
public:
    // For a copy of `volumeBytes` bytes that begins at sector `newStart` of
    // its disk; the new number comes from a new GUID.
    CopiedBootSector(std::uint64_t volumeBytes, std::uint32_t bytesPerSector, std::uint64_t newStart);

    // Gives the chunk that starts `offset` bytes into the copy the new number
    // and start where it holds the boot sector (offset 0) or its backup. A
    // backup is changed only while it carries the boot sector's old number.
    // A copy no larger than one 409,600-byte block is left as it is.
    void apply(std::uint64_t offset, platform::MutableBytes chunk);

private:
    void readBootSector(platform::MutableBytes sector);
    void readFatBootSector(platform::Bytes sector);
    bool holdsOldFields(platform::Bytes sector) const;
    void rewrite(platform::MutableBytes sector) const;

    std::uint64_t volumeBytes_;
    std::uint32_t bytesPerSector_;
    std::uint64_t newStart_;
    std::array<std::uint8_t, 8> newSerial_{};
    std::array<std::uint8_t, 8> oldSerial_{};
    std::array<std::uint8_t, 4> oldHidden_{};
    bool known_ = false;  // a FAT or NTFS boot sector was read
    std::size_t serialOffset_ = 0;
    std::size_t serialBytes_ = 0;             // 0: no serial number to change
    std::optional<std::uint32_t> newHidden_;  // the copy's start in the volume's sectors
    std::uint64_t backupOffset_ = 0;  // 0: no backup to change
};

}  // namespace diskengine
