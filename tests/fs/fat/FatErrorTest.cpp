// The FAT library's error codes: each has its name and its logged text, and
// a device that refuses reads comes back as ReadFailed from the entry points.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "FatLibTestSupport.h"
#include "format/fat/FatBootSector.h"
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

// Byte `sector` × 512 of the first FAT of a FAT image.
std::uint64_t fatByte(const std::string& image, std::uint64_t sector) {
    std::ifstream in(image, std::ios::binary);
    std::vector<std::uint8_t> boot(512);
    in.read(reinterpret_cast<char*>(boot.data()), 512);
    const auto decoded = decodeBootSector(boot);
    return decoded ? (decoded->reservedSectors + sector) * 512 : 0;
}

// A bad sector inside the first FAT: a read over it stops there, as a disk's
// does, and the sector alone cannot be read at all. The library reads the
// rest again sector by sector and says the disk cannot be read; it never
// takes the part a read moved for the whole, nor calls the file system
// damaged.
TEST(FatErrors, AReadCutShortAtABadSectorIsReadFailed) {
    const std::string path = fatlibtest::fixture("fat-sizes", "fat32.img");
    const std::uint64_t bad = fatByte(path, 1);
    ASSERT_GT(bad, 0u);
    fatlibtest::Image image(path);
    platform::InjectDeviceFaultsForTest([bad](bool write, std::uint64_t offset, std::size_t length)
                                            -> std::optional<platform::DeviceTransferFault> {
        if (write || bad < offset || bad >= offset + length) return std::nullopt;
        if (bad == offset) return platform::DeviceTransferFault{platform::kErrorCrc, 0};
        return platform::DeviceTransferFault{platform::kErrorSuccess, static_cast<std::uint32_t>(bad - offset)};
    });
    int result = -1;
    EXPECT_EQ(CFatEngine().CheckFileSystem(image.handle, 0, image.sectors, image.sectors, 512, &result),
              FatError::ReadFailed);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(CFatEngine().OpenForMinimumSize(image.device, image.handle, 0, image.sectors, image.sectors - 1, 512),
              FatError::ReadFailed);
    platform::InjectDeviceFaultsForTest(nullptr);
    EXPECT_EQ(CFatEngine().CheckFileSystem(image.handle, 0, image.sectors, image.sectors, 512, &result),
              FatError::None);
}

// A FAT copy the disk does not return is no mismatch of the copies: the
// message says the disk cannot be read and gives no advice to check or
// repair the file system, the worst next step on a failing disk.
TEST(FatErrors, AnUnreadableFatCopyIsADiskThatCannotBeReadWithNoRepairAdvice) {
    const std::string path = fatlibtest::fixture("fat-sizes", "fat32.img");
    std::vector<std::uint8_t> sector(512);
    std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(sector.data()), 512);
    const auto boot = decodeBootSector(sector);
    ASSERT_TRUE(boot);
    const std::uint64_t secondCopy = (boot->reservedSectors + std::uint64_t{boot->sectorsPerFat32}) * 512;
    fatlibtest::Image image(path);
    platform::FailDeviceTransfersForTest([secondCopy](bool write, std::uint64_t offset, std::size_t length) {
        return !write && offset <= secondCopy && secondCopy < offset + length;
    });
    fslog::ClearErrorLog();
    int result = -1;
    EXPECT_EQ(CFatEngine().CheckFileSystem(image.handle, 0, image.sectors, image.sectors, 512, &result),
              FatError::ReadFailed);
    platform::FailDeviceTransfersForTest(nullptr);
    const std::string log = fslog::ErrorLogText();
    EXPECT_NE(log.find("cannot be read"), std::string::npos) << log;
    for (const char* advice : {"scandisk", "dosfsck", "Check file system", "don't match"})
        EXPECT_EQ(log.find(advice), std::string::npos) << log;
}

}  // namespace
