/*
 * Runs NTFS operations on image files, records their writes, rebuilds the image a power cut would
 * leave and reads back what survived. An Operation is a closure that ntfssweep::runOn hands an
 * open disk; recordRun keeps the journal of its writes, and ReplayImage lays a chosen part of that
 * history over the original. readVolume then turns an image into a Reading, which
 * sameFilesBesideTorn compares with the one taken before, excusing files reached through records
 * that tornRecords found. The helpers share the global error log, so they clear it around their
 * work to keep messages from one run out of the next.
 */
#include "NtfsPowerCutSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "NtfsLibWriteTestSupport.h"
#include "NtfsResizeTestSupport.h"
#include "NtfsWriteSweepSupport.h"
#include "format/ByteReader.h"
#include "format/ntfs/NtfsRecord.h"
#include "fs/FsErrorLog.h"
#include "fs/ntfs/NtfsClusterAccount.h"
#include "fs/ntfs/NtfsEngine.h"
#include "fs/ntfs/NtfsFolderIndex.h"
#include "fs/ntfs/NtfsFormat.h"
#include "fs/ntfs/NtfsLabel.h"
#include "fs/ntfs/NtfsLib.h"
#include "fs/ntfs/NtfsResize.h"
#include "fs/ntfs/NtfsSystemFiles.h"
#include "fs/ntfs/NtfsVolumeMove.h"

namespace ntfspowercut {

namespace {

using namespace ntfs;

// Tested in the attributes kept in the index key, so a folder is told from a file without opening
// its record.
constexpr std::uint32_t kDirectoryFlag = 0x10000000;
// readFolder passes over keys to records below this one. That includes the root folder's entry for
// itself, which would otherwise be followed back into the root.
constexpr std::uint64_t kFirstUserRecord = 16;
// NTFS's own records ($MFT to $Extend, and those it reserves) come before it.
constexpr std::uint64_t kFirstFileRecord = 24;
// Counts the folders on the way down, root included. A subfolder met when 16 are already in
// `through` is not entered, so files below it don't appear in the Reading.
constexpr std::size_t kDeepestFolder = 16;

// The size and an FNV-1a digest of the unnamed data of record `record`.
std::string dataDigest(ntfs_volume* vol, std::uint64_t record, std::int64_t at) {
    auto ni = ntfs_inode_open(vol, record, at);
    // Failures come back as text in place of a digest, so the file keeps its entry in the Reading
    // and the comparison sees that its content changed.
    if (!ni) return "<record unreadable>";
    auto na = ntfs_attr_open(ni.get(), attr::kData, {}, at);
    std::string digest = "<no data>";
    if (na) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(na->data_size));
        const auto size = static_cast<std::int64_t>(bytes.size());
        // An empty file needs no read, and a short read counts as unreadable.
        if (size == 0 || ntfs_attr_pread(na.get(), 0, size, bytes.data(), at) == size) {
            std::uint64_t hash = 1469598103934665603ULL;
            for (const std::uint8_t b : bytes) hash = (hash ^ b) * 1099511628211ULL;
            digest = std::to_string(size) + " bytes, digest " + std::to_string(hash);
        } else {
            digest = "<data unreadable>";
        }
        ntfs_attr_close(na);
    }
    ntfs_inode_close(ni, at);
    return digest;
}

// Each UTF-16 unit from 0x80 up becomes one '?', so fixture files in one folder need names that
// still differ after that.
std::string pathName(const std::u16string& name) {
    std::string text;
    for (const char16_t unit : name) text += unit < 0x80 ? static_cast<char>(unit) : '?';
    return text;
}

