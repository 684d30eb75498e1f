// Helpers of the write-side suite: fixture copies opened for writing, and what
// ntfs-3g's tools say about a copy once the library has changed it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fs/FsErrorLog.h"
#include "fs/ntfs/NtfsLibWrite.h"
#include "platform/Device.h"
#include "platform/System.h"

namespace ntfswritetest {

// Record numbers of the system files the write tests reach.
inline constexpr std::uint64_t kRootFolder = 5, kSecure = 9;

std::string writeFixture(const std::string& name);  // in $VELMARIS_TEST_DATA/ntfs-write

// "inode<TAB>path" of NAME.inodes: the inode of `path`.
std::uint64_t inodeOf(const std::string& volume, const std::string& path);

std::vector<std::uint8_t> fileBytes(const std::string& path);

// A path in the temporary folder that no other test process uses.
std::string uniqueTempName(const std::string& stem);

// A copy of a fixture image in a temporary folder, made disk 0, opened for
// reading and writing and mounted.
class WritableCopy {
public:
    explicit WritableCopy(const std::string& image);
    ~WritableCopy();
    WritableCopy(const WritableCopy&) = delete;
    WritableCopy& operator=(const WritableCopy&) = delete;

    ntfs::ntfs_volume* vol() { return vol_.get(); }
    const std::string& path() const { return path_; }
    // Unmounts (writing back what is dirty) and closes the disk, so that the
    // tools see everything; mount() opens it again.
    void unmount();
    bool mount();

private:
    std::string path_;
    platform::DeviceHandle disk_;
    ntfs::ntfs_volume_ptr vol_;
};

// The independent tools run only natively: the Windows builds cannot start
// Linux programs, and skip the checks that need them.
bool toolsAvailable();

// A test of the write side that checks with the independent tools: skipped
// where they cannot run, with no waits between retried transfers and an empty
// error log at its start.
template <class Base = ::testing::Test>
class CheckedWriteTest : public Base {
protected:
    void SetUp() override {
        if (!toolsAvailable()) GTEST_SKIP() << "needs ntfs-3g's tools";
        platform::OverrideSleepForTest([](std::uint32_t) {});
        fslog::ClearErrorLog();
    }
    void TearDown() override { platform::OverrideSleepForTest(nullptr); }
};

// A shell command's exit status and output.
struct ToolRun {
    int status = -1;
    std::string output;
};
ToolRun runTool(const std::string& command);

// ntfsfix -n finds nothing to fix, and ntfsinfo opens inode `inode`.
void expectCleanToTools(const std::string& image, std::uint64_t inode);

// ntfscat's bytes of an attribute of an inode ("" name: the unnamed $DATA).
std::vector<std::uint8_t> catOf(const std::string& image, std::uint64_t inode, const std::string& stream = "");
std::string catText(const std::string& image, std::uint64_t inode, const std::string& stream = "");

// The size ntfsls -l shows for `name` in folder `folder`, -1 when not listed.
std::int64_t listedSize(const std::string& image, const std::string& folder, const std::string& name);

// The data size that ntfsinfo shows for `name` in the index of folder `inode`.
std::int64_t indexedSize(const std::string& image, std::uint64_t folder, const std::string& name);

// "Free Clusters" of ntfsinfo -m.
std::int64_t toolFreeClusters(const std::string& image);

// The code and the end of the error log, for failure messages.
std::string why();

// The clear bits of the volume's cluster bitmap, counted through the library.
std::int64_t libraryFreeClusters(ntfs::ntfs_volume* vol);

}  // namespace ntfswritetest
