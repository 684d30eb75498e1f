// Opening the FAT fixture images as disk 0 and reading fsck.fat's view of them.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fs/fat/FatLibIo.h"
#include "platform/DiskImages.h"

namespace fatlibtest {

inline std::string fixture(const std::string& folder, const std::string& name) {
    const char* root = std::getenv("VELMARIS_TEST_DATA");
    return std::string(root ? root : "") + "/" + folder + "/" + name;
}

// fsck.fat -n -v's sector total and its "N files, used/total clusters" line.
struct Fsck {
    std::uint64_t usedClusters = 0, clusters = 0, sectors = 0;
};

inline Fsck readFsck(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    Fsck f;
    while (std::getline(in, line)) {
        if (line.find("sectors total") != std::string::npos) f.sectors = std::stoull(line);
        const auto slash = line.rfind('/');
        if (line.find(" files, ") != std::string::npos && slash != std::string::npos) {
            f.usedClusters = std::stoull(line.substr(line.rfind(", ") + 2));
            f.clusters = std::stoull(line.substr(slash + 1));
        }
    }
    return f;
}

// An image opened read-only as physical disk 0, with the FAT device record
// the disk engine would fill for it. Not copyable: the device points at the
// handle.
struct Image {
    platform::DeviceHandle handle;
    fat::FatDevice device;
    std::uint64_t sectors = 0;

    explicit Image(const std::string& path) {
        platform::UseDiskImages(path);
        handle = platform::OpenDevice(platform::physicalDriveName(0), platform::kGenericRead);
        sectors = std::filesystem::file_size(path) / 512;
        device.handle = &handle;
        device.name = "Disk 0";
        device.length = sectors;
    }
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    fat::FatRange wholeRange() {
        fat::FatRange range;
        fat::fat_range_init(&range, &device, 0, static_cast<std::int64_t>(sectors));
        return range;
    }
};

inline Image openImage(const std::string& path) { return Image(path); }

}  // namespace fatlibtest
