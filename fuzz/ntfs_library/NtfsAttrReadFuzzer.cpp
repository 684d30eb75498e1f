// Reading through a mounted hostile volume: every attribute of the first
// records enumerated, and each one's data read whole and from odd positions.
#include <vector>

#include "fs/FsErrorLog.h"
#include "fs/ntfs/NtfsLib.h"
#include "fuzz/support/SparseDisk.h"

namespace {

constexpr std::uint64_t kRecordsToRead = 40;
// Upper limit on what is read from one attribute, 1 MiB, because the size comes from the volume
// and may claim far more.
constexpr std::int64_t kMaxRead = 1 << 20;

void readAttribute(ntfs::ntfs_inode* ni, std::uint32_t type, const std::u16string& name) {
    ntfs::ntfs_attr_ptr na = ntfs::ntfs_attr_open(ni, type, name, 0);
    if (!na) return;
    const std::int64_t size = std::min(na->data_size, kMaxRead);
    // At least one byte, so data() still points at storage when the attribute is empty.
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::max<std::int64_t>(size, 1)));
    ntfs::ntfs_attr_pread(na.get(), 0, size, buffer.data(), 0);
    // Starts a third of the way in and runs to the same end: a size of 10 reads 7 bytes from
    // offset 3.
    if (size > 3) ntfs::ntfs_attr_pread(na.get(), size / 3, size - size / 3, buffer.data(), 0);
    // The reads stop at the 1 MiB limit, so this also asks for the runs beyond it.
    if (na->nonResident()) ntfs::ntfs_attr_map_whole_runlist(na.get(), 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::DeviceHandle disk = fuzzdisk::diskFrom(data, size);
    fslog::ClearErrorLog();  // the log would otherwise grow with every input
    ntfs::ntfs_volume_ptr vol = ntfs::ntfs_mount(&disk, 0);
    if (!vol) return 0;
    for (std::uint64_t record = 0; record < kRecordsToRead; ++record) {
        ntfs::ntfs_inode_ptr ni = ntfs::ntfs_inode_open(vol.get(), record, 0);
        if (!ni) continue;
        auto ctx = ntfs::ntfs_attr_get_search_ctx(ni.get());
        std::vector<std::pair<std::uint32_t, std::u16string>> attributes;
        // A lookup returns 0 on success; the guard ends the walk after 256 attributes even if
        // lookups keep succeeding.
        for (int guard = 0; guard < 256 && ntfs::ntfs_attr_lookup(0, {}, false, 0, {}, *ctx, 0) == 0; ++guard) {
            const auto a = ntfs::ntfs_attr_current(*ctx);
            if (!a || a->type == ntfs::attr::kEnd) break;
            attributes.emplace_back(a->type, ntfs::utf16FromBytes(a->name));
        }
        // The list keeps each type and name, so the search context is released before the
        // attributes are opened from it.
        ctx.reset();
        for (const auto& [type, name] : attributes) readAttribute(ni.get(), type, name);
        ntfs::ntfs_inode_close(ni, 0);
    }
    ntfs::ntfs_umount(vol, 0);
    return 0;
}
