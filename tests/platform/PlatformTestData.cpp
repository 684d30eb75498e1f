/*
 * Gives the platform tests their fixtures: expected values parsed from text files, disk images in
 * temporary folders, and a scope that selects the image set. Fixture paths start at the folder in
 * VELMARIS_TEST_DATA, or at the current folder if it is unset. A TempImage owns its folder from
 * construction to destruction, so its path is valid for just that long. The image set is state
 * shared by the whole process, so a ScopedImages should be declared after the TempImage it names
 * and is then released first.
 */
#include "PlatformTestData.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "tests/support/TempFolderRemoval.h"

namespace platform::testing {
namespace {

// The counter separates folders within one process, the random number those of processes running
// side by side.
std::filesystem::path freshFolder() {
    static std::atomic<int> counter{0};
    std::random_device random;
    auto folder = std::filesystem::temp_directory_path() /
                  ("velmaris-platform-" + std::to_string(random()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(folder);
    return folder;
}

std::string dataRoot() {
    const char* root = std::getenv("VELMARIS_TEST_DATA");
    return root ? root : ".";
}

// A file that cannot be opened gives an empty list, not an error.
std::vector<std::string> lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

}  // namespace

std::string dataPath(const std::string& file) {
    return dataRoot() + "/platform/" + file;
}

std::vector<ToolPartition> toolPartitions(const std::string& name, const std::string& folder) {
    std::vector<ToolPartition> out;
    for (const auto& line : lines(dataRoot() + "/" + folder + "/" + name + ".parts")) {
        std::istringstream in(line);
        ToolPartition p;
        in >> p.start >> p.sectors >> p.type;
        out.push_back(p);
    }
    return out;
}

std::vector<ToolVolume> toolVolumes(const std::string& name, const std::string& folder) {
    std::vector<ToolVolume> out;
    for (const auto& line : lines(dataRoot() + "/" + folder + "/" + name + ".volumes")) {
        std::istringstream in(line);
        ToolVolume v;
        in >> v.start >> v.fileSystem >> v.totalBytes >> v.freeBytes;
        // The label comes last because it may contain spaces; a line without one leaves it empty.
        std::getline(in >> std::ws, v.label);
        out.push_back(v);
    }
    return out;
}

TempImage::TempImage() : folder_(freshFolder()) {}

// Emptying the other folder_ is what stops the moved-from object from deleting the folder.
TempImage::TempImage(TempImage&& other) noexcept
    : folder_(std::exchange(other.folder_, {})), path_(std::move(other.path_)) {}

TempImage TempImage::copyOf(const std::string& name) {
    TempImage image;
    image.path_ = (image.folder_ / (name + ".img")).string();
    std::filesystem::copy_file(dataPath(name + ".img"), image.path_);
    // copy_file carries over the permissions, and a fixture may be read-only.
    std::filesystem::permissions(image.path_, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    return image;
}

TempImage TempImage::blank(std::uint64_t bytes) {
    TempImage image;
    image.path_ = (image.folder_ / "blank.img").string();
    { std::ofstream create(image.path_, std::ios::binary); }
    // resize_file needs an existing file; the bytes it adds read as zero.
    std::filesystem::resize_file(image.path_, bytes);
    return image;
}

TempImage::~TempImage() {
    if (!folder_.empty()) testsupport::removeTempFolder(folder_);
}

std::vector<std::uint8_t> fileBytes(const std::string& path, std::uint64_t offset, std::uint64_t length) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::vector<std::uint8_t> bytes(length);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(length));
    // A range running past the end of the file comes back shorter.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

}  // namespace platform::testing

#include "platform/DiskImages.h"

namespace platform::testing {

ScopedImages::ScopedImages(const std::string& list) { UseDiskImages(list); }
// The earlier list is not restored, so these scopes must not be nested.
ScopedImages::~ScopedImages() { UseDiskImages(""); }

}  // namespace platform::testing
