/*
 * Gives the resize tests disposable disks and ways to look at them from outside the library.
 * DiskCopy puts a fixture in a folder of its own and makes it drive 0; library code works through
 * the open handle, while the command-line tools read the same file by path, so the handle is
 * closed before they run and reopened afterwards. For a guarded disk the order is guardedLayout,
 * DiskCopy, fillGuards, the operation, guardsChanged. For the journal, locateLog supplies the
 * position and size that writeLogPages needs.
 */
#include "NtfsResizeTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "NtfsLibWriteTestSupport.h"
#include "fs/ntfs/NtfsClusterAccount.h"
#include "fs/ntfs/NtfsLibWrite.h"
#include "platform/DiskImages.h"
#include "tests/support/TempPath.h"
#include "tests/support/TempFolderRemoval.h"

namespace ntfsresizetest {

namespace fs = std::filesystem;

std::string resizeFixture(const std::string& name) {
    // getenv gives null for an unset variable, and a std::string must not be built from null; the
    // path then starts at /ntfs-resize.
    const char* root = std::getenv("VELMARIS_TEST_DATA");
    return std::string(root ? root : "") + "/ntfs-resize/" + name;
}

DiskCopy::DiskCopy(const std::string& image, std::uint64_t at, std::uint64_t disk_bytes) {
    const fs::path dir = testsupport::freshTempFolder("ntfsresize");
    path_ = (dir / "disk.img").string();
    if (at == 0 && disk_bytes == 0) {
        fs::copy_file(image, path_);
    } else {
        // resize_file needs an existing file and an in|out stream does not create one, so an empty
        // file comes first.
        std::ofstream(path_, std::ios::binary).close();
        fs::resize_file(path_, disk_bytes);
        const auto bytes = ntfswritetest::fileBytes(image);
        // Opening for output alone would truncate the file; in|out keeps the zeros around the
        // image. The stream ends with this block, so its bytes are flushed before reopen() opens
        // the disk.
        std::fstream out(path_, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(static_cast<std::streamoff>(at));
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    reopen();
}

DiskCopy::~DiskCopy() {
    close();
    // Any value of the variable keeps the folder, even an empty one.
    if (std::getenv("VELMARIS_KEEP_COPIES") != nullptr) return;
    testsupport::removeTempFolder(fs::path(path_).parent_path());
}

std::uint64_t DiskCopy::sectors() const { return fs::file_size(path_) / 512; }

void DiskCopy::close() { disk_.close(); }

void DiskCopy::reopen() {
    close();
    // Must come before the open, which asks for drive 0 and not for the path.
    platform::UseDiskImages(path_);
    disk_ = platform::OpenDevice(platform::physicalDriveName(0), platform::kGenericRead | platform::kGenericWrite);
    EXPECT_TRUE(disk_.valid());
}

std::string DiskCopy::cutOut(std::uint64_t at, std::uint64_t bytes, const std::string& name) const {
    const std::string out = (fs::path(path_).parent_path() / name).string();
    // dd counts in 512-byte blocks here, so both `at` and `bytes` must be multiples of 512: 1000
    // bytes would copy only 512.
    const auto run =
        ntfswritetest::runTool("dd if='" + path_ + "' of='" + out + "' bs=512 skip=" + std::to_string(at / 512) +
                               " count=" + std::to_string(bytes / 512) + " status=none");
    EXPECT_EQ(run.status, 0) << run.output;
    return out;
}

std::vector<std::string> fileList(const std::string& name) {
    std::ifstream in(resizeFixture(name + ".files"));
    std::vector<std::string> paths;
    // Every large file, and a spread of the small ones: ntfscat per file is slow.
    std::size_t small = 0;
    // `small` advances only for paths under /many/, because || stops early for the others. Of 20
    // such paths the 1st, 9th and 17th are kept.
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && (line.find("/many/") != 0 || small++ % 8 == 0)) paths.push_back(line);
    return paths;
}

std::vector<std::string> pathsOfFiles(const std::map<std::string, std::string>& files) {
    std::vector<std::string> paths;
    for (const auto& [p, digest] : files) paths.push_back(p);
    return paths;
}

namespace {

constexpr char kSentinel[] = "guard bytes around the partition ";

// The sentinel's bytes over [from, from + bytes) of the disk.
std::string sentinelRun(std::uint64_t from, std::uint64_t bytes) {
    std::string run(bytes, '\0');
    // The text is 33 characters without its terminating zero and is indexed by disk offset, so
    // offset 512 starts at character 17. A guard sector written one sector too far therefore does
    // not match.
    for (std::uint64_t i = 0; i < bytes; ++i) run[i] = kSentinel[(from + i) % (sizeof(kSentinel) - 1)];
    return run;
}

std::string sha256Of(const std::string& bytes) {
    const fs::path file = testsupport::uniqueTempPath("ntfsresize-hash");
    // The temporary stream is destroyed at the end of this statement, which flushes the file
    // before sha256sum reads it. The newline is trimmed below so that the digest equals the one
    // knownHashes cuts from its line.
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::string digest = ntfswritetest::runTool("sha256sum '" + file.string() + "' | cut -c1-64").output;
    fs::remove(file);
    while (!digest.empty() && digest.back() == '\n') digest.pop_back();
    return digest;
}

}  // namespace

GuardedLayout guardedLayout(const std::string& image, std::uint64_t guard, std::uint64_t slack) {
    // With a guard of 1 MiB, an image of 16 and a slack of 4, the partition starts at 1 MiB and is
    // 20 long; the disk must then be at + bytes + guard = 22 MiB.
    return {guard, fs::file_size(image) + slack, guard};
}

void fillGuards(const std::string& disk, const GuardedLayout& layout) {
    std::fstream f(disk, std::ios::binary | std::ios::in | std::ios::out);
    const std::string front = sentinelRun(0, layout.at);
    const std::uint64_t back_at = layout.at + layout.bytes;
    const std::string back = sentinelRun(back_at, layout.guard);
    f.write(front.data(), static_cast<std::streamsize>(front.size()));
    f.seekp(static_cast<std::streamoff>(back_at));
    f.write(back.data(), static_cast<std::streamsize>(back.size()));
}

std::string guardsChanged(const std::string& disk, const GuardedLayout& layout) {
    std::ifstream f(disk, std::ios::binary);
    const auto differs = [&f](std::uint64_t from, std::uint64_t bytes) -> std::string {
        // A short read leaves zeros at the end, which the sentinel never contains, so a disk that
        // was cut off is reported as changed from its first missing byte.
        std::string got(bytes, '\0');
        f.seekg(static_cast<std::streamoff>(from));
        f.read(got.data(), static_cast<std::streamsize>(bytes));
        const std::string want = sentinelRun(from, bytes);
        const auto at = std::mismatch(got.begin(), got.end(), want.begin()).first;
        return at == got.end() ? "" : "byte " + std::to_string(from + (at - got.begin())) + " changed";
    };
    const std::string front = differs(0, layout.at);
    // The back guard is looked at only when the front one is intact, so one difference is reported
    // at most.
    return front.empty() ? differs(layout.at + layout.bytes, layout.guard) : front;
}

std::map<std::string, std::string> knownHashes(const std::string& name) {
    std::ifstream in(resizeFixture(name + ".sha256"));
    std::map<std::string, std::string> hashes;
    for (std::string line; std::getline(in, line);) {
        const auto tab = line.find('\t');
        // Each line is a digest, a tab and a path; the map is keyed by the path. Lines without a
        // tab are skipped, and a repeated path keeps its last digest.
        if (tab != std::string::npos) hashes[line.substr(tab + 1)] = line.substr(0, tab);
    }
    return hashes;
}

std::map<std::string, std::string> ntfscatHashes(const std::string& image, const std::vector<std::string>& paths) {
    std::map<std::string, std::string> hashes;
    for (const std::string& p : paths) {
        const auto run = ntfswritetest::runTool("ntfscat -f '" + image + "' '" + p + "' 2>/dev/null | cat");
        hashes[p] = run.status != 0 ? "<ntfscat failed>" : sha256Of(run.output);
    }
    return hashes;
}

std::map<std::string, std::string> filesByPath(const std::string& image, const std::vector<std::string>& paths) {
    std::map<std::string, std::string> files;
    for (const std::string& p : paths) {
        const auto run = ntfswritetest::runTool("ntfscat -f '" + image + "' '" + p + "' 2>/dev/null | cat");
        // A digest keeps a failure's report short.
        std::uint64_t digest = 1469598103934665603ULL;
        // The unsigned char matters: a signed byte of 0x80 or more would be sign-extended and flip
        // the upper bits too. The product wraps modulo 2^64.
        for (const unsigned char c : run.output) digest = (digest ^ c) * 1099511628211ULL;
        files[p] = run.status != 0 ? "<ntfscat failed>"
                                   : std::to_string(run.output.size()) + " bytes, digest " + std::to_string(digest);
    }
    return files;
}

std::int64_t infoNumber(const std::string& image, const std::string& key) {
    const std::string text = ntfswritetest::runTool("ntfsinfo -f -m '" + image + "'").output;
    const auto at = text.find(key + ":");
    // Parsing starts after the colon, skips blanks and stops at the first non-digit. The first
    // match in the text counts, so a key such as "Size" would also hit "Cluster Size:".
    return at == std::string::npos ? -1 : std::stoll(text.substr(at + key.size() + 1));
}

std::int64_t referencedClusters(const platform::DeviceHandle* disk, std::int64_t partition_offset) {
    auto vol = ntfs::ntfs_mount(disk, partition_offset);
    if (!vol) return -1;
    ntfs::ntfs_cluster_check check;
    const int result = ntfs::ntfs_check_cluster_allocation(vol.get(), check, partition_offset);
    // Reached whether or not the check succeeded, so a mounted volume is always unmounted; the
    // count lives in `check` and outlives it.
    ntfs::ntfs_umount(vol, partition_offset);
    return result == 0 ? check.referenced : -1;
}

// The byte of the disk that holds byte `pos` of attribute `type` (named
// `name`) of record `record`.
std::uint64_t attributeByte(const platform::DeviceHandle* disk, std::uint64_t record, std::uint32_t type,
                            std::u16string_view name, std::int64_t pos) {
    auto vol = ntfs::ntfs_mount(disk, 0);
    if (!vol) {
        ADD_FAILURE() << "the copy does not mount";
        return 0;
    }
    auto ni = ntfs::ntfs_inode_open(vol.get(), record, 0);
    auto na = ni ? ntfs::ntfs_attr_open(ni.get(), type, name, 0) : nullptr;
    std::uint64_t at = 0;
    const auto vcn = pos >> vol->cluster_size_bits;
    const auto run = na ? ntfs::ntfs_attr_find_vcn(na.get(), vcn, 0) : std::nullopt;
    if (run) {
        const ntfs::runlist_element& r = na->rl[*run];
        // With 4096-byte clusters, pos 65636 is VCN 16 and offset 100; in a run {0, 4, 32} that is
        // LCN 20, so byte 82020. The mask relies on the cluster size being a power of two.
        at = static_cast<std::uint64_t>(((r.lcn + vcn - r.vcn) << vol->cluster_size_bits) +
                                        (pos & (vol->cluster_size - 1)));
    } else {
        // Also reached when the record does not open or no run covers the position. The 0 returned
        // then is a valid disk offset too, so only the test failure tells them apart.
        ADD_FAILURE() << "record " << record << " has no such attribute";
    }
    ntfs::ntfs_attr_close(na);
    ntfs::ntfs_inode_close(ni, 0);
    ntfs::ntfs_umount(vol, 0);
    return at;
}

std::string fileHash(const std::string& path) {
    // The output is returned untrimmed, unlike that of sha256Of, so compare it with another
    // fileHash result.
    return ntfswritetest::runTool("sha256sum '" + path + "' | cut -c1-64").output;
}


std::vector<std::uint8_t> restartPage(const RestartPageSpec& p, std::int64_t fileSize) {
    std::vector<std::uint8_t> page(4096, 0);
    // One sequence number plus one saved word per sector: 4096 / 512 + 1 = 9 words, which from
    // 0x1E end at byte 48, where the restart area begins.
    const auto count = static_cast<std::uint16_t>(p.pageSize / 512 + 1);
    const std::size_t ra = 48;
    std::copy_n("RSTR", 4, page.begin());
    platform::putLe16(page, 4, 0x1E);
    platform::putLe16(page, 6, count);
    platform::putLe32(page, 16, p.pageSize);
    platform::putLe32(page, 20, 4096);
    platform::putLe16(page, 24, ra);
    platform::putLe16(page, 26, static_cast<std::uint16_t>(p.minor));
    platform::putLe16(page, 28, static_cast<std::uint16_t>(p.major));
    platform::putLe16(page, 0x1E, 1);  // update sequence number
    platform::putLe64(page, ra, p.lsn);
    platform::putLe16(page, ra + 8, 1);  // one client
    platform::putLe16(page, ra + 10, 0xFFFF);
    // A clean log has no client in use and the clean flag set; otherwise client 0 heads the in-use
    // list and the flag is off.
    platform::putLe16(page, ra + 12, p.clean ? 0xFFFF : 0);
    platform::putLe16(page, ra + 14, p.clean ? 0x0002 : 0);
    // The rest of a 64-bit LSN after the file offset in 8-byte units. For a 4 MiB log bit_width is
    // 23, giving 44 sequence bits and 20 offset bits.
    platform::putLe32(page, ra + 16,
                      67 - static_cast<std::uint32_t>(std::bit_width(static_cast<std::uint64_t>(fileSize))));
    // The area's 48 bytes and its single client record of 160.
    platform::putLe16(page, ra + 20, 48 + 160);
    platform::putLe16(page, ra + 22, 48);
    platform::putLe64(page, ra + 24, static_cast<std::uint64_t>(fileSize));
    platform::putLe16(page, ra + 36, 0x30);
    platform::putLe16(page, ra + 38, 0x40);
    platform::putLe16(page, ra + 48 + 16, 0xFFFF);
    platform::putLe16(page, ra + 48 + 18, 0xFFFF);
    // Must follow the last field, since the fixup swaps the final two bytes of each sector for the
    // sequence number. The buffer is always 4096 bytes, so another pageSize, whose word count
    // would not fit it, stays without fixup.
    if (p.pageSize == 4096) {
        EXPECT_EQ(ntfs::ntfs_mst_pre_write_fixup(page), 0);
    }
    return page;
}


void locateLog(const platform::DeviceHandle* disk, std::uint64_t& at, std::int64_t& bytes) {
    auto vol = ntfs::ntfs_mount(disk, 0);
    // A failed ASSERT returns at once and leaves `at` and `bytes` as the caller set them.
    ASSERT_TRUE(vol);
    auto ni = ntfs::ntfs_inode_open(vol.get(), 2, 0);
    ASSERT_TRUE(ni);
    auto na = ntfs::ntfs_attr_open(ni.get(), ntfs::attr::kData, {}, 0);
    ASSERT_TRUE(na);
    ASSERT_EQ(ntfs::ntfs_attr_map_whole_runlist(na.get(), 0), 0);
    // Only the first run's start is given, so log positions added to it are right only while they
    // stay inside that run.
    at = static_cast<std::uint64_t>(na->rl[0].lcn) * vol->cluster_size;
    bytes = na->data_size;
    ntfs::ntfs_attr_close(na);
    ntfs::ntfs_inode_close(ni, 0);
    ntfs::ntfs_umount(vol, 0);
}

void writeLogPages(const std::string& image, std::uint64_t logAt, std::int64_t logBytes,
                   const std::vector<std::pair<std::uint64_t, RestartPageSpec>>& pages) {
    std::fstream f(image, std::ios::binary | std::ios::in | std::ios::out);
    for (const auto& [at, page] : pages) {
        // Each page is 4096 bytes whatever its pageSize says, so pages placed closer than that
        // overlap and the later one wins.
        const auto bytes = restartPage(page, logBytes);
        f.seekp(static_cast<std::streamoff>(logAt + at));
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
}

std::uint32_t clusterSectors(const std::string& image) {
    // 4096 / 512 gives 8; a missing field's -1 divides to 0.
    return static_cast<std::uint32_t>(infoNumber(image, "Cluster Size") / kSector);
}

}  // namespace ntfsresizetest
