// Drive letters, volume reads and the errors of opening and transferring.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "PlatformTestData.h"
#include "platform/Device.h"
#include "platform/DiskImages.h"
#include "platform/Volumes.h"

namespace platform {
namespace {

using testing::ScopedImages;

// Position in the list is the drive number: the MBR image is physical drive 0, the GPT image is 1.
std::string twoDisks() { return testing::dataPath("mbr-sfdisk.img") + ";" + testing::dataPath("gpt-sgdisk.img"); }

// The buffer holds strings one after another, each with its own terminator. "C:\" takes 4 bytes,
// so the index steps 0, 4, 8 and so on, and 104 bytes have room for all 26 letters.
std::string logicalDrives() {
    std::array<char, 104> buffer{};
    const auto length = GetLogicalDriveStringsA(buffer);
    std::string drives;
    for (std::size_t i = 0; i < length; i += std::char_traits<char>::length(buffer.data() + i) + 1)
        drives += std::string(buffer.data() + i) + " ";
    return drives;
}

struct LetterCase {
    char letter;
    int disk;
    const char* image;
    std::size_t volume;  // index into <image>.volumes
};

TEST(DriveLetters, LettersLabelsAndFreeSpaceAgreeWithTheFileSystemTools) {
    const ScopedImages images(twoDisks());
    // C: is the system volume and belongs to no image. The four volumes of the first disk follow
    // as D: to G:, and the second disk adds H:.
    EXPECT_EQ(logicalDrives(), "C:\\ D:\\ E:\\ F:\\ G:\\ H:\\ ");
    const LetterCase cases[] = {
        {'D', 0, "mbr-sfdisk", 0}, {'E', 0, "mbr-sfdisk", 1}, {'F', 0, "mbr-sfdisk", 2},
        {'G', 0, "mbr-sfdisk", 3}, {'H', 1, "gpt-sgdisk", 1},  // the ESP holds FAT but gets no letter
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.letter);
        // at() throws when the fixture has no such line, so a missing .volumes file fails the test
        // instead of reading past the list.
        const auto expected = testing::toolVolumes(c.image).at(c.volume);
        const auto volume = OpenDevice(volumeDeviceName(c.letter), kGenericRead);
        ASSERT_TRUE(volume.valid()) << GetLastError();
        PartitionInformationEx info;
        ASSERT_TRUE(DiskGetPartitionInfoEx(volume, info));
        // The tools count in sectors, the device calls in bytes; these images have 512-byte
        // sectors.
        EXPECT_EQ(info.StartingOffset, expected.start * 512);
        StorageDeviceNumber number;
        ASSERT_TRUE(StorageGetDeviceNumber(volume, number));
        EXPECT_EQ(number.DeviceNumber, static_cast<std::uint32_t>(c.disk));
        // The two queries must name the same partition, since callers may take the number from
        // either.
        EXPECT_EQ(number.PartitionNumber, info.PartitionNumber);
        EXPECT_EQ(GetDriveTypeA(std::string(1, c.letter) + ":\\"), kDriveFixed);
        VolumeInformation vi;
        ASSERT_TRUE(GetVolumeInformationA(std::string(1, c.letter) + ":\\", vi));
        EXPECT_EQ(vi.FileSystemName, expected.fileSystem);
        EXPECT_EQ(vi.VolumeName, expected.label);
        DiskFreeSpace space;
        ASSERT_TRUE(GetDiskFreeSpaceExA(std::string(1, c.letter) + ":\\", space));
        EXPECT_EQ(space.TotalNumberOfBytes, expected.totalBytes);
        EXPECT_EQ(space.TotalNumberOfFreeBytes, expected.freeBytes);
    }
    EXPECT_EQ(GetDriveTypeA("Q:\\"), kDriveNoRootDir);
}

// A partition of a type Windows mounts whose file system is broken is a RAW
// volume: it keeps its letter (and the letters after it stay), its sectors
// can be read, and only the file-system calls say they recognise nothing.
TEST(DriveLetters, ABrokenFileSystemIsARawVolumeWithItsLetter) {
    const testing::TempImage disk = testing::TempImage::copyOf("mbr-sfdisk");
    constexpr std::uint64_t kNtfsStart = 18432 * 512ULL;
    {
        // No bytes per sector: the boot sector is there, no system can read it.
        std::fstream image(disk.path(), std::ios::in | std::ios::out | std::ios::binary);
        image.seekp(static_cast<std::streamoff>(kNtfsStart + 11));
        // The length is passed explicitly because the two bytes are zeros, which would end a C
        // string at once. The stream closes with the block, so the change is in the file before
        // the image set is opened.
        image.write("\0\0", 2);
    }
    const ScopedImages images(disk.path());
    EXPECT_EQ(logicalDrives(), "C:\\ D:\\ E:\\ F:\\ G:\\ ");
    VolumeInformation info;
    EXPECT_FALSE(GetVolumeInformationA("E:\\", info));
    EXPECT_EQ(GetLastError(), kErrorUnrecognizedVolume);
    DiskFreeSpace space;
    EXPECT_FALSE(GetDiskFreeSpaceExA("E:\\", space));
    // The drive type comes from the disk, not from the file system, so it stays fixed.
    EXPECT_EQ(GetDriveTypeA("E:\\"), kDriveFixed);
    const auto volume = OpenDevice(volumeDeviceName('E'), kGenericRead);
    ASSERT_TRUE(volume.valid()) << GetLastError();
    PartitionInformationEx partition;
    ASSERT_TRUE(DiskGetPartitionInfoEx(volume, partition));
    EXPECT_EQ(partition.StartingOffset, kNtfsStart);
    EXPECT_EQ(partition.PartitionLength, 16384 * 512ULL);
    std::array<std::uint8_t, 512> sector{};
    std::uint32_t read = 0;
    // Offset 512 counts from the start of the volume, so this is its second sector.
    EXPECT_TRUE(ReadAt(volume, 512, sector, read));
    EXPECT_EQ(read, sector.size());
    // F: still names the next volume: the broken one was not skipped when letters were given out.
    ASSERT_TRUE(GetVolumeInformationA("F:\\", info));
    EXPECT_EQ(info.VolumeName, "LOGFAT32");
}

TEST(VolumeRead, ServesExactlyThePartitionsBytes) {
    const ScopedImages images(twoDisks());
    const auto expected = testing::toolVolumes("mbr-sfdisk").at(1);
    // The lower-case letter is deliberate: device names are matched in any case.
    const auto volume = OpenDevice("\\\\.\\e:", kGenericRead | kGenericWrite);
    ASSERT_TRUE(volume.valid());
    PartitionInformationEx info;
    ASSERT_TRUE(DiskGetPartitionInfoEx(volume, info));
    const auto whole =
        testing::fileBytes(testing::dataPath("mbr-sfdisk.img"), expected.start * 512, info.PartitionLength);
    constexpr std::size_t kBlock = 409600;
    std::vector<std::uint8_t> block(kBlock);
    for (std::uint64_t at = 0; at < info.PartitionLength; at += kBlock) {
        // The last block is cut to what remains. With 8388608 bytes and blocks of 409600 that is
        // 20 full blocks and one of 196608, still a whole number of sectors.
        const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, info.PartitionLength - at));
        std::uint32_t done = 0;
        ASSERT_TRUE(ReadAt(volume, at, std::span(block).first(size), done)) << at;
        ASSERT_EQ(done, size);
        ASSERT_TRUE(std::equal(block.begin(), block.begin() + size, whole.begin() + at)) << "at byte " << at;
    }
    // Set to 1 so that the check for 0 proves the failed call wrote it. Reading exactly at the end
    // is an error here, not a short read as with a file.
    std::uint32_t done = 1;
    EXPECT_FALSE(ReadAt(volume, info.PartitionLength, std::span(block).first(512), done));
    EXPECT_EQ(GetLastError(), kErrorSectorNotFound);
    EXPECT_EQ(done, 0u);
}

