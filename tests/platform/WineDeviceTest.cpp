// The Windows backend itself, run under Wine: a drive link in the suite's own
// prefix (tools/wine-run --drive) makes "\\.\X:" a temporary copy of a
// fixture image and Y: a temporary folder. One table of device reads runs
// against both backends so that they cannot drift apart; the cases Wine
// answers like an ordinary file carry Wine's answer beside the Windows one.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "PlatformTestData.h"
#include "platform/Device.h"
#include "platform/DiskImages.h"
#include "platform/Files.h"
#include "platform/VolumeBackend.h"
#include "platform/Volumes.h"
#include "platform/win/WinDevice.h"

namespace platform {
namespace {

constexpr const char* kFixture = "mbr-p1e2.img";  // the image behind X: (see tests/platform/CMakeLists.txt)
constexpr std::uint64_t kSector = 512;

std::string driveBacking(char letter) {
    const char* path = std::getenv((std::string("VELMARIS_WINE_DRIVE_") + letter).c_str());
    return path ? path : "";
}

std::uint64_t fixtureSize() { return std::filesystem::file_size(testing::dataPath(kFixture)); }

// What a transfer returns: success, the bytes moved, the error after a failure.
struct Answer {
    bool ok;
    std::uint32_t bytes;
    Win32Error error;
};

struct ReadCase {
    const char* what;
    bool fromEnd;          // offset counts back from the device's end
    std::uint64_t offset;  // or forward from its start
    std::uint32_t length;
    Answer windows;                   // a raw device on Windows (and the image backend)
    std::optional<Answer> underWine;  // where Wine reads the image like a file instead
};

std::vector<ReadCase> readCases() {
    const auto size = static_cast<std::uint32_t>(fixtureSize());  // 1 MiB
    const Answer invalid{false, 0, kErrorInvalidParameter};
    const Answer pastEnd{false, 0, kErrorSectorNotFound};
    return {
        {"first sector", false, 0, 512, {true, 512, 0}, {}},
        {"eight sectors at sector 63", false, 63 * kSector, 4096, {true, 4096, 0}, {}},
        {"last sector", true, kSector, 512, {true, 512, 0}, {}},
        {"the last 64 KiB", true, 65536, 65536, {true, 65536, 0}, {}},
        {"unaligned offset", false, 100, 512, invalid, Answer{true, 512, 0}},
        {"unaligned length", false, 0, 100, invalid, Answer{true, 100, 0}},
        {"unaligned, reaching past the end", true, 100, 512, invalid, Answer{true, 100, 0}},
        {"straddling the end", true, kSector, 1024, pastEnd, Answer{true, 512, 0}},
        {"at the end", true, 0, 512, pastEnd, Answer{true, 0, 0}},
        {"far past the end", false, std::uint64_t{size} * 4, 512, pastEnd, Answer{true, 0, 0}},
    };
}

// Runs the table on one open device; `wine` picks Wine's answer where it has one.
void checkReads(const DeviceHandle& device, bool wine) {
    const auto size = fixtureSize();
    for (const auto& c : readCases()) {
        SCOPED_TRACE(c.what);
        const auto offset = c.fromEnd ? size - c.offset : c.offset;
        const Answer want = wine && c.underWine ? *c.underWine : c.windows;
        std::vector<std::uint8_t> buffer(c.length, 0xA5);
        std::uint32_t done = 12345;
        SetLastError(0);
        const bool ok = ReadAt(device, offset, buffer, done);
        EXPECT_EQ(ok, want.ok);
        EXPECT_EQ(done, want.bytes);
        if (!want.ok) {
            EXPECT_EQ(GetLastError(), want.error);
        }
        buffer.resize(done);
        EXPECT_EQ(buffer, testing::fileBytes(testing::dataPath(kFixture), offset, done));
    }
    // Reads in a row go on from where the last one stopped.
    ASSERT_TRUE(SetFilePointer(device, 2 * kSector));
    std::vector<std::uint8_t> sector(kSector);
    std::uint32_t done = 0;
    ASSERT_TRUE(ReadFile(device, sector, done));
    ASSERT_TRUE(ReadFile(device, sector, done));
    EXPECT_EQ(sector, testing::fileBytes(testing::dataPath(kFixture), 3 * kSector, kSector));
}

void checkWriteRefused(const DeviceHandle& device) {
    const std::vector<std::uint8_t> sector(kSector, 0x5A);
    std::uint32_t done = 12345;
    EXPECT_FALSE(WriteAt(device, 0, sector, done));
    EXPECT_EQ(GetLastError(), kErrorAccessDenied);
    EXPECT_EQ(done, 0u);
}

// Every test leaves the image behind X: byte for byte as the fixture.
class WineDevice : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(driveBacking('X').empty()) << "run through tools/wine-run --drive x::=..."; }
    void TearDown() override {
        const auto size = fixtureSize();
        ASSERT_EQ(std::filesystem::file_size(driveBacking('X')), size);
        EXPECT_TRUE(testing::fileBytes(driveBacking('X'), 0, size) ==
                    testing::fileBytes(testing::dataPath(kFixture), 0, size))
            << "a test changed the device image";
    }
};