// Every file below folder `record`, by path from `prefix`, and the records
// it is found through (`through`: the folders' down to this one).
void readFolder(ntfs_volume* vol, std::uint64_t record, const std::string& prefix, std::set<std::uint64_t> through,
                std::int64_t at, Reading& r) {
    // `through` is passed by value: each folder adds itself to its own copy, and a sibling's
    // records don't end up in another path's set.
    through.insert(record);
    std::vector<IndexedFile> keys;
    ntfs_folder_keys(vol, record, keys, at);
    for (const IndexedFile& file : keys) {
        // A file with a separate DOS name has two keys in the folder; skipping the DOS-only one
        // lists it once, under its long name.
        if (file.key.isDosOnly() || file.mftRecord < kFirstUserRecord) continue;
        const std::string path = prefix + "/" + pathName(file.key.name);
        if ((file.key.fileAttributes & kDirectoryFlag) == 0) {
            r.files[path] = dataDigest(vol, file.mftRecord, at);
            r.records[path] = through;
            r.records[path].insert(file.mftRecord);
        } else if (through.size() < kDeepestFolder) {
            readFolder(vol, file.mftRecord, path, through, at, r);
        }
    }
}

// Why the mounted volume's accounting or indexes are not sound, "" when they
// are; the clusters $Bitmap marks that no file claims in `unowned`.
std::string unsoundness(ntfs_volume* vol, std::int64_t at, std::int64_t& unowned) {
    ntfs_cluster_check check;
    if (ntfs_check_cluster_allocation(vol, check, at) != 0) return "its cluster accounting fails";
    if (check.doubles != 0) return "two files claim one cluster";
    ntfs_bitmap_mismatch found;
    const int compared = ntfs_compare_cluster_bitmap(vol, check.bitmap, at, &found);
    unowned = found.unowned;
    // Clusters marked but not claimed are only a leak and are let through: unowned 3 with unmarked
    // 0 goes on to the folder indexes, while unmarked 1 fails. A nonzero result with both counts 0
    // means the comparison gave no mismatch to excuse, so it fails too.
    if (compared != 0 && (found.unmarked != 0 || found.unowned == 0)) return "$Bitmap marks clusters in use free";
    if (ntfs_check_folder_indexes(vol, at) != 0) return "a folder index is damaged";
    return "";
}

}  // namespace

std::int64_t imageSectors(const std::string& image) {
    return static_cast<std::int64_t>(std::filesystem::file_size(image) / 512);
}

// Reads the total sector count at byte 40 of the boot sector, in the volume's own sectors. It is
// what the volume says of itself, while imageSectors() goes by the file's length in 512-byte
// units.
std::int64_t bootSectorCount(const std::string& image) {
    return static_cast<std::int64_t>(platform::le64(ntfssweep::readAt(image, 0, 512), 40).value_or(0));
}

namespace {

// The request for `image`, whose volume starts at its first byte, on a disk
// of `sector_bytes` sectors: the volume's own.
ntfs_resize_request requestFor(const std::string& image, std::int64_t requested, std::uint32_t sector_bytes) {
    const std::uint8_t perCluster = ntfssweep::readAt(image, 0, 512).at(13);
    const auto partition = static_cast<std::int64_t>(std::filesystem::file_size(image) / sector_bytes);
    return {partition, bootSectorCount(image), requested, perCluster, sector_bytes};
}

}  // namespace

// The request is built when the operation runs, from the file at `image`, whichever file the disk
// was opened on. `min_size` may be null; otherwise it must outlive the returned operation, and it
// is written even when the resize is refused.
Operation resizeTo(const std::string& image, std::int64_t requested, std::uint32_t sector_bytes,
                   std::uint64_t* min_size) {
    return [image, requested, sector_bytes, min_size](const platform::DeviceHandle* disk) {
        const ntfs_resize_request request = requestFor(image, requested, sector_bytes);
        std::uint64_t smallest = 0;
        std::int64_t size = 0;
        ntfs_resize_progress progress;
        int status = 0;
        const NtfsError answer = ntfs_resize_volume(disk, 0, request, smallest, size, progress, status);
        if (min_size != nullptr) *min_size = smallest;
        return answer;
    };
}

