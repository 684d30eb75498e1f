#include "NtfsFormatTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

#include "NtfsLibWriteTestSupport.h"
#include "platform/DiskImages.h"

namespace ntfsformattest {

ScratchDir::ScratchDir() : path_(ntfswritetest::uniqueTempName("ntfsformat")) {
    std::filesystem::create_directories(path_);
}

ScratchDir::~ScratchDir() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
}

void makeBlankImage(const std::string& path, std::uint64_t bytes) {
    { std::ofstream create(path, std::ios::binary | std::ios::trunc); }
    std::filesystem::resize_file(path, bytes);
}

int formatImage(const std::string& path, ntfs::NtfsFormatRequest request) {
    platform::UseDiskImages(path);
    platform::DeviceHandle disk =
        platform::OpenDevice(platform::physicalDriveName(0), platform::kGenericRead | platform::kGenericWrite);
    EXPECT_TRUE(disk.valid()) << path;
    request.dev = &disk;
    return ntfs::ntfs_format_volume(request);
}

ntfs::NtfsFormatRequest fixedRequest(std::uint64_t sectors, std::uint32_t bytesPerSector, std::uint32_t clusterSize,
                                     const std::string& label) {
    ntfs::NtfsFormatRequest request;
    request.sectors = sectors;
    request.bytes_per_sector = bytesPerSector;
    request.cluster_size = clusterSize;
    request.label = label;
    request.clock = [] { return std::int64_t{1700000000}; };
    request.seed = 20261214;
    return request;
}

std::string sha256Of(const std::string& path) {
    const auto run = ntfswritetest::runTool("sha256sum '" + path + "'");
    return run.output.substr(0, 64);
}

}  // namespace ntfsformattest
