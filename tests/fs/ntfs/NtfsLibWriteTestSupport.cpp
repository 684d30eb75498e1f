/*
 * Gives the write tests a mounted copy of a fixture to change and asks ntfs-3g's tools what they
 * make of the result. WritableCopy owns the copy, the disk handle and the volume; a test changes
 * the volume, calls unmount() so that the image file holds everything, and passes path() to the
 * helpers that start a tool. Those build a shell command, run it through capture() and search its
 * text for a number or a message. Where no tool can run, capture() returns its defaults, status -1
 * and no output.
 */
#include "NtfsLibWriteTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "format/ntfs/NtfsBitmap.h"
#include "fs/FsErrorLog.h"
#include "platform/DiskImages.h"
#include "tests/support/FileBytes.h"
#include "tests/support/TempPath.h"
#include "tests/support/TempFolderRemoval.h"

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

namespace ntfswritetest {

std::string writeFixture(const std::string& name) {
    const char* root = std::getenv("VELMARIS_TEST_DATA");
    // getenv returns null for an unset variable, which std::string must not be given.
    return std::string(root ? root : "") + "/ntfs-write/" + name;
}

std::uint64_t inodeOf(const std::string& volume, const std::string& path) {
    std::ifstream in(writeFixture(volume + ".inodes"));
    std::uint64_t inode = 0;
    std::string listed;
    while (in >> inode >> listed)
        if (listed == path) return inode;
    // This fails the test without ending it, so the caller goes on with inode 0.
    ADD_FAILURE() << path << " is not in " << volume << ".inodes";
    return 0;
}

std::vector<std::uint8_t> fileBytes(const std::string& path) {
    return testsupport::fileBytes<std::vector<std::uint8_t>>(path);
}

std::string uniqueTempName(const std::string& stem) {
    return testsupport::uniqueTempPath(stem).string();
}

WritableCopy::WritableCopy(const std::string& image) {
    namespace fs = std::filesystem;
    const fs::path dir = uniqueTempName("ntfswrite");
    fs::create_directories(dir);
    path_ = (dir / fs::path(image).filename()).string();
    fs::copy_file(image, path_, fs::copy_options::overwrite_existing);
    // A constructor cannot use ASSERT_TRUE, which returns from the function, so a test has to
    // check vol() itself before using it.
    EXPECT_TRUE(mount()) << ntfs::g_ntfs_errno;
}

WritableCopy::~WritableCopy() {
    unmount();
    if (std::getenv("VELMARIS_KEEP_COPIES") != nullptr) return;  // to look at a failure with the tools
    testsupport::removeTempFolder(std::filesystem::path(path_).parent_path());
}

void WritableCopy::unmount() {
    // The volume goes first: it was mounted on disk_, and what is dirty still has to be written
    // through that handle.
    if (vol_) ntfs::ntfs_umount(vol_, 0);
    disk_.close();
}

bool WritableCopy::mount() {
    unmount();
    platform::UseDiskImages(path_);
    disk_ = platform::OpenDevice(platform::physicalDriveName(0), platform::kGenericRead | platform::kGenericWrite);
    if (!disk_.valid()) return false;
    vol_ = ntfs::ntfs_mount(&disk_, 0);
    return vol_ != nullptr;
}

bool toolsAvailable() {
#if defined(_WIN32)
    return false;
#else
    return true;
#endif
}

// Runs a command and hands back its output bytes and exit status.
static ToolRun capture(const std::string& command) {
    ToolRun run;
#if defined(_WIN32)
    (void)command;
#else
    // popen passes on standard output alone. runTool() joins the error text to it, while catText()
    // throws that away, so that a file's bytes arrive unmixed.
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, got);
    const int status = pclose(pipe);
    // A tool ended by a signal has no exit status and counts as -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    return run;
}

ToolRun runTool(const std::string& command) { return capture(command + " 2>&1"); }

void expectCleanToTools(const std::string& image, std::uint64_t inode) {
    const ToolRun fix = runTool("ntfsfix -n '" + image + "'");
    EXPECT_EQ(fix.status, 0) << fix.output;
    EXPECT_NE(fix.output.find("was processed successfully"), std::string::npos) << fix.output;
    const ToolRun info = runTool("ntfsinfo -v -i " + std::to_string(inode) + " '" + image + "'");
    EXPECT_EQ(info.status, 0) << info.output;
    EXPECT_NE(info.output.find("Dumping Inode " + std::to_string(inode)), std::string::npos) << info.output;
}

std::string catText(const std::string& image, std::uint64_t inode, const std::string& stream) {
    std::string command = "ntfscat -i " + std::to_string(inode);
    if (!stream.empty()) command += " -a 0x80 -n '" + stream + "'";
    return capture(command + " '" + image + "' 2>/dev/null").output;
}

std::vector<std::uint8_t> catOf(const std::string& image, std::uint64_t inode, const std::string& stream) {
    const std::string text = catText(image, inode, stream);
    return {text.begin(), text.end()};
}

std::int64_t listedSize(const std::string& image, const std::string& folder, const std::string& name) {
    std::istringstream lines(runTool("ntfsls -l -p '" + folder + "' '" + image + "'").output);
    for (std::string line; std::getline(lines, line);) {
        // The line must end in the name with a blank before it, so "ab.txt" is not taken for
        // "b.txt"; the length test makes sure that there is a character to look at.
        if (line.size() <= name.size() || line.compare(line.size() - name.size(), name.size(), name) != 0) continue;
        if (line[line.size() - name.size() - 1] != ' ') continue;
        return std::stoll(line);
    }
    return -1;
}

std::int64_t indexedSize(const std::string& image, std::uint64_t folder, const std::string& name) {
    std::istringstream lines(runTool("ntfsinfo -v -i " + std::to_string(folder) + " '" + image + "'").output);
    std::int64_t size = -1;
    for (std::string line; std::getline(lines, line);) {
        // The last size seen is kept until the line with the name arrives, so the result is the
        // nearest "Data Size:" above it, or -1 if none came before. The 10 skips that label.
        if (const auto at = line.find("Data Size:"); at != std::string::npos) size = std::stoll(line.substr(at + 10));
        if (line.find("Filename:") != std::string::npos && line.find("'" + name + "'") != std::string::npos)
            return size;
    }
    return -1;
}

std::int64_t toolFreeClusters(const std::string& image) {
    const std::string text = runTool("ntfsinfo -m '" + image + "'").output;
    const auto at = text.find("Free Clusters:");
    return at == std::string::npos ? -1 : std::stoll(text.substr(at + 14));
}

std::string why() {
    const std::string log = fslog::ErrorLogText();
    return "code " + std::to_string(ntfs::g_ntfs_errno) +
           ", log: " + log.substr(log.size() > 600 ? log.size() - 600 : 0);
}

std::int64_t libraryFreeClusters(ntfs::ntfs_volume* vol) {
    std::vector<std::uint8_t> bitmap(static_cast<std::size_t>(vol->lcnbmp_na->data_size));
    if (ntfs::ntfs_attr_pread(vol->lcnbmp_na.get(), 0, vol->lcnbmp_na->data_size, bitmap.data(), 0) !=
        vol->lcnbmp_na->data_size)
        return -1;
    // The bitmap comes in whole bytes and can have bits past the last cluster, so the number of
    // clusters goes along to bound the count.
    return static_cast<std::int64_t>(ntfs::countFreeClusters(bitmap, static_cast<std::uint64_t>(vol->nr_clusters)));
}

}  // namespace ntfswritetest