ntfs_smallest_size findSmallest(const std::string& image, std::uint32_t sector_bytes) {
    ntfs_smallest_size answer;
    ntfssweep::runOn(
        image,
        [&](const platform::DeviceHandle* disk) {
            // The requested size is 0 because this call takes just the largest size and the
            // cluster size from the request.
            const ntfs_resize_request request = requestFor(image, 0, sector_bytes);
            if (ntfs_find_smallest_size(disk, 0, request.largest_sectors, request.sectors_per_cluster, sector_bytes,
                                        answer) != NtfsError::None)
                answer = ntfs_smallest_size{};
        },
        sector_bytes);
    fslog::ClearErrorLog();
    return answer;
}

// Gets the smallest size out of a refused resize. With 512-byte sectors the request is 2048
// sectors, with 4096-byte sectors 256. The result stays 0 if the resize fails before it works out
// a minimum.
std::int64_t smallestSize(const std::string& image, std::uint32_t sector_bytes) {
    std::uint64_t min_size = 0;
    ntfssweep::runOn(
        image,
        [&](const platform::DeviceHandle* disk) {
            // A megabyte is below the smallest size of any volume with files:
            // the refusal says what is not.
            const ntfs_resize_request request = requestFor(image, (1 << 20) / sector_bytes, sector_bytes);
            std::int64_t size = 0;
            ntfs_resize_progress progress;
            int status = 0;
            ntfs_resize_volume(disk, 0, request, min_size, size, progress, status);
        },
        sector_bytes);
    fslog::ClearErrorLog();
    return static_cast<std::int64_t>(min_size);
}

// Asks through the engine's interface instead of calling the resize code: the used sectors come
// first, since GetMinimumSize takes them as clusters. The answer is 0 unless the status says the
// volume was mounted.
std::int64_t queriedSmallest(const std::string& image, std::uint32_t sector_bytes) {
    std::uint64_t units = 0;
    ntfssweep::runOn(
        image,
        [&](const platform::DeviceHandle* disk) {
            const auto partition = static_cast<std::int64_t>(std::filesystem::file_size(image) / sector_bytes);
            const std::uint8_t perCluster = ntfssweep::readAt(image, 0, 512).at(13);
            std::int64_t fsSectors = 0;
            const std::int64_t used =
                g_NtfsEngine.GetUsedSectors(disk, 0, 0, partition, perCluster, sector_bytes, fsSectors);
            std::int64_t fallback = 0;
            int status = 0;
            g_NtfsEngine.GetMinimumSize(disk, partition, partition, used / perCluster, perCluster, sector_bytes, 1,
                                        units, fallback, status, 0);
            if (status != kVolumeStatusMounted) units = 0;
        },
        sector_bytes);
    fslog::ClearErrorLog();
    return static_cast<std::int64_t>(units);
}

std::string nameOf(const SmallestShrink& shrink) {
    return std::string(shrink.fixture) + "_plus" + std::to_string(shrink.extra_clusters);
}

// 0 means that no smallest size was found. Otherwise the extra clusters are turned into sectors: 2
// extra clusters of 8 sectors ask for 16 sectors above the smallest size.
std::int64_t requestedSize(const SmallestShrink& shrink) {
    const std::string image = ntfsresizetest::resizeFixture(std::string(shrink.fixture) + ".img");
    const std::int64_t smallest = smallestSize(image, shrink.sector_bytes);
    const std::int64_t perCluster = ntfssweep::readAt(image, 0, 512).at(13);
    return smallest <= 0 ? 0 : smallest + shrink.extra_clusters * perCluster;
}

Operation relabel(const std::string& image, const std::string& label) {
    // The size is taken here, when the operation is made, unlike in resizeTo(); the file must
    // already exist and have its final length.
    const auto bytes = static_cast<std::int64_t>(std::filesystem::file_size(image));
    return [bytes, label](const platform::DeviceHandle* disk) {
        return ntfs_set_volume_label(disk, 0, bytes, label.c_str());
    };
}