TEST(DeviceTransfer, FollowsRawDeviceRules) {
    const ScopedImages images(testing::dataPath("mbr-p1e2.img"));
    const auto disk = OpenDevice(physicalDriveName(0), kGenericRead | kGenericWrite);
    ASSERT_TRUE(disk.valid());
    std::vector<std::uint8_t> buffer(1024);
    std::uint32_t done = 0;
    // Offset and length must both be whole sectors; the two calls break one rule each.
    EXPECT_FALSE(ReadAt(disk, 100, std::span(buffer).first(512), done));
    EXPECT_EQ(GetLastError(), kErrorInvalidParameter);
    EXPECT_FALSE(ReadAt(disk, 0, std::span(buffer).first(100), done));
    EXPECT_EQ(GetLastError(), kErrorInvalidParameter);
    // The image is 1 MiB, so the 1024-byte read starts in its last sector. Nothing partial is
    // delivered: the whole transfer fails.
    EXPECT_FALSE(ReadAt(disk, (1 << 20) - 512, buffer, done)) << "the last sector and one beyond";
    EXPECT_EQ(GetLastError(), kErrorSectorNotFound);

    // The first read moves the position from 512 to 1024 and the second continues there, so the
    // buffer ends up holding bytes 512 to 1535 of the image.
    ASSERT_TRUE(SetFilePointer(disk, 512));
    ASSERT_TRUE(ReadFile(disk, std::span(buffer).first(512), done));
    ASSERT_TRUE(ReadFile(disk, std::span(buffer).subspan(512, 512), done));
    EXPECT_EQ(buffer, testing::fileBytes(testing::dataPath("mbr-p1e2.img"), 512, 1024)) << "reads move the position on";

    // The fixture made this image read-only: a write-protected disk.
    EXPECT_FALSE(DiskIsWritable(disk));
    EXPECT_EQ(GetLastError(), kErrorWriteProtect);
    // Opening for writing succeeded above; protection shows up when the write is tried.
    EXPECT_FALSE(WriteAt(disk, 0, std::span(buffer).first(512), done));
    EXPECT_EQ(GetLastError(), kErrorWriteProtect);
}

