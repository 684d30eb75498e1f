// Feeds arbitrary bytes through the LDM decoders: the input as a private
// header, table of contents and database header, and as a database of VBLK
// slots whose records are joined and decoded; then as a whole disk whose
// private header lies at its start. Checks that joined records stay within
// their fragments' bytes and that a drive letter is always a letter.
#include "platform/part/Ldm.h"

#include <algorithm>
#include <cstdlib>

namespace {

using namespace platform::part;

void check(bool condition) {
    if (!condition) std::abort();
}

void decodeRecord(platform::Bytes record) {
    check(record.size() >= kVblkSlotBytes &&
          record.size() <= kVblkSlotBytes + (kMaxVblkFragments - 1) * (kVblkSlotBytes - kVblkFragmentHeaderBytes));
    if (const auto head = decodeVblkRecordHead(record)) check(head->fieldsOffset <= record.size());
    decodeComponentVblk(record);
    decodePartitionVblk(record);
    if (const auto disk = decodeDiskVblk(record)) check(disk->guidText.size() < record.size());
    if (const auto volume = decodeVolumeVblk(record); volume && volume->driveLetter != 0)
        check((volume->driveLetter >= 'B' && volume->driveLetter <= 'Y') ||
              (volume->driveLetter >= 'b' && volume->driveLetter <= 'y'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const platform::Bytes input(data, size);
    if (const auto header = decodePrivateHeader(input))
        check(header->diskGuid.size() <= 64 && header->groupName.size() <= 32);
    decodeTocBlock(input);
    decodeVmdb(input);
    const std::uint64_t sectors = size / kLdmReadBytes;
    const auto readSector = [&](std::uint64_t j, platform::MutableBytes out) {
        if (j >= sectors) return false;
        std::copy_n(data + j * kLdmReadBytes, kLdmReadBytes, out.begin());
        return true;
    };
    walkVblkRecords(sectors, readSector, [](platform::Bytes record) {
        decodeRecord(record);
        return false;
    });
    const auto readBytes = [&](std::uint64_t offset, platform::MutableBytes out) {
        if (offset > size || out.size() > size - offset) return false;
        std::copy_n(data + offset, out.size(), out.begin());
        return true;
    };
    if (const auto disk = readLdmDisk(readBytes, 0, 512, sectors))
        for (const LdmPartition& p : disk->partitions) check(p.start < sectors && p.sectors <= sectors - p.start);
    return 0;
}
