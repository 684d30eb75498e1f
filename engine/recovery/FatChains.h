// Cluster chains of a FAT volume on a device, for the Full Scan listings,
// Save Files and the preview. Each call opens the device for reading and
// follows the first FAT through a 409,600-byte window.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/recovery/FatScanTypes.h"
#include "engine/recovery/FatVolumeReader.h"

// The chain from `firstCluster` in chain order. It ends at an end-of-chain
// mark, a free or bad entry, a cluster outside 2 .. the volume's last one, or
// a cluster already in the chain; a first cluster that is no data cluster
// gives an empty list. 2 when done, 0 when the window cannot be allocated
// (the list is left as it was). A device that cannot be opened ends the
// process through ExitOutOfMemory.
int GetFat32ClusterChain(ClusterList& list, std::uint64_t firstCluster, std::string_view devicePath,
                         std::uint64_t start, FatBootFields boot);
int GetFat16ClusterChain(ClusterList& list, std::uint64_t firstCluster, std::string_view devicePath,
                         std::uint64_t start, FatBootFields boot);

// The data clusters of a file of `size` bytes from `firstCluster`: its chain,
// cut to the clusters its size needs. A deleted file whose first FAT entry was
// cleared is taken as `size` worth of consecutive clusters from its first one,
// the usual undelete assumption, so it is not read short.
ClusterList FatFileClusters(FatVolumeReader& reader, std::uint64_t firstCluster, std::uint64_t size, bool deleted);
int GetFatFileClusters(ClusterList& list, const FatTreeNode& file, std::string_view devicePath, std::uint64_t start,
                       const FatBootFields& boot);

// The chain as a cluster list.
ClusterList ToClusterList(const std::vector<std::uint32_t>& clusters);
