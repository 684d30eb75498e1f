// What the FAT readers of the recovery engine keep: the boot-sector record of
// the scanned volume, cluster lists, and the parameter block of a Full Scan.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/recovery/ResultNodes.h"
#include "engine/recovery/SearchFilter.h"
#include "format/fat/FatBootSector.h"

// The boot sector of the scanned FAT volume: every field as stored, and the
// layout the readers work from. A record whose reader did not return 0 has
// no usable layout, and nothing is read with it.
struct FatBootFields {
    fat::BootSector sector;
    fat::FatLayout layout;
    bool usable = false;

    bool fat32() const { return layout.type == fat::FatType::Fat32; }
};

// One cluster of a chain, in chain order.
struct ClusterListCell {
    std::uint64_t cluster = 0;
};
using ClusterList = std::vector<ClusterListCell>;

// What a Full Scan worker works on: its own copy of everything it reads.
struct FatScanThreadParams {
    FatBootFields boot;
    FatTreeNode* fatRoot = nullptr;
    std::string devicePath;
    std::string volumeName;
    std::uint64_t start = 0;
    std::atomic<std::uint64_t>* progress = nullptr;
    std::atomic<bool>* busy = nullptr;
    SearchFilter filter;
};