// Runs first, before any test chooses images: under Wine the program's own
// entry points never reach "\\.\PHYSICALDRIVEn", which Wine would open.
TEST_F(WineDevice, PhysicalDrivesAreRefusedUnderWine) {
    ASSERT_EQ(std::getenv(kDiskImagesVariable), nullptr);
    EXPECT_TRUE(RunningUnderWine());
    EXPECT_EQ(ActiveDeviceBackend(), DeviceBackendKind::Images);
    for (int disk : {0, 1}) {
        const auto device = OpenDevice(physicalDriveName(disk), kGenericRead);
        EXPECT_FALSE(device.valid());
        EXPECT_EQ(GetLastError(), kErrorFileNotFound);
    }
}

TEST_F(WineDevice, WindowsBackendReadsTheDriveLikeTheTable) {
    const auto device = win::openDevice(volumeDeviceName('X'), kGenericRead, kFileShareRead | kFileShareWrite);
    ASSERT_TRUE(device.valid()) << GetLastError();
    checkReads(device, true);
}

TEST_F(WineDevice, ImageBackendReadsTheSameImageLikeTheTable) {
    const testing::ScopedImages images(driveBacking('X'));
    const auto device = OpenDevice(physicalDriveName(0), kGenericRead);
    ASSERT_TRUE(device.valid()) << GetLastError();
    checkReads(device, false);
}

TEST_F(WineDevice, BothBackendsRefuseAWriteThroughAReadHandle) {
    {
        SCOPED_TRACE("Windows backend");
        const auto device = win::openDevice(volumeDeviceName('X'), kGenericRead, kFileShareRead | kFileShareWrite);
        ASSERT_TRUE(device.valid()) << GetLastError();
        checkWriteRefused(device);
    }
    SCOPED_TRACE("image backend");
    const testing::ScopedImages images(driveBacking('X'));
    const auto device = OpenDevice(physicalDriveName(0), kGenericRead);
    ASSERT_TRUE(device.valid()) << GetLastError();
    checkWriteRefused(device);
}

using Opener = DeviceHandle (*)(std::string_view name, std::uint32_t share);

// An unused letter, and an open whose sharing excludes a handle already open.
void checkOpenErrors(Opener open, const std::string& device) {
    SetLastError(0);
    EXPECT_FALSE(open(volumeDeviceName('Q'), kFileShareRead | kFileShareWrite).valid());
    EXPECT_EQ(GetLastError(), kErrorFileNotFound);
    const auto first = open(device, kFileShareRead | kFileShareWrite);
    ASSERT_TRUE(first.valid()) << GetLastError();
    SetLastError(0);
    EXPECT_FALSE(open(device, 0).valid());
    EXPECT_EQ(GetLastError(), kErrorSharingViolation);
    EXPECT_TRUE(open(device, kFileShareRead | kFileShareWrite).valid());
}

TEST_F(WineDevice, BothBackendsAnswerOpenErrorsAlike) {
    {
        SCOPED_TRACE("Windows backend");
        checkOpenErrors(
            [](std::string_view name, std::uint32_t share) { return win::openDevice(name, kGenericRead, share); },
            volumeDeviceName('X'));
    }
    SCOPED_TRACE("image backend");
    const testing::ScopedImages images(driveBacking('X'));
    checkOpenErrors([](std::string_view name, std::uint32_t share) { return OpenDevice(name, kGenericRead, share); },
                    physicalDriveName(0));
}

