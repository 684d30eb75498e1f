// Images, tool outputs and hooks for the disk engine's tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/disk/DiskRecords.h"
#include "platform/DiskImages.h"
#include "platform/System.h"
#include "tests/platform/PlatformTestData.h"

namespace diskengine::testing {

// $VELMARIS_TEST_DATA/<folder>/<file>: "platform" holds the platform's disks,
// "diskengine" this suite's own.
std::string dataPath(const std::string& folder, const std::string& file);

// The .parts and .volumes files of the platform's fixture script and of this
// suite's, which writes them in the same form (a label "-" is none).
using platform::testing::fileBytes;
using platform::testing::ToolPartition;
using platform::testing::ToolVolume;
std::vector<ToolPartition> toolPartitions(const std::string& folder, const std::string& name);
std::vector<ToolVolume> toolVolumes(const std::string& folder, const std::string& name);

std::vector<std::string> fileLines(const std::string& path);

// The primaries and logical drives the system reads on an image of 512-byte
// sectors, by start.
std::set<std::uint64_t> systemPartitionStarts(const std::string& image);

// The sectors of two images of 512-byte sectors that differ.
std::vector<std::uint64_t> differingSectors(const std::string& a, const std::string& b);

// A writable copy of an image in a fresh temporary folder, removed with it.
class ImageCopy {
public:
    explicit ImageCopy(const std::string& source);
    ImageCopy(const ImageCopy&) = delete;
    ImageCopy& operator=(const ImageCopy&) = delete;
    ~ImageCopy();
    const std::string& path() const { return path_; }

private:
    std::filesystem::path folder_;
    std::string path_;
};

std::uint64_t fileHash(const std::string& path);

// What ExitProcess would have ended the process with.
struct ExitCalled {
    std::uint32_t code;
};

// Each test starts from a freshly initialised engine, sees the boxes it
// shows and the exits it takes, and ends with no image set.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs the start-up scan over `images` (the VELMARIS_DISK_IMAGES form) on
    // this thread, and checks that no image changed.
    void scan(const std::string& images);
    // The records after disk `disk`'s head in the base block.
    std::vector<PartitionRecord> records(int disk) const;
    // The records of kinds other than the gaps.
    std::vector<PartitionRecord> partitions(int disk) const;

    std::vector<platform::MessageBoxCall> boxes_;
    int boxAnswer_ = platform::kIdOk;

private:
    platform::MessageBoxHook oldBox_;
    platform::ExitProcessHook oldExit_;
};

bool isGap(const PartitionRecord& record);

// What one record must hold; its count is end - start + 1.
struct ExpectedRecord {
    std::int32_t kind;
    std::uint64_t start, end;
    const char* name;
    const char* fileSystem;
    std::uint8_t usable = 1;
};
void expectRecords(const std::vector<PartitionRecord>& found, const std::vector<ExpectedRecord>& expected);

}  // namespace diskengine::testing
