// What the NTFS write operations leave on a disk whose write cache may land
// the writes made since the last flush in any part and order, and on a disk
// with one sector that refuses writes. A recorded run gives the writes and
// flushes that reached the image; each disk it may leave is read back in
// process by the library's own checks (it mounts, its cluster accounting and
// folder indexes are sound, every file reads as it did), which is fast enough
// for hundreds of replays, and a few of them by the independent tools too.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "fs/ntfs/NtfsError.h"
#include "fs/ntfs/NtfsResize.h"
#include "platform/Device.h"
#include "tests/support/PowerCut.h"

namespace ntfspowercut {

using Operation = std::function<ntfs::NtfsError(const platform::DeviceHandle*)>;

// The sweep volume's first sector on the disks of the moves, in sectors.
inline constexpr std::uint64_t kMoveStart = 2048;

std::int64_t imageSectors(const std::string& image);
// The sector count the boot sector at the image's start gives its volume.
std::int64_t bootSectorCount(const std::string& image);

// The operations, on disk 0: the resize of the volume filling `image` (its
// partition, on a disk of `sector_bytes` sectors) to `requested` of those
// sectors; the label of the
// volume filling `image`; the move of the volume of `volume_sectors` at
// kMoveStart to sector `to`; and a format of `sectors` with label "Fresh",
// 4 KiB clusters and a fixed serial number and clock.
// Given `min_size`, the smallest size the resize answers lands there.
Operation resizeTo(const std::string& image, std::int64_t requested, std::uint32_t sector_bytes = 512,
                   std::uint64_t* min_size = nullptr);
// The smallest size in sectors that the resize lets the volume filling
// `image` shrink to (0 when it answers none).
std::int64_t smallestSize(const std::string& image, std::uint32_t sector_bytes = 512);
// The smallest size in sectors that the disk engine's size query answers for
// the volume filling `image` (0 when it answers none).
std::int64_t queriedSmallest(const std::string& image, std::uint32_t sector_bytes = 512);
// The library's own answer for the volume filling `image`
// (ntfs_find_smallest_size); `sectors` 0 when it answers none.
ntfs::ntfs_smallest_size findSmallest(const std::string& image, std::uint32_t sector_bytes = 512);
Operation relabel(const std::string& image, const std::string& label);

// A shrink of a fixture's volume to the smallest size the resize accepts, and
// to a few clusters above it: the new volume has the least room it can have.
struct SmallestShrink {
    const char* fixture;  // in $VELMARIS_TEST_DATA/ntfs-resize
    std::uint32_t sector_bytes;
    std::int64_t extra_clusters;
};
// Clusters of 8 sectors and of one on 512-byte sectors, and of one on
// 4,096-byte sectors, each to the smallest size and a little above.
inline constexpr SmallestShrink kSmallestShrinks[] = {
    {"sweep", 512, 0},    {"sweep", 512, 3},    {"sweep512", 512, 0},
    {"sweep512", 512, 9}, {"sweep4k", 4096, 0}, {"sweep4k", 4096, 2},
};
std::string nameOf(const SmallestShrink& shrink);
inline void PrintTo(const SmallestShrink& shrink, std::ostream* out) { *out << nameOf(shrink); }
// The size the shrink asks for, in the disk's sectors.
std::int64_t requestedSize(const SmallestShrink& shrink);
Operation moveTo(std::uint64_t to, std::uint64_t volume_sectors);
Operation formatFresh(std::uint64_t sectors);

// A disk image holding `volume` at kMoveStart, with room for it at `to` too.
void placeForMove(const std::string& volume, std::uint64_t to, const std::string& disk);

// One whole run of an operation on a copy of an image: what reached the disk,
// what the operation answered and what it logged.
struct RecordedRun {
    powercut::DiskHistory history;
    ntfs::NtfsError result = ntfs::NtfsError::None;
    std::string log;
};
RecordedRun recordRun(const std::string& original, const std::string& copy, const Operation& operation,
                      std::uint32_t sector_bytes = 512);

// `operation` on `image` (opened as disk 0), with an empty error log first:
// its answer, its log in `log`.
ntfs::NtfsError runLogged(const std::string& image, const Operation& operation, std::string& log,
                          std::uint32_t sector_bytes = 512);

// The volume whose boot sector lies at byte `at` of an image, as the library
// reads it: whether it mounts and its cluster accounting and folder indexes
// hold (clusters in use that $Bitmap marks free, or two files claiming one
// cluster, do not; clusters $Bitmap keeps that no file claims do), and every
// file of it by path with a digest of its bytes.
struct Reading {
    bool mounts = false;
    bool whole = false;
    std::int64_t unowned = 0;  // clusters $Bitmap marks in use that no file claims
    std::string label;
    std::int64_t clusters = 0;
    std::map<std::string, std::string> files;  // read whenever it mounts
    // The records each file is found through: its folders' and its own.
    std::map<std::string, std::set<std::uint64_t>> records;
    std::string detail;  // why it is not whole
};
Reading readVolume(const std::string& image, std::uint64_t at);

// The records of the volume at byte `at` whose sectors a power cut took from
// two different writes (their update sequence is broken), each as its base
// record: a file record torn this way loses that file. Empty when the volume
// does not mount.
std::set<std::uint64_t> tornRecords(const std::string& image, std::uint64_t at);

// Whether file `path` of `before` is found through one of the `torn` records.
bool foundThroughTorn(const Reading& before, const std::string& path, const std::set<std::uint64_t>& torn);

// "" when `now` mounts and holds every file of `before` as it was, but for the
// files found through a `torn` record; else why not. A torn record of NTFS's
// own (the first 24) is never excused.
std::string sameFilesBesideTorn(const Reading& before, const Reading& now, const std::set<std::uint64_t>& torn);

// Where things lie in the volume at byte `at` of an image before a run, in
// absolute image bytes: the first runs of $MFT and $Bitmap, and the clusters
// $Bitmap marks in use.
struct Layout {
    std::uint64_t at = 0;
    std::uint32_t cluster_bytes = 0;
    std::uint64_t mft_first = 0, mft_end = 0;
    std::uint64_t bitmap_first = 0, bitmap_end = 0;
    std::vector<std::uint8_t> bitmap;
    // A write only into clusters the volume had free (a copy, a spare).
    bool intoFreeCluster(const writesweep::Write& write) const;
    // A write that reaches $MFT's first run, or $Bitmap's.
    bool intoMft(const writesweep::Write& write) const;
    bool intoBitmap(const writesweep::Write& write) const;
};
Layout layoutOf(const std::string& image, std::uint64_t at);

// One copy of an image that each cut is laid over in turn, in the order of
// their intervals. A second copy holds the writes before the interval: the
// bytes a cut changed are put back from it before the next cut, and the
// writes of an interval are laid on both once, which costs far less than
// laying every write again for each cut.
class ReplayImage {
public:
    ReplayImage(const std::string& original, const std::string& path);
    const std::string& path() const { return path_; }
    // The original with the history's first `cut.before` writes and then the
    // cut's own laid over it, in order.
    void lay(const powercut::DiskHistory& history, const powercut::ReplayCut& cut);

private:
    std::string original_, path_, base_;
    std::size_t based_ = 0;                  // the history's writes the base holds
    std::vector<writesweep::Write> landed_;  // laid over the base in path_
};

// Whether the image holds an NTFS boot sector at byte `at`.
bool bootSectorAt(const std::string& image, std::uint64_t at);

// The volume that the backup boot sector of the volume at `at` describes, as
// readVolume reads it: the image copied to `scratch` with the backup laid
// over the boot sector; the volume itself when there is no backup to read.
Reading readThroughBackup(const std::string& image, std::uint64_t at, const std::string& scratch);
// The volume at `at` as the boot sector at byte `boot` of the image names it
// (laid over the volume's own in a copy at `scratch`).
Reading readThroughBootSector(const std::string& image, std::uint64_t at, std::uint64_t boot,
                              const std::string& scratch);

// The boot sector a write lays at byte `at` (the first sector of it), and the
// $MFT cluster it names: -1 when the write is not one.
std::int64_t bootMftCluster(const writesweep::Write& write, std::uint64_t at);

}  // namespace ntfspowercut
