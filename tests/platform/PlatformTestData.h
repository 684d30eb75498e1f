// The images and tool outputs that tests/fixtures/platform-disks.sh writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace platform::testing {

// $VELMARIS_TEST_DATA/platform/<file>.
std::string dataPath(const std::string& file);

// One line of <name>.parts: start and size in sectors, the tool's type text.
struct ToolPartition {
    std::uint64_t start = 0;
    std::uint64_t sectors = 0;
    std::string type;
};
std::vector<ToolPartition> toolPartitions(const std::string& name);

// One line of <name>.volumes: start sector, file-system name, label.
struct ToolVolume {
    std::uint64_t start = 0;
    std::string fileSystem;
    std::string label;
};
std::vector<ToolVolume> toolVolumes(const std::string& name);

// A writable copy of <name>.img in a fresh temporary folder, removed with it.
class ImageCopy {
public:
    explicit ImageCopy(const std::string& name);
    ImageCopy(const ImageCopy&) = delete;
    ImageCopy& operator=(const ImageCopy&) = delete;
    ~ImageCopy();
    const std::string& path() const { return path_; }

private:
    std::filesystem::path folder_;
    std::string path_;
};

// An all-zero image of `bytes` bytes in a fresh temporary folder.
class BlankImage {
public:
    explicit BlankImage(std::uint64_t bytes);
    BlankImage(const BlankImage&) = delete;
    BlankImage& operator=(const BlankImage&) = delete;
    ~BlankImage();
    const std::string& path() const { return path_; }

private:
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