// Wine has no disk driver behind a drive link: most disk control requests
// fail (platform/README.md lists them with the reason). This test records
// Wine's answers and notices the day Wine starts answering one.
TEST_F(WineDevice, ControlRequestsGetWinesAnswers) {
    const auto device = win::openDevice(volumeDeviceName('X'), kGenericRead, kFileShareRead | kFileShareWrite);
    ASSERT_TRUE(device.valid()) << GetLastError();
    using Call = bool (*)(const DeviceHandle&);
    const std::tuple<const char*, Call, Win32Error> calls[] = {
        {"geometry",
         [](const DeviceHandle& d) {
             DiskGeometry g;
             return DiskGetDriveGeometry(d, g);
         },
         kErrorNotSupported},
        {"geometry ex",
         [](const DeviceHandle& d) {
             DiskGeometryEx g;
             return DiskGetDriveGeometryEx(d, g);
         },
         kErrorNotSupported},
        {"layout",
         [](const DeviceHandle& d) {
             DriveLayoutInformation l;
             return DiskGetDriveLayout(d, l);
         },
         kErrorNotSupported},
        {"layout ex",
         [](const DeviceHandle& d) {
             DriveLayoutInformationEx l;
             return DiskGetDriveLayoutEx(d, l);
         },
         kErrorNotSupported},
        {"partition",
         [](const DeviceHandle& d) {
             PartitionInformation p;
             return DiskGetPartitionInfo(d, p);
         },
         kErrorNotSupported},
        {"partition ex",
         [](const DeviceHandle& d) {
             PartitionInformationEx p;
             return DiskGetPartitionInfoEx(d, p);
         },
         kErrorNotSupported},
        {"is writable", [](const DeviceHandle& d) { return DiskIsWritable(d); }, kErrorNotSupported},
        {"update properties", [](const DeviceHandle& d) { return DiskUpdateProperties(d); }, kErrorNotSupported},
        {"dismount", [](const DeviceHandle& d) { return FsctlDismountVolume(d); }, kErrorInvalidParameter},
        {"eject", [](const DeviceHandle& d) { return StorageEjectMedia(d); }, kErrorNotSupported},
    };
    for (const auto& [what, call, error] : calls) {
        SCOPED_TRACE(what);
        SetLastError(0);
        EXPECT_FALSE(call(device));
        EXPECT_EQ(GetLastError(), error);
    }
    // What Wine does answer: a disk's device number, and the volume lock.
    StorageDeviceNumber number;
    ASSERT_TRUE(StorageGetDeviceNumber(device, number)) << GetLastError();
    EXPECT_EQ(number.DeviceType, kFileDeviceDisk);
    EXPECT_TRUE(FsctlLockVolume(device)) << GetLastError();
    EXPECT_TRUE(FsctlUnlockVolume(device)) << GetLastError();
}

std::vector<std::string> driveStrings(std::span<const char> buffer, std::uint32_t length) {
    std::vector<std::string> out;
    for (std::uint32_t i = 0; i < length; i += static_cast<std::uint32_t>(out.back().size()) + 1)
        out.emplace_back(buffer.data() + i);
    return out;
}

TEST_F(WineDevice, LogicalDriveStringsListTheFolderDrive) {
    std::array<char, 105> buffer{};
    const auto length = win::volumeBackend().getLogicalDriveStrings(buffer);
    ASSERT_GT(length, 0u);
    ASSERT_LT(length, buffer.size());
    EXPECT_EQ(buffer[length], '\0');  // the list's closing null, not counted
    const auto drives = driveStrings(buffer, length);
    EXPECT_NE(std::find(drives.begin(), drives.end(), "C:\\"), drives.end());
    EXPECT_NE(std::find(drives.begin(), drives.end(), "Y:\\"), drives.end());
    // "\\.\X:" is a device only: it has no root folder, so no drive string.
    EXPECT_EQ(std::find(drives.begin(), drives.end(), "X:\\"), drives.end());
    // Too small a buffer: the size it would take, closing null included.
    std::array<char, 4> small{};
    EXPECT_EQ(win::volumeBackend().getLogicalDriveStrings(small), length + 1);
}

