#include "platform/image/VolumeProbe.h"

#include <cstring>
#include <vector>

#include "platform/ByteReader.h"

namespace platform::image {
namespace {

constexpr std::size_t kBootSectorBytes = 512;

bool textAt(Bytes bytes, std::size_t offset, const char* text) {
    const auto field = slice(bytes, offset, std::strlen(text));
    return field && std::memcmp(field->data(), text, field->size()) == 0;
}

}  // namespace

std::optional<VolumeFacts> probeVolume(ImageDisk& disk, std::uint64_t offset, std::uint64_t length) {
    if (length < kBootSectorBytes || offset % disk.bytesPerSector() != 0) return std::nullopt;
    std::vector<std::uint8_t> boot(disk.bytesPerSector());
    if (boot.size() < kBootSectorBytes || disk.read(offset, boot) != kErrorSuccess) return std::nullopt;
    const Bytes b(boot);
    if (b[510] != 0x55 || b[511] != 0xAA) return std::nullopt;
    VolumeFacts facts;
    if (textAt(b, 3, "NTFS    ")) {
        facts.fileSystem = "NTFS";
        facts.serial = le32(b, 72).value_or(0);
    } else if (textAt(b, 82, "FAT32   ")) {
        facts.fileSystem = "FAT32";
        facts.serial = le32(b, 67).value_or(0);
    } else if (textAt(b, 54, "FAT16   ") || textAt(b, 54, "FAT12   ")) {
        facts.fileSystem = "FAT";
        facts.serial = le32(b, 39).value_or(0);
    } else {
        return std::nullopt;
    }
    facts.totalBytes = length;
    return facts;
}

}  // namespace platform::image
