// The consistency check's account of the clusters: every cluster a file's
// runs claim must be marked in use in $Bitmap, and claimed once; every
// cluster marked in use must belong to some file. Each fault names its file
// by its path.
#include <algorithm>
#include <set>

#include "format/ntfs/NtfsAttribute.h"
#include "format/ntfs/NtfsAttributeValues.h"
#include "fs/ntfs/NtfsEngine.h"
#include "fs/ntfs/NtfsLib.h"
#include "platform/System.h"

namespace ntfs {

namespace {

constexpr std::uint64_t kRootFolderRecord = 5;
// No real tree is this deep; a longer chain of parents is a loop.
constexpr std::size_t kMaxPathDepth = 1024;

// The name a folder listing shows for the record: its long name, its DOS
// name only when it has no other.
std::optional<FileName> preferredName(ntfs_volume* vol, std::uint64_t record, std::int64_t partition_offset) {
    ntfs_inode_ptr ni = ntfs_inode_open(vol, record, partition_offset);
    if (!ni) return std::nullopt;
    std::optional<FileName> best;
    auto ctx = ntfs_attr_get_search_ctx(ni.get());
    while (ctx && ntfs_attr_lookup(attr::kFileName, {}, false, 0, {}, *ctx, partition_offset) == 0) {
        const auto a = ntfs_attr_current(*ctx);
        if (!a || a->nonResident) continue;
        const auto name = decodeFileName(a->value);
        if (!name) continue;
        if (!best || (best->isDosOnly() && !name->isDosOnly())) best = name;
        if (!best->isDosOnly()) break;
    }
    ctx.reset();
    ntfs_inode_close(ni, partition_offset);
    return best;
}

}  // namespace

std::string CNtfsEngine::ntfs_check_path(ntfs_volume* vol, std::uint64_t record, std::int64_t partition_offset) {
    std::vector<std::string> names;
    std::set<std::uint64_t> seen;
    for (std::uint64_t at = record; at != kRootFolderRecord;) {
        if (!seen.insert(at).second || names.size() >= kMaxPathDepth) {
            names.push_back("...");
            break;
        }
        const auto name = preferredName(vol, at, partition_offset);
        if (!name) {
            names.push_back("<record " + std::to_string(at) + ">");
            break;
        }
        names.push_back(platform::Utf16ToOem(name->name));
        at = name->parentRecord();
    }
    std::string path;
    for (auto it = names.rbegin(); it != names.rend(); ++it) path += "\\" + *it;
    return path.empty() ? "\\" : path;
}

void CNtfsEngine::ntfs_check_cluster_bitmap(ntfs_volume* vol, std::int64_t partition_offset) {
    if (!check_tally.started) return;
    for (const auto& [record, f] : check_tally.faults) {
        const std::string path = ntfs_check_path(vol, record, partition_offset);
        const auto at = static_cast<long long>(record);
        if (f.bad_runs != 0)
            check_finding("%s (record %lld): %u attributes have corrupt mapping pairs.\n", path.c_str(), at,
                          f.bad_runs);
        if (f.beyond != 0)
            check_finding("%s (record %lld): %lld clusters lie beyond the end of the volume.\n", path.c_str(), at,
                          static_cast<long long>(f.beyond));
        if (f.claimed_twice != 0)
            check_finding("%s (record %lld): %lld clusters are also used by another file.\n", path.c_str(), at,
                          static_cast<long long>(f.claimed_twice));
        if (f.marked_free != 0)
            check_finding("%s (record %lld): %lld clusters in use are marked free in $Bitmap.\n", path.c_str(), at,
                          static_cast<long long>(f.marked_free));
    }
    // Clusters of a record that could not be read are not claimed: with such
    // a record the count says nothing.
    if (check_errors != 0) return;
    if (const std::int64_t lost = ntfs_tally_unclaimed(vol, check_tally); lost != 0)
        check_finding("%lld clusters are marked in use in $Bitmap but belong to no file.\n",
                      static_cast<long long>(lost));
}

}  // namespace ntfs
