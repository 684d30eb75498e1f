// Helpers of the format suite: blank images in a temporary folder, formatted
// through the library, and what the independent tools say about them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fs/ntfs/NtfsFormat.h"

namespace ntfsformattest {

// A temporary folder of its own, removed with everything in it.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// A zero-filled (sparse) image of `bytes` bytes.
void makeBlankImage(const std::string& path, std::uint64_t bytes);

// Formats the whole image, made disk 0 with the request's sector size, with
// `request` (its device is filled in here): the driver's result.
ntfs::NtfsError formatImage(const std::string& path, ntfs::NtfsFormatRequest request);

// A fixed clock and seed, so that two formats write the same bytes.
ntfs::NtfsFormatRequest fixedRequest(std::uint64_t sectors, std::uint32_t bytesPerSector, std::uint32_t clusterSize,
                                     const std::string& label);

// The image's bytes, read in one go.
std::vector<std::uint8_t> imageBytes(const std::string& path);

}  // namespace ntfsformattest