TEST(DeviceOpen, FailsWithTheErrorsWindowsGives) {
    const ScopedImages images(twoDisks());
    // Two images take the numbers 0 and 1, so 2 is the first one free.
    EXPECT_FALSE(OpenDevice(physicalDriveName(2), kGenericRead).valid());
    EXPECT_EQ(GetLastError(), kErrorFileNotFound);
    EXPECT_FALSE(OpenDevice("\\\\.\\PHYSICALDRIVE64", kGenericRead).valid());
    EXPECT_EQ(GetLastError(), kErrorFileNotFound);
    EXPECT_FALSE(OpenDevice(volumeDeviceName('Q'), kGenericRead).valid());
    EXPECT_EQ(GetLastError(), kErrorFileNotFound);
    EXPECT_FALSE(OpenDevice(volumeDeviceName('C'), kGenericRead).valid()) << "the system volume is no image";
    EXPECT_EQ(GetLastError(), kErrorAccessDenied);

    // Now the letter exists but its target partition does not, which gives a different error from
    // a letter that was never defined.
    ASSERT_TRUE(DefineDosDeviceA(kDddRawTargetPath, "Q:", "\\Device\\Harddisk0\\Partition9"));
    EXPECT_FALSE(OpenDevice(volumeDeviceName('Q'), kGenericRead).valid());
    EXPECT_EQ(GetLastError(), kErrorPathNotFound);

    // Share mode 0 refuses any second open while this handle lives. It stays open to the end of
    // the test, which is why the next check uses drive 1.
    const auto exclusive = OpenDevice(physicalDriveName(0), kGenericRead | kGenericWrite, 0);
    ASSERT_TRUE(exclusive.valid());
    EXPECT_FALSE(OpenDevice(physicalDriveName(0), kGenericRead).valid());
    EXPECT_EQ(GetLastError(), kErrorSharingViolation);

    const auto readOnly = OpenDevice(physicalDriveName(1), kGenericRead);
    std::vector<std::uint8_t> sector(512);
    std::uint32_t done = 0;
    // Access is denied because the handle lacks the write right; a write-protected disk reports
    // kErrorWriteProtect instead.
    EXPECT_FALSE(WriteAt(readOnly, 0, sector, done));
    EXPECT_EQ(GetLastError(), kErrorAccessDenied);
}