// Expects the volume at sector kMoveStart, where placeForMove() puts it. Both positions and the
// length are in 512-byte sectors.
Operation moveTo(std::uint64_t to, std::uint64_t volume_sectors) {
    return [to, volume_sectors](const platform::DeviceHandle* disk) {
        ntfs_move_progress progress;
        return ntfs_move_volume(disk, to, kMoveStart, volume_sectors, 512, 8, progress);
    };
}

Operation formatFresh(std::uint64_t sectors) {
    return [sectors](const platform::DeviceHandle* disk) {
        NtfsFormatRequest q;
        q.dev = disk;
        q.label = "Fresh";
        q.sectors = sectors;
        q.cluster_size = 4096;
        // Seed and clock are fixed, so repeated runs make the same request and their writes can be
        // compared.
        q.seed = 7;
        q.clock = [] { return std::int64_t{1700000000}; };
        return ntfs_format_volume(q);
    };
}

// Builds a disk with the volume at sector kMoveStart and sets its length to end 8 sectors past the
// volume's place at `to`. With `to` 2048 that is 1048576 + the volume's bytes + 4096.
void placeForMove(const std::string& volume, std::uint64_t to, const std::string& disk) {
    const auto content = ntfswritetest::fileBytes(volume);
    {
        // The inner scope closes the stream, so its buffered bytes are in the file before the
        // length is set.
        std::ofstream out(disk, std::ios::binary | std::ios::trunc);
        out.seekp(static_cast<std::streamoff>(kMoveStart * 512));
        out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    }
    std::filesystem::resize_file(disk, to * 512 + content.size() + 8 * 512);
}

// Works on a fresh copy and leaves `original` as it was, because a replay needs the state from
// before the first write. The old copy is removed first, as copy_file refuses an existing target.
RecordedRun recordRun(const std::string& original, const std::string& copy, const Operation& operation,
                      std::uint32_t sector_bytes) {
    std::filesystem::remove(copy);
    std::filesystem::copy_file(original, copy);
    RecordedRun run;
    fslog::ClearErrorLog();
    ntfssweep::runOn(
        copy,
        [&](const platform::DeviceHandle* disk) {
            // The journal lives just around the operation, and its history has to be taken before
            // it goes out of scope at the end of this callback.
            const powercut::DiskJournal journal;
            run.result = operation(disk);
            run.history = journal.history(0);
        },
        sector_bytes);
    run.log = fslog::ErrorLogText();
    return run;
}

// Runs on `image` itself, with no copy and no journal, so the operation's changes stay in the
// file.
NtfsError runLogged(const std::string& image, const Operation& operation, std::string& log,
                    std::uint32_t sector_bytes) {
    NtfsError result = NtfsError::None;
    fslog::ClearErrorLog();
    ntfssweep::runOn(
        image, [&](const platform::DeviceHandle* disk) { result = operation(disk); }, sector_bytes);
    log = fslog::ErrorLogText();
    return result;
}

// `at` is the volume's first byte on the disk. Files are read even when the accounting or an index
// is unsound, so a caller can still see which ones survived. Unowned clusters are reported but
// don't by themselves make the volume less than whole.
Reading readVolume(const std::string& image, std::uint64_t at) {
    Reading r;
    const auto offset = static_cast<std::int64_t>(at);
    ntfssweep::runOn(image, [&](const platform::DeviceHandle* disk) {
        fslog::ClearErrorLog();
        auto vol = ntfs_mount(disk, offset);
        if (!vol) {
            r.detail = "it does not mount: " + fslog::ErrorLogText();
            return;
        }
        r.mounts = true;
        r.label = vol->vol_name;
        r.clusters = vol->nr_clusters;
        // This comes before the files are read, so `whole` rests on the accounting and indexes
        // alone; an unreadable file shows in its digest instead.
        r.detail = unsoundness(vol.get(), offset, r.unowned);
        readFolder(vol.get(), ntfswritetest::kRootFolder, "", {}, offset, r);
        r.whole = r.detail.empty();
        if (!r.whole) r.detail += ": " + fslog::ErrorLogText();
        ntfs_umount(vol, offset);
    });
    fslog::ClearErrorLog();
    return r;
}

