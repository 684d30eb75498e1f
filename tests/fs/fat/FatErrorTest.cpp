// The FAT library's error codes: each has its name and its logged text, and
// a device that refuses reads comes back as ReadFailed from the entry points.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "FatLibTestSupport.h"
#include "fs/FsErrorLog.h"
#include "fs/fat/FatEngine.h"
#include "fs/fat/FatError.h"
#include "platform/DeviceFaults.h"
#include "tests/support/ErrorTableCheck.h"

namespace {

using namespace fat;

const std::pair<FatError, const char*> kCodes[] = {
    {FatError::None, "None"},
    {FatError::InvalidArgument, "InvalidArgument"},
    {FatError::NotFat, "NotFat"},
    {FatError::Unsupported, "Unsupported"},
    {FatError::ReadFailed, "ReadFailed"},
    {FatError::WriteFailed, "WriteFailed"},
    {FatError::Corrupt, "Corrupt"},
    {FatError::NoSpace, "NoSpace"},
    {FatError::NoLabelRoom, "NoLabelRoom"},
    {FatError::NoMemory, "NoMemory"},
    {FatError::OutsideDisk, "OutsideDisk"},
};

TEST(FatErrors, EveryCodeHasItsNameAndItsOwnText) {
    testsupport::expectErrorTable(kCodes, FatErrorName, FatErrorText, fat_log_error);
}

// Every read the device is asked for fails, as a dying disk's would.
TEST(FatErrors, AnUnreadableDeviceIsReadFailedNotNotFat) {
    fatlibtest::Image image(fatlibtest::fixture("fat-sizes", "fat32.img"));
    platform::FailDeviceTransfersForTest([](bool write, std::uint64_t, std::size_t) { return !write; });
    const CFatEngine engine;
    EXPECT_EQ(engine.OpenForMinimumSize(image.device, image.handle, 0, image.sectors, image.sectors - 1, 512),
              FatError::ReadFailed);
    int result = -1;
    EXPECT_EQ(engine.CheckFileSystem(image.handle, 0, image.sectors, image.sectors, 512, &result),
              FatError::ReadFailed);
    EXPECT_EQ(result, 0);
    platform::FailDeviceTransfersForTest(nullptr);
    EXPECT_EQ(engine.OpenForMinimumSize(image.device, image.handle, 0, image.sectors, image.sectors - 1, 512),
              FatError::None);
}

}  // namespace
