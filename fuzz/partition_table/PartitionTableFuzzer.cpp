// Feeds arbitrary bytes as the first sectors of a disk to the partition-table
// decoders: the boot record, the EBR chain walk, GPT headers and entry arrays,
// and the layout Windows would report from them. The first byte picks the
// sector size; the disk claims more sectors than the input holds, so reads
// past the input fail as a short device would.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/part/DiskLayout.h"
#include "platform/part/Gpt.h"
#include "platform/part/Mbr.h"

namespace {

constexpr std::uint32_t kSectorSizes[] = {512, 1024, 2048, 4096};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace platform;
    if (size < 1) return 0;
    const std::uint32_t bps = kSectorSizes[data[0] % 4];
    const Bytes image(data + 1, size - 1);

    part::SectorDisk disk;
    disk.bytesPerSector = bps;
    disk.sectorCount = image.size() / bps + 64;
    disk.read = [&](std::uint64_t lba, MutableBytes sector) {
        const auto bytes = slice(image, static_cast<std::size_t>(lba * bps), sector.size());
        if (!bytes) return false;
        std::copy(bytes->begin(), bytes->end(), sector.begin());
        return true;
    };
    const auto layout = part::decodeDiskLayout(disk);
    DriveLayoutInformationEx ex(16);
    DriveLayoutInformation basic(16);
    (void)part::copyLayout(layout, ex);
    (void)part::copyLayout(layout, basic);

    if (const auto header = part::decodeGptHeader(image.subspan(0, std::min<std::size_t>(image.size(), bps))))
        (void)part::decodeGptEntries(image, header->entryCount, header->entrySize);
    return 0;
}
