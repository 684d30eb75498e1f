/*
 * Gives the check and label tests their fixtures: it looks up inode numbers in the lists beside
 * the images, turns an MFT record number into a byte offset, and reads or overwrites bytes there.
 * A test damages a TempCopy by passing its path to mftRecordOffset and the resulting offset to
 * patch, so the fixture itself stays as it was. A failed lookup is reported to gtest and the test
 * goes on with inode 0.
 */
#include "NtfsCheckTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "NtfsLibWriteTestSupport.h"
#include "format/ByteReader.h"
#include "platform/DiskImages.h"
#include "tests/support/TempFolderRemoval.h"

namespace ntfschecktest {

std::string checkFixture(const std::string& name) {
    // An unset variable becomes an empty root, since a std::string must not be built from a null
    // pointer.
    const char* root = std::getenv("VELMARIS_TEST_DATA");
    return std::string(root ? root : "") + "/ntfs-check/" + name;
}

std::uint64_t label11Inode(const std::string& path) {
    std::ifstream in(checkFixture("label11.inodes"));
    std::uint64_t inode = 0;
    std::string listed;
    // Extraction stops at blanks, so a path holding one is not found here; fixtureInode splits at
    // the tab instead.
    while (in >> inode >> listed)
        if (listed == path) return inode;
    ADD_FAILURE() << path << " is not in label11.inodes";
    return 0;
}

std::vector<std::uint8_t> readAt(const std::string& image, std::uint64_t offset, std::size_t bytes) {
    std::ifstream in(image, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    // Zero-filled at full size, so bytes past the image's end come back as 0.
    std::vector<std::uint8_t> data(bytes);
    in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(bytes));
    return data;
}

std::uint64_t mftRecordOffset(const std::string& image, std::uint64_t record) {
    const auto boot = readAt(image, 0, 512);
    // Bytes per sector times sectors per cluster, such as 512 * 8 = 4096. With the MFT at cluster
    // 4, record 5 then lies at 4 * 4096 + 5 * 1024 = 21504.
    const std::uint64_t clusterBytes = std::uint64_t{*platform::le16(boot, 0x0B)} * boot[0x0D];
    constexpr std::uint64_t kRecordBytes = 1024;
    return *platform::le64(boot, 0x30) * clusterBytes + record * kRecordBytes;
}

void patch(const std::string& image, std::uint64_t offset, const std::vector<std::uint8_t>& bytes) {
    // Opened for input as well, because output alone would truncate the image.
    std::fstream f(image, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string digestOf(const std::string& image) {
    if (!ntfswritetest::toolsAvailable()) {
        const auto bytes = ntfswritetest::fileBytes(image);
        return {bytes.begin(), bytes.end()};
    }
    const auto run = ntfswritetest::runTool("sha256sum '" + image + "'");
    EXPECT_EQ(run.status, 0) << run.output;
    // The 64 hex digits end before the file name, which differs between copies.
    return run.output.substr(0, 64);
}

TempCopy::TempCopy(const std::string& image) {
    namespace fs = std::filesystem;
    const fs::path dir = ntfswritetest::uniqueTempName("ntfscheck");
    fs::create_directories(dir);
    path_ = (dir / fs::path(image).filename()).string();
    fs::copy_file(image, path_, fs::copy_options::overwrite_existing);
}

TempCopy::~TempCopy() {
    testsupport::removeTempFolder(std::filesystem::path(path_).parent_path());
}

std::uint64_t fixtureInode(const std::string& name, const std::string& path) {
    std::ifstream in(checkFixture(name + ".inodes"));
    for (std::string line; std::getline(in, line);) {
        const auto tab = line.find('\t');
        if (tab != std::string::npos && line.substr(tab + 1) == path) return std::stoull(line.substr(0, tab));
    }
    ADD_FAILURE() << path << " is not in " << name << ".inodes";
    return 0;
}

}  // namespace ntfschecktest
