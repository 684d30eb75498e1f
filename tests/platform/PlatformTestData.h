// The images and tool outputs that tests/fixtures/platform-disks.sh writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace platform::testing {

// $VELMARIS_TEST_DATA/platform/<file>.
std::string dataPath(const std::string& file);

// One line of <name>.parts in $VELMARIS_TEST_DATA/<folder> ("platform" unless
// given): start and size in sectors, the tool's type text.
struct ToolPartition {
    std::uint64_t start = 0;
    std::uint64_t sectors = 0;
    std::string type;
};
std::vector<ToolPartition> toolPartitions(const std::string& name, const std::string& folder = "platform");

// One line of <name>.volumes in $VELMARIS_TEST_DATA/<folder>: start sector,
// file-system name, total and free bytes, label.
struct ToolVolume {
    std::uint64_t start = 0;
    std::string fileSystem;
    std::uint64_t totalBytes = 0;
    std::uint64_t freeBytes = 0;
    std::string label;
};
std::vector<ToolVolume> toolVolumes(const std::string& name, const std::string& folder = "platform");

// An image in a fresh temporary folder, removed with it: a writable copy of
// <name>.img, or an all-zero image of a given size.
class TempImage {
public:
    static TempImage copyOf(const std::string& name);
    static TempImage blank(std::uint64_t bytes);
    TempImage(TempImage&& other) noexcept;
    TempImage& operator=(TempImage&&) = delete;
    ~TempImage();
    const std::string& path() const { return path_; }

private:
    TempImage();
    std::filesystem::path folder_;
    std::string path_;
};

// The bytes [offset, offset + length) of a file.
std::vector<std::uint8_t> fileBytes(const std::string& path, std::uint64_t offset, std::uint64_t length);

}  // namespace platform::testing

namespace platform::testing {

// Makes `list` the image set for the life of the object.
class ScopedImages {
public:
    explicit ScopedImages(const std::string& list);
    ScopedImages(const ScopedImages&) = delete;
    ScopedImages& operator=(const ScopedImages&) = delete;
    ~ScopedImages();
};

}  // namespace platform::testing