TEST(DriveLetters, MountToolAndDosDevicesMoveLettersInTheBackendsTable) {
    const ScopedImages images(twoDisks());
    std::string volumeOfF;
    // Kept because the volume name is the way to reach the volume once F: is gone.
    ASSERT_TRUE(GetVolumeNameForVolumeMountPointA("F:\\", volumeOfF));
    // rfind with position 0 tests for a prefix: it looks at the start of the string and nowhere
    // else.
    EXPECT_EQ(volumeOfF.rfind("\\\\?\\Volume{", 0), 0u);
    std::string deviceOfF;
    ASSERT_TRUE(QueryDosDeviceA("F:", deviceOfF));
    EXPECT_EQ(deviceOfF.rfind("\\Device\\HarddiskVolume", 0), 0u) << deviceOfF;
    // A folder's volume is mounted at its drive's root, folder or not.
    std::string mountPoint;
    for (const char* path : {"F:\\Recovered\\Inner", "f:/Recovered", "F:"}) {
        ASSERT_TRUE(GetVolumePathNameA(path, mountPoint)) << path;
        EXPECT_EQ(mountPoint, "F:\\") << path;
    }
    // A path without a drive letter has no mount point to report.
    EXPECT_FALSE(GetVolumePathNameA("/tmp/Recovered", mountPoint));
    EXPECT_EQ(GetLastError(), kErrorInvalidName);

    // 99 is a value the command does not return, so a 0 afterwards was really written. The return
    // value tells that the command ran, the exit code how it ended.
    std::uint32_t exitCode = 99;
    ASSERT_TRUE(RunProcessAndWait("cmd.exe /c mountvol F: /d", exitCode));
    EXPECT_EQ(exitCode, 0u);
    EXPECT_EQ(logicalDrives(), "C:\\ D:\\ E:\\ G:\\ H:\\ ");
    EXPECT_FALSE(OpenDevice(volumeDeviceName('F'), kGenericRead).valid());
    EXPECT_EQ(GetLastError(), kErrorFileNotFound);

    ASSERT_TRUE(RunProcessAndWait("cmd.exe /c mountvol K:\\ " + volumeOfF, exitCode));
    EXPECT_EQ(exitCode, 0u);
    std::string volumeOfK;
    ASSERT_TRUE(GetVolumeNameForVolumeMountPointA("K:\\", volumeOfK));
    EXPECT_EQ(volumeOfK, volumeOfF);
    // A letter holds one volume, and by this call a volume gets one letter. K: must be deleted
    // before M: is accepted, as the next steps show.
    EXPECT_FALSE(SetVolumeMountPointA("D:\\", volumeOfF)) << "D: is taken";
    EXPECT_FALSE(SetVolumeMountPointA("M:\\", volumeOfF)) << "the volume has K: already";
    EXPECT_EQ(GetLastError(), kErrorInvalidParameter);
    ASSERT_TRUE(DeleteVolumeMountPointA("K:\\"));
    ASSERT_TRUE(SetVolumeMountPointA("M:\\", volumeOfF));
    ASSERT_TRUE(DeleteVolumeMountPointA("M:\\"));
    // K: is put back because the mount32.exe step further down removes it.
    ASSERT_TRUE(SetVolumeMountPointA("K:\\", volumeOfF));

    // The way a letter is handed out by hand: define it, then remove it again.
    ASSERT_TRUE(DefineDosDeviceA(kDddRawTargetPath, "L:", deviceOfF));
    const auto viaL = OpenDevice(volumeDeviceName('L'), kGenericRead);
    ASSERT_TRUE(viaL.valid());
    PartitionInformationEx info;
    ASSERT_TRUE(DiskGetPartitionInfoEx(viaL, info));
    EXPECT_EQ(info.StartingOffset, 36864u * 512);
    ASSERT_TRUE(DefineDosDeviceA(kDddRawTargetPath | kDddRemoveDefinition, "L:", ""));
    EXPECT_FALSE(QueryDosDeviceA("L:", deviceOfF));
    EXPECT_TRUE(RunProcessAndWait("C:\\Program Files\\Velmaris\\mount32.exe K: /d", exitCode));
    EXPECT_EQ(exitCode, 0u);
    // F: does not come back by itself: its volume is left without a letter.
    EXPECT_EQ(logicalDrives(), "C:\\ D:\\ E:\\ G:\\ H:\\ ");
    EXPECT_TRUE(FileExists("C:\\windows\\system32\\mountvol.exe"));

    // The image itself is not used. Its folder gives mkdir a place that is removed with `scratch`,
    // and the space in the new name tests the quoting.
    const auto scratch = testing::TempImage::blank(512);
    const std::string folder = (std::filesystem::path(scratch.path()).parent_path() / "made by mkdir").string();
    ASSERT_TRUE(RunProcessAndWait("cmd /c mkdir \"" + folder + "\"", exitCode));
    EXPECT_EQ(exitCode, 0u);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
}

