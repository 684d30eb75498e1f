// The new volume serial number a copied FAT16, FAT32 or NTFS volume gets, in
// its boot sector and in the backup boot sector its file system keeps (FAT32:
// the sector its boot sector names, usually 6; NTFS: the sector after the
// volume's last, at the partition's end), so that the copy and its source
// can be told apart.
#pragma once

#include <array>
#include <cstdint>

#include "format/ByteReader.h"

namespace diskengine {

class NewVolumeSerial {
public:
    // For a copy of `volumeBytes` bytes; the new number comes from a new GUID.
    NewVolumeSerial(std::uint64_t volumeBytes, std::uint32_t bytesPerSector);

    // Gives the chunk that starts `offset` bytes into the copy the new number
    // where it holds the boot sector (offset 0) or its backup. A backup is
    // changed only while it carries the boot sector's old number. A copy no
    // larger than one 409,600-byte block keeps its number.
    void apply(std::uint64_t offset, platform::MutableBytes chunk);

private:
    enum class Kind { None, Fat16, Fat32, Ntfs };
    void readBootSector(platform::MutableBytes sector);
    bool holdsOldSerial(platform::Bytes sector) const;
    void writeSerial(platform::MutableBytes sector) const;

    std::uint64_t volumeBytes_;
    std::uint32_t bytesPerSector_;
    std::array<std::uint8_t, 8> newSerial_{};
    std::array<std::uint8_t, 8> oldSerial_{};
    Kind kind_ = Kind::None;
    std::size_t serialOffset_ = 0;
    std::size_t serialBytes_ = 0;
    std::uint64_t backupOffset_ = 0;  // 0: no backup to change
};

}  // namespace diskengine
