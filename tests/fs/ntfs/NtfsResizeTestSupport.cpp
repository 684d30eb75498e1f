#include "NtfsResizeTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "NtfsLibWriteTestSupport.h"
#include "fs/ntfs/NtfsClusterAccount.h"
#include "platform/DiskImages.h"

namespace ntfsresizetest {

namespace fs = std::filesystem;

std::string resizeFixture(const std::string& name) {
    const char* root = std::getenv("VELMARIS_TEST_DATA");
    return std::string(root ? root : "") + "/ntfs-resize/" + name;
}

DiskCopy::DiskCopy(const std::string& image, std::uint64_t at, std::uint64_t disk_bytes) {
    const fs::path dir = ntfswritetest::uniqueTempName("ntfsresize");
    fs::create_directories(dir);
    path_ = (dir / "disk.img").string();
    if (at == 0 && disk_bytes == 0) {
        fs::copy_file(image, path_);
    } else {
        std::ofstream(path_, std::ios::binary).close();
        fs::resize_file(path_, disk_bytes);
        const auto bytes = ntfswritetest::fileBytes(image);
        std::fstream out(path_, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(static_cast<std::streamoff>(at));
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    reopen();
}

DiskCopy::~DiskCopy() {
    close();
    platform::UseDiskImages("");
    if (std::getenv("VELMARIS_KEEP_COPIES") != nullptr) return;
    std::error_code ignored;
    fs::remove_all(fs::path(path_).parent_path(), ignored);
}

std::uint64_t DiskCopy::sectors() const { return fs::file_size(path_) / 512; }

void DiskCopy::close() { disk_.close(); }

void DiskCopy::reopen() {
    close();
    platform::UseDiskImages(path_);
    disk_ = platform::OpenDevice(platform::physicalDriveName(0), platform::kGenericRead | platform::kGenericWrite);
    EXPECT_TRUE(disk_.valid());
}

std::string DiskCopy::cutOut(std::uint64_t at, std::uint64_t bytes, const std::string& name) const {
    const std::string out = (fs::path(path_).parent_path() / name).string();
    const auto run =
        ntfswritetest::runTool("dd if='" + path_ + "' of='" + out + "' bs=512 skip=" + std::to_string(at / 512) +
                               " count=" + std::to_string(bytes / 512) + " status=none");
    EXPECT_EQ(run.status, 0) << run.output;
    return out;
}

std::vector<std::string> fileList(const std::string& name) {
    std::ifstream in(resizeFixture(name + ".files"));
    std::vector<std::string> paths;
    // Every large file, and a spread of the small ones: ntfscat per file is slow.
    std::size_t small = 0;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && (line.find("/many/") != 0 || small++ % 8 == 0)) paths.push_back(line);
    return paths;
}

std::vector<std::string> pathsOfFiles(const std::map<std::string, std::string>& files) {
    std::vector<std::string> paths;
    for (const auto& [p, digest] : files) paths.push_back(p);
    return paths;
}

std::map<std::string, std::string> filesByPath(const std::string& image, const std::vector<std::string>& paths) {
    std::map<std::string, std::string> files;
    for (const std::string& p : paths) {
        const auto run = ntfswritetest::runTool("ntfscat -f '" + image + "' '" + p + "' 2>/dev/null | cat");
        // A digest keeps a failure's report short.
        std::uint64_t digest = 1469598103934665603ULL;
        for (const unsigned char c : run.output) digest = (digest ^ c) * 1099511628211ULL;
        files[p] = run.status != 0 ? "<ntfscat failed>"
                                   : std::to_string(run.output.size()) + " bytes, digest " + std::to_string(digest);
    }
    return files;
}

std::int64_t infoNumber(const std::string& image, const std::string& key) {
    const std::string text = ntfswritetest::runTool("ntfsinfo -f -m '" + image + "'").output;
    const auto at = text.find(key + ":");
    return at == std::string::npos ? -1 : std::stoll(text.substr(at + key.size() + 1));
}

std::int64_t referencedClusters(const platform::DeviceHandle* disk, std::int64_t partition_offset) {
    auto vol = ntfs::ntfs_mount(disk, partition_offset);
    if (!vol) return -1;
    ntfs::ntfs_cluster_check check;
    const int result = ntfs::ntfs_check_cluster_allocation(vol.get(), check, partition_offset);
    ntfs::ntfs_umount(vol, partition_offset);
    return result == 0 ? check.referenced : -1;
}

std::string fileHash(const std::string& path) {
    return ntfswritetest::runTool("sha256sum '" + path + "' | cut -c1-64").output;
}

}  // namespace ntfsresizetest
