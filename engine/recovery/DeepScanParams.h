// What one deep scan is told when it starts.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "engine/carve/DeepScanTypes.h"
#include "engine/recovery/ResultNodes.h"

struct DeepScanParams {
    std::string devicePath;                                      // "\\.\X:" or "\\.\PHYSICALDRIVEn"
    std::array<int, engine::kDeepScanTypeSlots> enabledTypes{};  // exactly 1 carves the type
    std::uint64_t firstSector = 0;                               // from the start of the device
    std::uint64_t sectorCount = 0;
    std::atomic<std::uint64_t>* progress = nullptr;       // sectors passed since the first sector
    std::atomic<bool>* busy = nullptr;                    // cleared when the worker ends
    CarvedFileNode* carvedRoot = nullptr;                 // "Recovered Files" goes below it
    std::atomic<bool>* openFailed = nullptr;              // 1: the device could not be opened
    std::atomic<std::uint64_t>* unreadSectors = nullptr;  // sectors of the range that could not be read
};