// The ranges are byte offsets on the disk, with `end` exclusive. An ASSERT here leaves just the
// callback it stands in, so after a failed mount the caller still gets a Layout, with nothing
// filled in.
Layout layoutOf(const std::string& image, std::uint64_t at) {
    Layout l;
    const auto offset = static_cast<std::int64_t>(at);
    ntfssweep::runOn(image, [&](const platform::DeviceHandle* disk) {
        auto vol = ntfs_mount(disk, offset);
        ASSERT_TRUE(vol);
        l.cluster_bytes = vol->cluster_size;
        // Takes the first run alone, so fragments further on lie outside the range. For a run at
        // cluster 4 that is 2 long, with 4096-byte clusters, the range is at + 16384 to at +
        // 24576.
        const auto firstRun = [&](ntfs_attr* na, std::uint64_t& first, std::uint64_t& end) {
            ASSERT_EQ(ntfs_attr_map_whole_runlist(na, offset), 0);
            first = at + static_cast<std::uint64_t>(na->rl.front().lcn) * vol->cluster_size;
            end = first + static_cast<std::uint64_t>(na->rl.front().length) * vol->cluster_size;
        };
        firstRun(vol->mft_na.get(), l.mft_first, l.mft_end);
        firstRun(vol->lcnbmp_na.get(), l.bitmap_first, l.bitmap_end);
        l.bitmap.resize(static_cast<std::size_t>(vol->lcnbmp_na->data_size));
        const auto bytes = static_cast<std::int64_t>(l.bitmap.size());
        ASSERT_EQ(ntfs_attr_pread(vol->lcnbmp_na.get(), 0, bytes, l.bitmap.data(), offset), bytes);
        l.at = at;
        ntfs_umount(vol, offset);
    });
    fslog::ClearErrorLog();
    return l;
}

// True when each cluster the write touches was free when the Layout was taken. With 4096-byte
// clusters, 4096 bytes at at + 6000 touch clusters 1 and 2: 6000 / 4096 = 1 and 10095 / 4096 = 2.
bool Layout::intoFreeCluster(const writesweep::Write& write) const {
    if (write.offset < at || cluster_bytes == 0) return false;
    const std::uint64_t first = (write.offset - at) / cluster_bytes;
    const std::uint64_t last = (write.offset - at + write.bytes.size() - 1) / cluster_bytes;
    // Cluster c is bit c % 8 of byte c / 8, lowest bit first, so cluster 10 is bit 2 of byte 1. A
    // cluster past the end of the bitmap counts as in use.
    for (std::uint64_t c = first; c <= last; ++c)
        if (c / 8 >= bitmap.size() || (bitmap[c / 8] >> (c % 8) & 1) != 0) return false;
    return true;
}

// Any overlap counts, even one byte; a write that ends exactly at mft_first or starts at mft_end
// does not.
bool Layout::intoMft(const writesweep::Write& write) const {
    return write.offset < mft_end && mft_first < write.offset + write.bytes.size();
}

bool Layout::intoBitmap(const writesweep::Write& write) const {
    return write.offset < bitmap_end && bitmap_first < write.offset + write.bytes.size();
}

