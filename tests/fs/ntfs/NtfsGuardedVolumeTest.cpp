// Every write operation of the NTFS code on a volume that lies at an offset of
// its disk, between guard bytes: the label, the check, the move and the
// format change nothing outside the volume's own bytes (nor past a partition
// shorter than the volume), on disks of 512-byte and of 4,096-byte sectors,
// and ntfs-3g's tools find the volume sound with every file as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "NtfsCheckTestSupport.h"
#include "NtfsLibWriteTestSupport.h"
#include "format/ByteReader.h"
#include "fs/FsErrorLog.h"
#include "fs/ntfs/NtfsEngine.h"
#include "fs/ntfs/NtfsFormat.h"
#include "fs/ntfs/NtfsLabel.h"
#include "fs/ntfs/NtfsLib.h"
#include "fs/ntfs/NtfsResize.h"
#include "fs/ntfs/NtfsVolumeMove.h"
#include "platform/DiskImages.h"
#include "platform/System.h"
#include "tests/support/TempPath.h"

namespace {

using namespace ntfs;
using ntfswritetest::runTool;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t kGuardBytes = 1 << 20;   // before the volume and at the disk's end
constexpr std::uint64_t kVolumeBytes = 8 << 20;  // the fixtures' size
constexpr std::uint64_t kRoomBytes = 2 << 20;    // behind the volume, for the move

std::uint8_t guardByte(std::uint64_t at) { return static_cast<std::uint8_t>(at * 131 + 17 + (at >> 12)); }

// A file's bytes in one read (a disk image is megabytes long).
Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    Bytes bytes(static_cast<std::size_t>(std::filesystem::file_size(path)));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// A disk image of guard bytes with a volume (a fixture's bytes, or zeros)
// at kGuardBytes, made disk 0 with the given sector size.
class GuardedDisk {
public:
    GuardedDisk(const std::string& volume, std::uint32_t sector)
        : folder_(testsupport::freshTempFolder("ntfsguard")), path_((folder_ / "disk.img").string()), sector_(sector) {
        // One pattern of guard bytes, repeated: its length is no power of two.
        Bytes pattern(4093);
        for (std::size_t at = 0; at < pattern.size(); ++at) pattern[at] = guardByte(at);
        Bytes bytes(kGuardBytes + kVolumeBytes + kRoomBytes + kGuardBytes);
        for (std::size_t at = 0; at < bytes.size(); at += pattern.size())
            std::copy_n(pattern.begin(), std::min(pattern.size(), bytes.size() - at), bytes.begin() + at);
        const Bytes content = volume.empty() ? Bytes(kVolumeBytes, 0) : readFile(volume);
        EXPECT_EQ(content.size(), kVolumeBytes);
        std::copy(content.begin(), content.end(), bytes.begin() + kGuardBytes);
        write(path_, bytes);
    }
    ~GuardedDisk() {
        handle_.close();
        platform::UseDiskImages("");
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    GuardedDisk(const GuardedDisk&) = delete;
    GuardedDisk& operator=(const GuardedDisk&) = delete;

    const platform::DeviceHandle* open() {
        platform::UseDiskImages(sector_ == 512 ? path_ : path_ + "@" + std::to_string(sector_));
        handle_ =
            platform::OpenDevice(platform::physicalDriveName(0), platform::kGenericRead | platform::kGenericWrite);
        EXPECT_TRUE(handle_.valid());
        return &handle_;
    }
    // Lets go of the image, so that every write is in the file.
    void close() {
        handle_.close();
        platform::UseDiskImages("");
    }
    Bytes bytes() const { return readFile(path_); }
    std::uint64_t size() const { return std::filesystem::file_size(path_); }
    // The bytes [at, at + length) as an image of their own.
    std::string cutOut(std::uint64_t at, const std::string& name, std::uint64_t length = kVolumeBytes) const {
        const Bytes all = bytes();
        const std::string cut = (folder_ / name).string();
        write(cut, Bytes(all.begin() + static_cast<std::ptrdiff_t>(at),
                         all.begin() + static_cast<std::ptrdiff_t>(at + length)));
        return cut;
    }

private:
    static void write(const std::string& path, const Bytes& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    std::filesystem::path folder_;
    std::string path_;
    std::uint32_t sector_;
    platform::DeviceHandle handle_;
};

// Every byte outside [at, at + length) is as it was.
void expectUnchangedOutside(const Bytes& before, const Bytes& after, std::uint64_t at, std::uint64_t length) {
    ASSERT_EQ(before.size(), after.size());
    const auto from = static_cast<std::ptrdiff_t>(at), to = static_cast<std::ptrdiff_t>(at + length);
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + from, after.begin())) << "changed before the volume";
    EXPECT_TRUE(std::equal(before.begin() + to, before.end(), after.begin() + to)) << "changed after the volume";
}

// ntfscat's bytes of /data.bin and of every file in /Big Folder (forced, and
// without the warning that goes with it: a resized volume is marked for a check).
std::map<std::string, std::string> filesOf(const std::string& image) {
    std::map<std::string, std::string> files;
    const auto list = runTool("{ ntfsls -f -p '/Big Folder' '" + image + "' 2>/dev/null; }");
    std::istringstream names(list.output);
    std::vector<std::string> paths{"/data.bin"};
    for (std::string name; std::getline(names, name);)
        if (name.rfind("entry ", 0) == 0) paths.push_back("/Big Folder/" + name);
    for (const std::string& path : paths)
        files[path] = runTool("{ ntfscat -f '" + image + "' '" + path + "' 2>/dev/null; }").output;
    return files;
}

// filesOf a fixture, which never changes, read once.
const std::map<std::string, std::string>& fixtureFiles(const std::string& fixture) {
    static std::map<std::string, std::map<std::string, std::string>> known;
    const auto found = known.find(fixture);
    return found != known.end() ? found->second : known.emplace(fixture, filesOf(fixture)).first->second;
}

// ntfsfix -n and ntfsinfo accept the volume; its files, when a fixture is
// given, are the fixture's.
void expectSoundToTools(const std::string& image, const std::string& fixture) {
    if (!ntfswritetest::toolsAvailable()) return;
    const auto fix = runTool("ntfsfix -n '" + image + "'");
    EXPECT_EQ(fix.status, 0) << fix.output;
    EXPECT_NE(fix.output.find("was processed successfully"), std::string::npos) << fix.output;
    const auto info = runTool("ntfsinfo -f -m '" + image + "'");
    EXPECT_EQ(info.status, 0) << info.output;
    if (fixture.empty()) return;
    const auto files = filesOf(image);
    EXPECT_EQ(files.size(), 25u);
    EXPECT_TRUE(files == fixtureFiles(fixture));
}

struct GuardCase {
    const char* fixture;
    std::uint32_t sector;
};

class GuardedVolume : public ::testing::TestWithParam<GuardCase> {
protected:
    void SetUp() override {
        platform::OverrideSleepForTest([](std::uint32_t) {});
        fslog::ClearErrorLog();
    }
    void TearDown() override { platform::OverrideSleepForTest({}); }
    std::string fixture() const { return ntfschecktest::checkFixture(std::string(GetParam().fixture) + ".img"); }
    std::uint32_t sector() const { return GetParam().sector; }
};

TEST_P(GuardedVolume, LabelWritesOnlyInsideTheVolume) {
    GuardedDisk disk(fixture(), sector());
    const Bytes before = disk.bytes();
    ASSERT_EQ(ntfs_set_volume_label(disk.open(), kGuardBytes, kVolumeBytes, "Guarded"), NtfsError::None)
        << fslog::ErrorLogText();
    disk.close();
    expectUnchangedOutside(before, disk.bytes(), kGuardBytes, kVolumeBytes);
    const std::string cut = disk.cutOut(kGuardBytes, "labelled.img");
    expectSoundToTools(cut, fixture());
    if (ntfswritetest::toolsAvailable()) {
        EXPECT_EQ(runTool("ntfslabel '" + cut + "'").output, "Guarded\n");
    }
}

TEST_P(GuardedVolume, CheckPassesAndWritesNothing) {
    GuardedDisk disk(fixture(), sector());
    const Bytes before = disk.bytes();
    CNtfsEngine engine;
    int verdict = -1;
    EXPECT_EQ(engine.ntfs_check_volume(disk.open(), kGuardBytes, verdict), 1);
    EXPECT_EQ(verdict, 1) << fslog::ErrorLogText();
    disk.close();
    EXPECT_TRUE(disk.bytes() == before);
}

TEST_P(GuardedVolume, MoveWritesOnlyTheVolumesNewPlace) {
    GuardedDisk disk(fixture(), sector());
    const Bytes before = disk.bytes();
    // Up by a megabyte: the old and the new place overlap.
    const std::uint64_t from = kGuardBytes, to = kGuardBytes + (1 << 20);
    ntfs_move_progress progress;
    ASSERT_EQ(ntfs_move_volume(disk.open(), to / sector(), from / sector(), kVolumeBytes / sector(), sector(),
                               4096 / sector(), progress),
              NtfsError::None)
        << fslog::ErrorLogText();
    disk.close();
    expectUnchangedOutside(before, disk.bytes(), to, kVolumeBytes);
    expectSoundToTools(disk.cutOut(to, "moved.img"), fixture());

    // A place where the volume would run past the disk's end is refused
    // before anything is written.
    const Bytes moved = disk.bytes();
    fslog::ClearErrorLog();
    const std::uint64_t past = disk.size() - kVolumeBytes + sector();
    EXPECT_EQ(ntfs_move_volume(disk.open(), past / sector(), to / sector(), kVolumeBytes / sector(), sector(),
                               4096 / sector(), progress),
              NtfsError::OutsideDisk);
    EXPECT_NE(fslog::ErrorLogText().find("Can't have a partition outside the disk!"), std::string::npos)
        << fslog::ErrorLogText();
    disk.close();
    EXPECT_TRUE(disk.bytes() == moved);
}

TEST_P(GuardedVolume, FormatWritesOnlyInsideItsPartition) {
    GuardedDisk disk("", sector());
    const Bytes before = disk.bytes();
    NtfsFormatRequest request;
    request.sectors = kVolumeBytes / sector();
    request.bytes_per_sector = sector();
    request.start_sector = static_cast<std::int64_t>(kGuardBytes / sector());
    request.partition_offset = kGuardBytes;
    request.label = "Fresh";
    request.dev = disk.open();
    ASSERT_EQ(ntfs_format_volume(request), NtfsError::None) << fslog::ErrorLogText();
    {
        ntfs_volume_ptr vol = ntfs_mount(disk.open(), kGuardBytes);
        ASSERT_TRUE(vol) << fslog::ErrorLogText();
        EXPECT_EQ(vol->vol_name, "Fresh");
        ntfs_umount(vol, kGuardBytes);
    }
    disk.close();
    expectUnchangedOutside(before, disk.bytes(), kGuardBytes, kVolumeBytes);
    expectSoundToTools(disk.cutOut(kGuardBytes, "formatted.img"), "");

    // A partition that runs past the disk's end is refused before any write.
    const Bytes formatted = disk.bytes();
    fslog::ClearErrorLog();
    request.partition_offset = disk.size() - kVolumeBytes + sector();
    request.start_sector = static_cast<std::int64_t>(request.partition_offset / sector());
    request.dev = disk.open();
    EXPECT_EQ(ntfs_format_volume(request), NtfsError::OutsideDisk);
    EXPECT_NE(fslog::ErrorLogText().find("Can't have a partition outside the disk!"), std::string::npos)
        << fslog::ErrorLogText();
    disk.close();
    EXPECT_TRUE(disk.bytes() == formatted);
}

// A shrink and the grow back write only inside the partition, and each leaves
// a volume whose backup boot sector is a whole copy of its boot sector.
TEST_P(GuardedVolume, ResizeWritesOnlyInsideThePartition) {
    GuardedDisk disk(fixture(), sector());
    const Bytes before = disk.bytes();
    const auto partition = static_cast<std::int64_t>(kVolumeBytes / sector());
    // The boot sector's own count: the volume without its backup sector.
    const auto counted = [&] { return static_cast<std::int64_t>(*platform::le64(disk.bytes(), kGuardBytes + 0x28)); };
    for (const std::int64_t requested : {partition * 3 / 4, partition - 1}) {
        SCOPED_TRACE(requested);
        // A resize marks the volume for a check: the grow back is forced.
        const ntfs_resize_request request{partition, counted(), requested, 4096 / sector(), sector(), 0, 1};
        std::uint64_t minimum = 0;
        std::int64_t size = 0;
        ntfs_resize_progress progress;
        int status = 0;
        ASSERT_EQ(ntfs_resize_volume(disk.open(), kGuardBytes, request, minimum, size, progress, status),
                  NtfsError::None)
            << fslog::ErrorLogText();
        disk.close();
        expectUnchangedOutside(before, disk.bytes(), kGuardBytes, kVolumeBytes);
        // The backup boot sector lies in the last sector of the new size.
        EXPECT_EQ(counted(), requested - 1);
        const auto bytes = static_cast<std::uint64_t>(requested) * sector();
        expectSoundToTools(disk.cutOut(kGuardBytes, "resized.img", bytes), fixture());
    }
}

// The device of a mounted volume refuses every transfer that leaves the
// volume, whatever position the library computed.
TEST_P(GuardedVolume, MountedVolumeRefusesTransfersOutsideIt) {
    GuardedDisk disk(fixture(), sector());
    const Bytes before = disk.bytes();
    {
        ntfs_volume_ptr vol = ntfs_mount(disk.open(), kGuardBytes);
        ASSERT_TRUE(vol) << fslog::ErrorLogText();
        const std::int64_t end = vol->dev.end - vol->dev.first;
        EXPECT_EQ(end, static_cast<std::int64_t>(kVolumeBytes));
        const Bytes junk(3 * sector(), 0xEE);
        Bytes back(junk.size());
        const auto po = static_cast<std::int64_t>(kGuardBytes);
        fslog::ClearErrorLog();
        EXPECT_EQ(ntfs_pwrite(vol->dev, end - 100, 200, junk.data(), po), 0);  // across the end
        EXPECT_EQ(ntfs_pwrite(vol->dev, end, sector(), junk.data(), po), 0);   // past it
        EXPECT_EQ(ntfs_pread(vol->dev, end - 10, 20, back.data(), po), 0);
        EXPECT_NE(fslog::ErrorLogText().find("outside of the volume"), std::string::npos) << fslog::ErrorLogText();
        // The last bytes inside it are the volume's own, read and written back.
        ASSERT_EQ(ntfs_pread(vol->dev, end - 100, 100, back.data(), po), 100);
        EXPECT_EQ(ntfs_pwrite(vol->dev, end - 100, 100, back.data(), po), 100);
        ntfs_umount(vol, kGuardBytes);
    }
    disk.close();
    EXPECT_TRUE(disk.bytes() == before);
}

// A volume whose boot sector claims more sectors than its partition holds
// (what the disk engine's size check calls "bigger"), the next partition
// starting where the partition ends. Given the partition, no operation
// touches a byte past its end: cut before the volume's $MFTMirr, the volume
// does not mount and the label changes nothing; cut after its metadata, the
// label is written inside. The check writes nothing; the move and the resize
// refuse a volume that does not fit its partition before writing anything.
TEST_P(GuardedVolume, NothingPastAPartitionShorterThanItsVolumeIsTouched) {
    const struct {
        std::uint64_t partition;
        bool labelled;
    } cuts[] = {{3 << 20, false}, {7 << 20, true}};
    for (const auto& cut : cuts) {
        SCOPED_TRACE(cut.partition);
        GuardedDisk disk(fixture(), sector());
        const Bytes before = disk.bytes();
        const auto start = static_cast<std::int64_t>(kGuardBytes);
        const auto bytes = static_cast<std::int64_t>(cut.partition);
        const auto sectors = static_cast<std::int64_t>(cut.partition / sector());
        fslog::ClearErrorLog();
        EXPECT_EQ(ntfs_set_volume_label(disk.open(), start, bytes, "Bounded") == NtfsError::None, cut.labelled)
            << fslog::ErrorLogText();
        disk.close();
        const Bytes labelled = disk.bytes();
        expectUnchangedOutside(before, labelled, kGuardBytes, cut.partition);
        EXPECT_EQ(labelled == before, !cut.labelled);

        CNtfsEngine engine;
        int verdict = -1;
        engine.ntfs_check_volume(ntfs_device_window(disk.open(), start, bytes), start, verdict);
        ntfs_move_progress moving;
        EXPECT_NE(ntfs_move_volume(disk.open(), (kGuardBytes + kRoomBytes) / sector(), kGuardBytes / sector(),
                                   static_cast<std::uint64_t>(sectors), sector(), 4096 / sector(), moving),
                  NtfsError::None);
        const auto claimed = static_cast<std::int64_t>(*platform::le64(before, kGuardBytes + 0x28));
        const ntfs_resize_request request{sectors, claimed, sectors * 3 / 4, 4096 / sector(), sector(), 0, 1};
        std::uint64_t minimum = 0;
        std::int64_t size = 0;
        ntfs_resize_progress resizing;
        int status = 0;
        EXPECT_NE(ntfs_resize_volume(disk.open(), start, request, minimum, size, resizing, status), NtfsError::None);
        disk.close();
        EXPECT_TRUE(disk.bytes() == labelled) << fslog::ErrorLogText();
    }
}

INSTANTIATE_TEST_SUITE_P(Disks, GuardedVolume,
                         ::testing::Values(GuardCase{"folder512", 512}, GuardCase{"folder4k", 4096}),
                         [](const auto& info) { return std::string(info.param.fixture); });

}  // namespace
