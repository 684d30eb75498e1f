// Resizes that must never put data at risk, each on a volume made by mkntfs
// and ntfs-3g placed as a partition 1 MiB into a disk, between sentinel bytes
// that no resize may touch: files with attribute lists, a volume that shrinks
// to its minimum and grows beyond its old size, a damaged MFT record, and a
// volume marked dirty. ntfsfix, ntfsinfo and ntfsresize check every result,
// and ntfscat reads every file back against the SHA-256 it had when written.
#include <gtest/gtest.h>

#include <fstream>

#include "NtfsLibWriteTestSupport.h"
#include "NtfsResizeTestSupport.h"
#include "fs/FsErrorLog.h"
#include "fs/ntfs/NtfsEngine.h"
#include "fs/ntfs/NtfsLibWrite.h"
#include "fs/ntfs/NtfsResize.h"
#include "platform/System.h"

namespace {

using namespace ntfs;
using namespace ntfsresizetest;
using ntfswritetest::runTool;

constexpr std::uint64_t kGuard = 1 << 20;
constexpr std::uint64_t kSlack = 16 << 20;

// A fixture placed as a partition between guards, with room to grow.
class GuardedVolume {
public:
    explicit GuardedVolume(const std::string& name)
        : name_(name),
          layout_(guardedLayout(resizeFixture(name + ".img"), kGuard, kSlack)),
          copy_(resizeFixture(name + ".img"), layout_.at, layout_.at + layout_.bytes + layout_.guard) {
        copy_.close();
        fillGuards(copy_.path(), layout_);
        copy_.reopen();
    }

    DiskCopy& copy() { return copy_; }
    std::int64_t offset() const { return static_cast<std::int64_t>(layout_.at); }
    std::int64_t partitionSectors() const { return static_cast<std::int64_t>(layout_.bytes / kSector); }
    std::int64_t imageSectors() const { return partitionSectors() - static_cast<std::int64_t>(kSlack / kSector); }

    NtfsError resize(std::int64_t current, std::int64_t requested, std::uint32_t spc, int force, int& status) {
        const ntfs_resize_request request{partitionSectors(), current, requested, spc, kSector, 0, force};
        std::uint64_t min_size = 0;
        std::int64_t size = 0;
        ntfs_resize_progress progress;
        return ntfs_resize_volume(copy_.disk(), offset(), request, min_size, size, progress, status);
    }

    // The smallest size in sectors that the disk engine's size query reports.
    std::int64_t minimum(std::uint32_t spc) {
        std::int64_t fs_sectors = 0;
        const std::int64_t used =
            g_NtfsEngine.GetUsedSectors(copy_.disk(), 0, offset(), partitionSectors(), spc, kSector, fs_sectors);
        std::uint64_t min_units = 0;
        std::int64_t fallback = 0;
        int status = 0;
        g_NtfsEngine.GetMinimumSize(copy_.disk(), partitionSectors(), imageSectors(), used / spc, spc, kSector, 1,
                                    min_units, fallback, status, offset());
        EXPECT_EQ(status, kVolumeStatusMounted) << ntfswritetest::why();
        return static_cast<std::int64_t>(min_units);
    }

    // The volume resized to `sectors`, its last one keeping the backup boot
    // sector, as the tools see it, with every file the fixture recorded; the
    // guards untouched.
    void expectSound(std::int64_t sectors, std::uint32_t spc) {
        copy_.close();
        EXPECT_EQ(guardsChanged(copy_.path(), layout_), "");
        const std::int64_t clusters = (sectors - 1) / spc;
        const std::string volume = copy_.cutOut(layout_.at, static_cast<std::uint64_t>(sectors) * kSector, "cut.img");
        const auto info = runTool("ntfsresize --info --no-action --force --no-progress-bar '" + volume + "'");
        EXPECT_NE(info.output.find("Space in use"), std::string::npos) << info.output;
        EXPECT_EQ(info.output.find("mismatch"), std::string::npos) << info.output;
        const auto fix = runTool("ntfsfix -n '" + volume + "'");
        EXPECT_NE(fix.output.find("was processed successfully"), std::string::npos) << fix.output;
        EXPECT_EQ(infoNumber(volume, "Volume Size in Clusters"), clusters);
        const auto known = knownHashes(name_);
        EXPECT_EQ(ntfscatHashes(volume, pathsOfFiles(known)), known);
        copy_.reopen();
    }