// Reads the $MFT as raw bytes and tries the fixup on each record. An empty set can also mean that
// the volume didn't mount or the $MFT couldn't be read, so callers check the mount separately.
std::set<std::uint64_t> tornRecords(const std::string& image, std::uint64_t at) {
    std::set<std::uint64_t> torn;
    const auto offset = static_cast<std::int64_t>(at);
    ntfssweep::runOn(image, [&](const platform::DeviceHandle* disk) {
        auto vol = ntfs_mount(disk, offset);
        if (!vol) return;
        const std::size_t size = vol->mft_record_size;
        std::vector<std::uint8_t> mft(static_cast<std::size_t>(vol->mft_na->initialized_size));
        const auto bytes = static_cast<std::int64_t>(mft.size());
        if (ntfs_attr_pread(vol->mft_na.get(), 0, bytes, mft.data(), offset) == bytes) {
            // Stops before a partial record at the end: 2560 bytes of 1024-byte records give
            // records 0 and 1.
            for (std::size_t n = 0; (n + 1) * size <= mft.size(); ++n) {
                const std::span record(mft.data() + n * size, size);
                const auto header = decodeRecordHeader(record);
                // applyFixup works on the copy in `mft`, not on the disk. Records without the FILE
                // magic, and faults other than a torn sector, are passed over.
                if (!header || header->magic != kFileMagic || applyFixup(record) != Fault::TornSector) continue;
                // An extension record is entered under its base record, the number folder keys
                // refer to: if record 40 is torn and belongs to 30, the set gets 30.
                torn.insert(header->baseReference != 0 ? recordNumberOf(header->baseReference) : n);
            }
        }
        ntfs_umount(vol, offset);
    });
    fslog::ClearErrorLog();
    return torn;
}

// A torn folder anywhere on the way down excuses the file as much as its own torn record does. A
// path that `before` doesn't have is not excused.
bool foundThroughTorn(const Reading& before, const std::string& path, const std::set<std::uint64_t>& torn) {
    const auto through = before.records.find(path);
    return through != before.records.end() &&
           std::any_of(torn.begin(), torn.end(), [&](std::uint64_t r) { return through->second.contains(r); });
}

// Gives the first difference, or nothing when the files agree. Files that are new in `now` are not
// looked at, and neither is now.whole, so soundness has to be checked separately.
std::string sameFilesBesideTorn(const Reading& before, const Reading& now, const std::set<std::uint64_t>& torn) {
    if (!now.mounts) return now.detail;
    for (const std::uint64_t record : torn)
        if (record < kFirstFileRecord) return "NTFS's own record " + std::to_string(record) + " is torn";
    for (const auto& [path, digest] : before.files) {
        if (foundThroughTorn(before, path, torn)) continue;
        const auto found = now.files.find(path);
        if (found == now.files.end()) return path + " is gone";
        if (found->second != digest) return path + " reads back differently";
    }
    return "";
}

