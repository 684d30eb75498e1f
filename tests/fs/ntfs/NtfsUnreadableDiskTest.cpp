// The resize, the label and the move of a volume on a disk that does not
// return one sector they must read: each is refused before it writes, with
// ReadFailed and the words for a disk that cannot be read; no message blames
// the MFT for a sector that holds none, nor advises a check of the file
// system, whose writes are the worst next step on a failing disk.
#include <gtest/gtest.h>

#include <filesystem>

#include "NtfsLibWriteTestSupport.h"
#include "NtfsPowerCutSupport.h"
#include "NtfsResizeTestSupport.h"
#include "NtfsWriteSweepSupport.h"
#include "fs/ntfs/NtfsLib.h"
#include "platform/DiskImages.h"

namespace {

using namespace ntfs;
using namespace ntfspowercut;
using ntfsresizetest::kSector;
using ntfsresizetest::resizeFixture;

constexpr std::uint64_t kFirstFileRecord = 64;  // where ntfs-3g puts the first file

struct Unreadable {
    const char* what;
    std::uint64_t record;  // the sector holding byte `pos` of this record's attribute
    std::uint32_t type;
    std::u16string_view name;
    std::int64_t pos;  // -1: the boot sector
    bool mft;          // the sector holds MFT records
    bool labelReads;   // the label reads it
};

const Unreadable kSectors[] = {
    {"the boot sector", 0, 0, {}, -1, false, true},
    {"a file's MFT record", 0, attr::kData, {}, kFirstFileRecord * 1024, true, true},
    {"the root folder's index block", 5, attr::kIndexAllocation, u"$I30", 0, false, false},
    {"$Bitmap", 6, attr::kData, {}, 0, false, true},
};

class NtfsUnreadableDisk : public ntfswritetest::CheckedWriteTest<> {
protected:
    void TearDown() override {
        platform::FailImageReadsForTest(0, 0);
        ntfswritetest::CheckedWriteTest<>::TearDown();
    }

    // Runs `operation` on a copy of `original` whose byte `at` cannot be read;
    // the copy and the log in `log`.
    NtfsError run(const std::string& original, std::uint64_t at, const Operation& operation, std::string& log) {
        std::filesystem::remove(disk());
        std::filesystem::copy_file(original, disk());
        platform::FailImageReadsForTest(at - at % kSector, kSector);
        const NtfsError result = runLogged(disk(), operation, log);
        platform::FailImageReadsForTest(0, 0);
        return result;
    }

    // The words for a disk that cannot be read, and none that misname it.
    static void expectReadFailure(NtfsError result, const std::string& log, const Unreadable& u) {
        EXPECT_EQ(result, NtfsError::ReadFailed) << log;
        EXPECT_NE(log.find(NtfsErrorText(NtfsError::ReadFailed)), std::string::npos) << log;
        EXPECT_EQ(log.find("Check file system"), std::string::npos) << log;
        EXPECT_EQ(log.find("Leaving inconsistent metadata"), std::string::npos) << log;
        EXPECT_EQ(log.find("Read MFT sector error.") != std::string::npos, u.mft) << log;
        EXPECT_EQ(log.find("Weird"), std::string::npos) << log;
        if (u.pos < 0) {
            EXPECT_NE(log.find("The boot sector cannot be read."), std::string::npos) << log;
        }
    }

    std::string disk() const { return scratch.path("disk.img"); }

    ntfssweep::Scratch scratch;
};

TEST_F(NtfsUnreadableDisk, AResizeLabelOrMoveIsRefusedInTheWordsOfADiskThatCannotBeRead) {
    const std::string volume = resizeFixture("sweep.img");
    const std::uint64_t sectors = std::filesystem::file_size(volume) / kSector;
    const std::uint64_t to = kMoveStart + sectors + 2048;
    const std::string placed = scratch.path("placed.img");
    placeForMove(volume, to, placed);
    const Reading before = readVolume(volume, 0);
    for (const Unreadable& u : kSectors) {
        SCOPED_TRACE(u.what);
        std::uint64_t at = 0;
        if (u.pos >= 0) {
            ntfssweep::runOn(volume, [&](const platform::DeviceHandle* disk) {
                at = ntfsresizetest::attributeByte(disk, u.record, u.type, u.name, u.pos);
            });
        }
        std::string log;
        // Everything the resize must read, it reads before it writes.
        expectReadFailure(run(volume, at, resizeTo(volume, 5 << 11), log), log, u);
        EXPECT_TRUE(ntfssweep::sameBytes(disk(), volume)) << log;
        EXPECT_NE(log.find("Nothing was written"), std::string::npos) << log;
        const NtfsError labelled = run(volume, at, relabel(volume, "Renamed"), log);
        if (u.labelReads) {
            expectReadFailure(labelled, log, u);
            EXPECT_TRUE(ntfssweep::sameBytes(disk(), volume)) << log;
            EXPECT_NE(log.find("The label was not changed."), std::string::npos) << log;
        } else {
            EXPECT_EQ(labelled, NtfsError::None) << log;
        }
        // The move reads each cluster as it copies it: it may have written
        // at the new place, never at the old one, and no boot sector there.
        expectReadFailure(run(placed, at + kMoveStart * kSector, moveTo(to, sectors), log), log, u);
        EXPECT_TRUE(ntfssweep::sameBytes(disk(), placed) ||
                    log.find("The volume at its old place is whole") != std::string::npos)
            << log;
        const Reading old = readVolume(disk(), kMoveStart * kSector);
        EXPECT_EQ(old.files, before.files) << old.detail;
        EXPECT_FALSE(bootSectorAt(disk(), to * kSector));
    }
}

}  // namespace