TEST(DriveLetters, ALetterStaysWithItsVolumeWhenPartitionsAreRenumbered) {
    const auto copy = testing::TempImage::copyOf("mbr-sfdisk");
    const ScopedImages images(copy.path());
    // P: is bound by number to the fourth partition, the last on this disk. After the removal
    // below three are left and that number no longer fits, so the letter has to follow the volume
    // itself.
    ASSERT_TRUE(DefineDosDeviceA(kDddRawTargetPath, "P:", "\\Device\\Harddisk0\\Partition4"));
    std::uint32_t exitCode = 1;
    // D: is taken off first because its partition is the one to be deleted.
    ASSERT_TRUE(RunProcessAndWait("cmd.exe /c mountvol D: /d", exitCode));
    {
        const auto disk = OpenDevice(physicalDriveName(0), kGenericRead | kGenericWrite);
        DriveLayoutInformationEx layout;
        ASSERT_TRUE(DiskGetDriveLayoutEx(disk, layout));
        // Entries 1, 2 and 3 move down to 0, 1 and 2 and the last is cleared, so the first
        // partition drops out and the others keep their place on the disk. The handle closes with
        // the block, before the letters are checked.
        for (std::size_t i = 0; i < 3; ++i) layout.PartitionEntry[i] = layout.PartitionEntry[i + 1];
        layout.PartitionEntry[3] = {};
        ASSERT_TRUE(DiskSetDriveLayoutEx(disk, layout)) << "the first primary partition removed";
    }
    const LetterCase stay[] = {{'E', 0, "mbr-sfdisk", 1}, {'F', 0, "mbr-sfdisk", 2}, {'P', 0, "mbr-sfdisk", 3}};
    for (const auto& c : stay) {
        SCOPED_TRACE(c.letter);
        const auto volume = OpenDevice(volumeDeviceName(c.letter), kGenericRead);
        ASSERT_TRUE(volume.valid()) << GetLastError();
        PartitionInformationEx info;
        ASSERT_TRUE(DiskGetPartitionInfoEx(volume, info));
        // The start sectors come from the untouched fixture, so they prove that each letter still
        // leads to its old volume.
        EXPECT_EQ(info.StartingOffset, testing::toolVolumes(c.image).at(c.volume).start * 512);
    }
}