namespace {

// Writes go down in the order given, so where two overlap the later one wins, as on the disk.
void layWrites(std::fstream& out, std::span<const writesweep::Write> writes) {
    for (const writesweep::Write& w : writes) {
        out.seekp(static_cast<std::streamoff>(w.offset));
        out.write(reinterpret_cast<const char*>(w.bytes.data()), static_cast<std::streamsize>(w.bytes.size()));
    }
}

// The bytes of `from` under each write, laid over `to`.
void copyUnder(std::fstream& from, std::fstream& to, std::span<const writesweep::Write> writes) {
    std::vector<char> bytes;
    for (const writesweep::Write& w : writes) {
        bytes.resize(w.bytes.size());
        from.seekg(static_cast<std::streamoff>(w.offset));
        from.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        to.seekp(static_cast<std::streamoff>(w.offset));
        to.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
}

void copyFresh(const std::string& from, const std::string& to) {
    std::filesystem::remove(to);
    std::filesystem::copy_file(from, to);
}

}  // namespace

// Keeps two files: path_ is the image to read, and base_ holds the original plus the first based_
// writes, without those that landed after the cut. base_ is where the bytes under the landed
// writes are fetched from.
ReplayImage::ReplayImage(const std::string& original, const std::string& path)
    : original_(original), path_(path), base_(path + ".base") {
    copyFresh(original_, path_);
    copyFresh(original_, base_);
}

// Moves path_ from the last cut to this one without copying the whole image. From based_ 5 to
// cut.before 8 it undoes the old landed writes, lays writes 5 to 7 on both files, then lays the
// new landed ones on path_ alone. Calls must use one history, with cut.before no greater than its
// number of writes; ascending cuts avoid recopying.
void ReplayImage::lay(const powercut::DiskHistory& history, const powercut::ReplayCut& cut) {
    // base_ can't be wound back, so an earlier cut starts again from the original. Clearing
    // landed_ matters: there is nothing left to undo in the new copy.
    if (cut.before < based_) {
        copyFresh(original_, path_);
        copyFresh(original_, base_);
        based_ = 0;
        landed_.clear();
    }
    std::fstream out(path_, std::ios::binary | std::ios::in | std::ios::out);
    std::fstream base(base_, std::ios::binary | std::ios::in | std::ios::out);
    // This must come before the interval is laid: base_ still matches the last cut here, and
    // undoing later could put old bytes over new writes.
    copyUnder(base, out, landed_);
    const auto interval = std::span(history.writes).subspan(based_, cut.before - based_);
    layWrites(out, interval);
    layWrites(base, interval);
    based_ = cut.before;
    layWrites(out, cut.landed);
    // Kept for the next call, which needs to know which bytes of path_ differ from base_.
    landed_ = cut.landed;
    if (!out || !base) throw std::runtime_error("cannot write " + path_);
}

// Bytes 3 to 10 hold the OEM name, which NTFS pads with four spaces to eight characters.
bool bootSectorAt(const std::string& image, std::uint64_t at) {
    const auto boot = ntfssweep::readAt(image, at, 512);
    return std::string(boot.begin() + 3, boot.begin() + 11) == "NTFS    ";
}

// Lays the boot sector found at `boot` over the one at `at` in a scratch copy, then reads that;
// `image` stays unchanged. The sector size comes from byte 11 of that same boot sector, or is 512
// if it can't be read.
Reading readThroughBootSector(const std::string& image, std::uint64_t at, std::uint64_t boot,
                              const std::string& scratch) {
    const std::uint64_t sector = platform::le16(ntfssweep::readAt(image, boot, 512), 11).value_or(512);
    std::filesystem::remove(scratch);
    std::filesystem::copy_file(image, scratch);
    const auto bytes = ntfssweep::readAt(image, boot, sector);
    std::fstream out(scratch, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(at));
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closed before the read, so that the buffered sector is in the file when readVolume() opens
    // it.
    out.close();
    return readVolume(scratch, at);
}

// The backup lies right after the sectors the boot sector counts: with `at` 0, a count of 20479
// and 512-byte sectors, at byte 10485248. Unless both places hold an NTFS boot sector, the image
// is read as it stands.
Reading readThroughBackup(const std::string& image, std::uint64_t at, const std::string& scratch) {
    const auto boot = ntfssweep::readAt(image, at, 512);
    const std::uint64_t sector = platform::le16(boot, 11).value_or(512);
    const std::uint64_t backupAt = at + platform::le64(boot, 40).value_or(0) * sector;
    if (!bootSectorAt(image, at) || !bootSectorAt(image, backupAt)) return readVolume(image, at);
    return readThroughBootSector(image, at, backupAt, scratch);
}

// Gives the $MFT's first cluster, at byte 48, when the write lays an NTFS boot sector at the
// volume's start. -1 stands for any other write, including one that covers `at` but begins before
// it.
std::int64_t bootMftCluster(const writesweep::Write& write, std::uint64_t at) {
    if (write.offset != at || write.bytes.size() < 512) return -1;
    const std::vector<std::uint8_t> first(write.bytes.begin(), write.bytes.begin() + 512);
    if (std::string(first.begin() + 3, first.begin() + 11) != "NTFS    ") return -1;
    return static_cast<std::int64_t>(platform::le64(first, 48).value_or(0));
}

}  // namespace ntfspowercut
