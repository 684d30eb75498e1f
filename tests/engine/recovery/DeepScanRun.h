// Runs a deep scan through the engine and reads back the carved-file tree.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/carve/DeepScanTypes.h"
#include "engine/recovery/FileRecovery.h"

namespace deepscan_test {

// The image the deep-scan suites scan is disk 0.
inline constexpr const char* kDisk0 = "\\\\.\\PHYSICALDRIVE0";

struct CarvedFile {
    int type = 0;
    std::uint64_t location = 0;
    std::uint32_t size = 0;
    int number = 0;
    std::string name;
    std::string folder;
};

struct ScanOutcome {
    int started = -1;
    std::vector<std::string> folders;  // children of "Recovered Files", in order
    std::vector<CarvedFile> files;     // in tree order
    std::uint64_t progress = 0;
    bool openFailed = false;
    std::uint64_t unreadSectors = 0;
    bool hasRecoveredFiles = false;
};

using TypeFlags = std::array<int, engine::kDeepScanTypeSlots>;

inline TypeFlags AllTypes() {
    TypeFlags flags{};
    for (int t = 1; t <= engine::kDeepScanTypeCount; ++t) flags[t] = 1;
    return flags;
}

// The tree below the engine's carved root.
ScanOutcome ReadCarvedTree(const CFileRecovery& engine);

// Starts the scan, optionally asks it to stop before its first step or at its
// first read past `stopAfter` sectors, and waits for the worker's one end (its
// tree complete when its busy flag clears, and nothing touched after).
ScanOutcome RunDeepScan(const std::string& devicePath, std::uint64_t first, std::uint64_t count,
                        const TypeFlags& types = AllTypes(), std::uint64_t stopAfter = UINT64_MAX,
                        bool stopBeforeStart = false);

}  // namespace deepscan_test