TEST_F(WineDevice, VolumeCallsAnswerForAFolderDriveAndFailForAnUnusedLetter) {
    EXPECT_EQ(win::volumeBackend().getDriveType("Y:\\"), kDriveFixed);
    EXPECT_EQ(win::volumeBackend().getDriveType("Q:\\"), kDriveNoRootDir);

    VolumeInformation info;
    ASSERT_TRUE(win::volumeBackend().getVolumeInformation("Y:\\", info)) << GetLastError();
    EXPECT_FALSE(info.FileSystemName.empty());
    EXPECT_EQ(info.MaximumComponentLength, 255u);
    EXPECT_FALSE(win::volumeBackend().getVolumeInformation("Q:\\", info));
    EXPECT_NE(GetLastError(), 0u);

    DiskFreeSpace space;
    ASSERT_TRUE(win::volumeBackend().getDiskFreeSpaceEx("Y:\\", space)) << GetLastError();
    EXPECT_GT(space.TotalNumberOfBytes, 0u);
    EXPECT_LE(space.TotalNumberOfFreeBytes, space.TotalNumberOfBytes);
    EXPECT_LE(space.FreeBytesAvailableToCaller, space.TotalNumberOfBytes);
    // Any folder of the drive answers for the whole volume.
    std::filesystem::create_directory(driveBacking('Y') + "/sub");
    DiskFreeSpace fromFolder;
    ASSERT_TRUE(win::volumeBackend().getDiskFreeSpaceEx("Y:\\sub\\", fromFolder)) << GetLastError();
    EXPECT_EQ(fromFolder.TotalNumberOfBytes, space.TotalNumberOfBytes);
    EXPECT_FALSE(win::volumeBackend().getDiskFreeSpaceEx("Q:\\", space));
    EXPECT_NE(GetLastError(), 0u);
}

TEST_F(WineDevice, DeviceNamesAndVolumeNamesOfTheFolderDrive) {
    std::string target;
    ASSERT_TRUE(win::volumeBackend().queryDosDevice("Y:", target)) << GetLastError();
    EXPECT_EQ(target.rfind("\\Device\\", 0), 0u) << target;
    EXPECT_FALSE(win::volumeBackend().queryDosDevice("Q:", target));
    EXPECT_EQ(GetLastError(), kErrorFileNotFound);

    std::string volume;
    ASSERT_TRUE(win::volumeBackend().getVolumeNameForVolumeMountPoint("Y:\\", volume)) << GetLastError();
    EXPECT_EQ(volume.rfind("\\\\?\\Volume{", 0), 0u) << volume;
    EXPECT_EQ(volume.substr(volume.size() - 2), "}\\") << volume;
    EXPECT_FALSE(win::volumeBackend().getVolumeNameForVolumeMountPoint("Q:\\", volume));

    EXPECT_TRUE(win::volumeBackend().fileExists("Y:\\"));
    EXPECT_FALSE(win::volumeBackend().fileExists("X:\\"));  // a device, no folder
}

TEST_F(WineDevice, ProcessesRunHiddenAndReturnTheirExitCode) {
    std::uint32_t code = 0;
    ASSERT_TRUE(win::volumeBackend().runProcessAndWait("cmd.exe /c exit 7", code, 30000)) << GetLastError();
    EXPECT_EQ(code, 7u);
    EXPECT_FALSE(win::volumeBackend().runProcessAndWait("no-such-program-here.exe", code, 30000));
    EXPECT_EQ(GetLastError(), kErrorFileNotFound);
}

// Wine's answers for a folder of its drive Y:: the volume it lies on, by the
// folder opened, and a volume that takes no flush, where each written file
// does.
TEST_F(WineDevice, AFolderIsToldByTheVolumeItLiesOn) {
    const VolumeBackend& backend = win::volumeBackend();
    std::string volumeName;
    ASSERT_TRUE(backend.getVolumeNameForVolumeMountPoint("Y:\\", volumeName));
    VolumeInformation info;
    ASSERT_TRUE(backend.getVolumeInformation("Y:\\", info));
    ASSERT_TRUE(CreateFolder("Y:\\Saves")) << GetLastError();
    HostFolderPlace place;
    ASSERT_TRUE(LocateHostFolder("Y:\\Saves", place));
    EXPECT_EQ(place.finalPath, "Y:\\Saves");
    FolderVolume folder;
    ASSERT_TRUE(backend.getFolderVolume("Y:\\Saves", folder));
    EXPECT_EQ(folder.VolumeName, volumeName);
    EXPECT_FALSE(folder.Remote);
    EXPECT_EQ(folder.VolumeSerialNumber, info.VolumeSerialNumber);
    EXPECT_FALSE(backend.getFolderVolume("Y:\\Missing", folder));
    EXPECT_EQ(GetLastError(), kErrorFileNotFound);

    EXPECT_FALSE(OpenVolumeFlush("Y:\\Saves").valid());
    OutputFile file = CreateNewFile("Y:\\Saves\\written.bin");
    ASSERT_TRUE(file.valid());
    const std::uint8_t bytes[] = {1, 2, 3};
    std::uint32_t written = 0;
    ASSERT_TRUE(WriteFile(file, bytes, written));
    EXPECT_TRUE(FlushOutputFile(file));
}

}  // namespace
}  // namespace platform