    std::string diskHash() {
        copy_.close();
        const std::string hash = fileHash(copy_.path());
        copy_.reopen();
        return hash;
    }

private:
    std::string name_;
    GuardedLayout layout_;
    DiskCopy copy_;
};

class NtfsResizeSafety : public ntfswritetest::CheckedWriteTest<> {};

// Enumerating the attributes of a file with an attribute list once stepped
// back onto the list for ever: both files here have one, and both keep their
// bytes through a shrink that moves the fragmented one and a grow past the
// volume's old size. Their extent records, which the walks over every record
// meet, are no fault: a resize that succeeds logs nothing.
TEST_F(NtfsResizeSafety, FilesWithAttributeListsShrinkAndGrow) {
    GuardedVolume v("listed");
    const std::int64_t full = v.imageSectors();
    const std::int64_t smaller = 20 << 11;  // 20 MiB
    int status = 0;
    ASSERT_EQ(v.resize(full - 1, smaller, 8, 0, status), NtfsError::None) << ntfswritetest::why();
    EXPECT_EQ(status, kResizeStatusDone);
    EXPECT_EQ(fslog::ErrorLogText(), "");
    v.expectSound(smaller, 8);

    const std::int64_t larger = v.partitionSectors();
    ASSERT_EQ(v.resize(smaller - 1, larger, 8, 1, status), NtfsError::None) << ntfswritetest::why();
    EXPECT_EQ(fslog::ErrorLogText(), "");
    v.expectSound(larger, 8);
}

// At its minimum a volume has hardly a free cluster, so the larger $Bitmap
// of a grow must go where the volume grows to.
TEST_F(NtfsResizeSafety, AVolumeAtItsMinimumGrowsBeyondItsOldSize) {
    GuardedVolume v("frag512");
    const std::int64_t full = v.imageSectors();
    const std::int64_t minimum = v.minimum(1);
    ASSERT_GT(minimum, 0);
    int status = 0;
    ASSERT_EQ(v.resize(full - 1, minimum, 1, 0, status), NtfsError::None) << ntfswritetest::why();
    v.expectSound(minimum, 1);

    const std::int64_t larger = v.partitionSectors();
    fslog::ClearErrorLog();
    ASSERT_EQ(v.resize(minimum - 1, larger, 1, 1, status), NtfsError::None) << ntfswritetest::why();
    EXPECT_EQ(status, kResizeStatusDone);
    v.expectSound(larger, 1);
}

// Breaks the magic of the record of `path`, as a damaged sector would.
void breakRecordOf(GuardedVolume& v, const std::string& path) {
    std::uint64_t inode = 0;
    std::int64_t at = 0;
    {
        const std::string out = runTool("ntfsinfo -F '" + path + "' '" + resizeFixture("listed.img") + "'").output;
        const auto found = out.find("Dumping Inode ");
        ASSERT_NE(found, std::string::npos) << out;
        inode = std::stoull(out.substr(found + 14));
        auto vol = ntfs_mount(v.copy().disk(), v.offset());
        ASSERT_TRUE(vol);
        const std::int64_t pos = static_cast<std::int64_t>(inode) * vol->mft_record_size;
        const auto i = ntfs_attr_find_vcn(vol->mft_na.get(), pos >> vol->cluster_size_bits, v.offset());
        ASSERT_TRUE(i);
        const runlist_element& r = vol->mft_na->rl[*i];
        at = v.offset() + ((r.lcn + ((pos >> vol->cluster_size_bits) - r.vcn)) << vol->cluster_size_bits) +
             (pos & (vol->cluster_size - 1));
        ntfs_umount(vol, v.offset());
    }
    v.copy().close();
    std::fstream f(v.copy().path(), std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(at + 1);
    f.write("X", 1);
    f.close();
    v.copy().reopen();
}

// A record that cannot be read still owns its clusters: a shrink would have
// counted them free and written a $Bitmap that gives them away.
TEST_F(NtfsResizeSafety, AnUnreadableRecordStopsTheResizeBeforeAnyWrite) {
    GuardedVolume v("listed");
    breakRecordOf(v, "/tail.bin");
    const std::string before = v.diskHash();
    const std::int64_t full = v.imageSectors();
    int status = 0;
    EXPECT_EQ(v.resize(full - 1, 20 << 11, 8, 0, status), NtfsError::Corrupt);
    EXPECT_EQ(status, kResizeStatusFailed);
    EXPECT_NE(fslog::ErrorLogText().find("is in use but cannot be read"), std::string::npos) << fslog::ErrorLogText();
    EXPECT_EQ(v.diskHash(), before);
}

// A volume marked dirty waits for a check; only a forced resize goes ahead.
TEST_F(NtfsResizeSafety, ADirtyVolumeIsResizedOnlyWhenForced) {
    GuardedVolume v("listed");
    {
        auto vol = ntfs_mount(v.copy().disk(), v.offset());
        ASSERT_TRUE(vol);
        ASSERT_EQ(ntfs_set_volume_flags(vol.get(), static_cast<std::uint16_t>(vol->vol_flags | 1), v.offset()), 0);
        ntfs_umount(vol, v.offset());
    }
    const std::string before = v.diskHash();
    const std::int64_t full = v.imageSectors();
    const std::int64_t smaller = 24 << 11;
    int status = 0;
    EXPECT_EQ(v.resize(full - 1, smaller, 8, 0, status), NtfsError::Dirty);
    EXPECT_EQ(status, kResizeStatusFailed);
    EXPECT_NE(fslog::ErrorLogText().find("marked dirty"), std::string::npos) << fslog::ErrorLogText();
    EXPECT_EQ(v.diskHash(), before);

    ASSERT_EQ(v.resize(full - 1, smaller, 8, 1, status), NtfsError::None) << ntfswritetest::why();
    v.expectSound(smaller, 8);
}

}  // namespace
