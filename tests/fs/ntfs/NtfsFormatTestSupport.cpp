/*
 * Prepares blank images in a scratch folder, formats them through the library and reads the result
 * back. formatImage makes the image disk 0, opens that disk and runs the format on it, so it
 * replaces whatever image set was in use before. With the clock and seed of fixedRequest, the
 * outcome depends on the request alone.
 */
#include "NtfsFormatTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

#include "NtfsLibWriteTestSupport.h"
#include "platform/DiskImages.h"
#include "tests/support/TempFolderRemoval.h"

namespace ntfsformattest {

ScratchDir::ScratchDir() : path_(ntfswritetest::uniqueTempName("ntfsformat")) {
    std::filesystem::create_directories(path_);
}

ScratchDir::~ScratchDir() { testsupport::removeTempFolder(path_); }

void makeBlankImage(const std::string& path, std::uint64_t bytes) {
    { std::ofstream create(path, std::ios::binary | std::ios::trunc); }
    // Growing an existing file fills it with zeros; the stream above has to create and close it
    // first.
    std::filesystem::resize_file(path, bytes);
}

ntfs::NtfsError formatImage(const std::string& path, ntfs::NtfsFormatRequest request) {
    // A volume of 4,096-byte sectors is written to a disk of such sectors,
    // which takes no transfer of less.
    platform::UseDiskImages(request.bytes_per_sector == 4096 ? path + "@4096" : path);
    // Drive 0 is the image just listed, so the image set has to be in place before this.
    platform::DeviceHandle disk =
        platform::OpenDevice(platform::physicalDriveName(0), platform::kGenericRead | platform::kGenericWrite);
    EXPECT_TRUE(disk.valid()) << path;
    // The request is a copy, so the caller's own does not keep a pointer to this local handle.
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

std::vector<std::uint8_t> imageBytes(const std::string& path) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::filesystem::file_size(path)));
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

}  // namespace ntfsformattest
