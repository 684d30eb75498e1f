// What a copied FAT16, FAT32 or NTFS volume changes in its boot sector and in
// the backup boot sector its file system keeps (FAT32: the sector its boot
// sector names, usually 6; NTFS: the sector after the volume's last, at the
// partition's end): a new volume serial number, so that the copy and its
// source can be told apart, and the copy's own first sector in the hidden
// sectors, which boot code and some systems read to find the volume.
#pragma once

#include <array>
#include <cstdint>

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
    enum class Kind { None, Fat16, Fat32, Ntfs };
    void readBootSector(platform::MutableBytes sector);
    bool holdsOldSerial(platform::Bytes sector) const;
    void rewrite(platform::MutableBytes sector) const;

    std::uint64_t volumeBytes_;
    std::uint32_t bytesPerSector_;
    std::uint64_t newStart_;
    std::array<std::uint8_t, 8> newSerial_{};
    std::array<std::uint8_t, 8> oldSerial_{};
    Kind kind_ = Kind::None;
    std::size_t serialOffset_ = 0;
    std::size_t serialBytes_ = 0;
    std::uint64_t backupOffset_ = 0;  // 0: no backup to change
};

}  // namespace diskengine