TEST(VolumeWrite, LandsInsideThePartitionOnly) {
    // Writing needs a copy, as the fixture is shared with the other tests.
    const auto copy = testing::TempImage::copyOf("mbr-sfdisk");
    const ScopedImages images(copy.path());
    const auto volume = OpenDevice(volumeDeviceName('E'), kGenericRead | kGenericWrite);
    ASSERT_TRUE(volume.valid());
    PartitionInformationEx info;
    ASSERT_TRUE(DiskGetPartitionInfoEx(volume, info));
    const std::vector<std::uint8_t> marks(1024, 0xA5);
    std::uint32_t done = 0;
    ASSERT_TRUE(WriteAt(volume, info.PartitionLength - 1024, marks, done));
    EXPECT_EQ(done, 1024u);
    // Reads the image file directly, which proves that the volume offset was shifted by the
    // partition's start.
    EXPECT_EQ(testing::fileBytes(copy.path(), info.StartingOffset + info.PartitionLength - 1024, 1024), marks);
    // Half of these 1024 bytes would fit, yet the write is refused. The check below makes sure the
    // first sector after the partition did not receive the marks.
    EXPECT_FALSE(WriteAt(volume, info.PartitionLength - 512, marks, done)) << "one sector beyond the partition";
    EXPECT_EQ(GetLastError(), kErrorSectorNotFound);
    EXPECT_NE(testing::fileBytes(copy.path(), info.StartingOffset + info.PartitionLength, 512),
              std::vector<std::uint8_t>(512, 0xA5));
}

TEST(DeviceTransfer, HandlesOnManyThreadsReadTheSameBytes) {
    const ScopedImages images(twoDisks());
    const auto expected = testing::fileBytes(testing::dataPath("mbr-sfdisk.img"), 0, 64 * 512);
    std::atomic<int> mismatches{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&, t] {
            const auto disk = OpenDevice(physicalDriveName(0), kGenericRead);
            std::vector<std::uint8_t> sector(512);
            for (int round = 0; round < 64; ++round) {
                // 7 shares no factor with 64, so each thread reads all 64 sectors once. The 13
                // shifts the start: thread 1 begins 13, 20, 27 while thread 0 begins 0, 7, 14, so
                // the handles are at different places at the same time.
                const std::size_t lba = static_cast<std::size_t>((round * 7 + t * 13) % 64);
                std::uint32_t done = 0;
                // Threads count failures in an atomic, and the one assertion runs after the join.
                if (!ReadAt(disk, lba * 512, sector, done) ||
                    !std::equal(sector.begin(), sector.end(),
                                expected.begin() + static_cast<std::ptrdiff_t>(lba * 512)))
                    ++mismatches;
            }
        });
    }
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(mismatches.load(), 0);
}

TEST(Backend, UnderWineOnlyTheImagesServe) {
    // The kind of backend is fixed under Wine alone; the check after it runs on every system.
    if (RunningUnderWine()) {
        EXPECT_EQ(ActiveDeviceBackend(), DeviceBackendKind::Images);
    }
    const ScopedImages none("");
    EXPECT_FALSE(OpenDevice(physicalDriveName(0), kGenericRead).valid());
    EXPECT_EQ(GetLastError(), kErrorFileNotFound);
}

TEST(ImageList, SeparatorsSectorSizesAndGaps) {
    const auto specs = parseDiskImageList("a.img;;C:\\disks\\b@1.img@4096");
    ASSERT_TRUE(specs);
    ASSERT_EQ(specs->size(), 3u);
    EXPECT_EQ((*specs)[0].bytesPerSector, 512u);
    EXPECT_EQ((*specs)[1].path, "") << "an empty item keeps later numbers";
    EXPECT_EQ((*specs)[2].path, "C:\\disks\\b@1.img");
    EXPECT_EQ((*specs)[2].bytesPerSector, 4096u);
    // A size of 1000 makes the whole list invalid, not just that item.
    EXPECT_FALSE(parseDiskImageList("a.img@1000"));
}

}  // namespace
}  // namespace platform
