// Feeds arbitrary bytes to the recovery engine's chain readers as the FAT of
// a FAT16 or FAT32 volume (the first byte picks which), read through a
// two-sector window so every walk reloads it. Checks that each chain holds
// data clusters only, none twice, and that a file's clusters never exceed
// what its size needs or leave the volume.
#include <cstdlib>
#include <set>

#include "engine/common/MemoryByteSource.h"
#include "engine/recovery/FatChains.h"

namespace {

constexpr std::uint32_t kSector = 512;

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const bool fat32 = (data[0] & 1) != 0;
    const std::size_t fatBytes = (size - 1 + kSector - 1) / kSector * kSector;
    fat::FatLayout l;
    l.type = fat32 ? fat::FatType::Fat32 : fat::FatType::Fat16;
    l.bytesPerSector = kSector;
    l.sectorsPerCluster = 1;
    l.bytesPerCluster = kSector;
    l.numberOfFats = 1;
    l.fatStartSector = 1;
    l.sectorsPerFat = fatBytes / kSector;
    l.rootDirStartSector = 1 + l.sectorsPerFat;
    l.firstDataSector = l.rootDirStartSector;
    l.clusterCount = fatBytes / (fat32 ? 4 : 2) - 2;
    l.rootCluster = 2;
    l.totalSectors = l.firstDataSector + l.clusterCount;
    std::vector<std::uint8_t> volume((1 + l.sectorsPerFat) * kSector);
    std::copy_n(data + 1, size - 1, volume.begin() + kSector);
    MemoryByteSource source(std::move(volume));
    FatVolumeReader reader(source, 0, l, 2 * kSector);
    for (std::uint32_t first : {0u, 1u, 2u, 3u, l.maxCluster() / 2, l.maxCluster(), l.maxCluster() + 1}) {
        const auto chain = reader.chain(first).clusters;
        check(std::set<std::uint32_t>(chain.begin(), chain.end()).size() == chain.size());
        for (std::uint32_t c : chain) check(l.isDataCluster(c));
        for (bool deleted : {false, true}) {
            const ClusterList file = FatFileClusters(reader, first, 5 * kSector + 1, deleted);
            check(file.size() <= 6);
            for (const ClusterListCell& cell : file) check(l.isDataCluster(cell.cluster));
        }
    }
    return 0;
}
