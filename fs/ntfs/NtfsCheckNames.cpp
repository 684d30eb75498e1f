// The check names the file of a record it found fault with, or could not
// read, by its path: the record itself may hold no usable name, but the
// folder that lists the file still holds it in its index.
#include <map>
#include <new>

#include "fs/ntfs/NtfsEngine.h"
#include "fs/ntfs/NtfsFolderIndex.h"
#include "platform/System.h"

namespace ntfs {

namespace {

// Where the index of `folder` names each of the `wanted` records; a long
// name is kept over a DOS one.
void collectNames(ntfs_volume* vol, std::uint64_t folder, const std::map<std::uint64_t, bool>& wanted,
                  std::map<std::uint64_t, std::pair<std::uint64_t, FileName>>& names,
                  std::int64_t partition_offset) {
    std::vector<IndexedFile> keys;
    ntfs_folder_keys(vol, folder, keys, partition_offset);
    for (const IndexedFile& key : keys) {
        if (key.mftRecord == folder || !wanted.contains(key.mftRecord)) continue;
        const auto [slot, fresh] = names.try_emplace(key.mftRecord, folder, key.key);
        if (!fresh && slot->second.second.isDosOnly() && !key.key.isDosOnly()) slot->second = {folder, key.key};
    }
}

}  // namespace

void CNtfsEngine::ntfs_check_name_damaged(ntfs_volume* vol, std::int64_t partition_offset) {
    if (check_tally.damaged.empty()) return;
    std::map<std::uint64_t, bool> wanted;
    for (const NtfsDamagedRecord& d : check_tally.damaged) wanted.emplace(d.record, d.unreadable);
    std::map<std::uint64_t, std::pair<std::uint64_t, FileName>> names;
    try {
        for (const std::uint64_t folder : check_tally.folders)
            collectNames(vol, folder, wanted, names, partition_offset);
    } catch (const std::bad_alloc&) {
        return;  // the numbers the findings gave stand alone
    }
    for (const auto& [record, unreadable] : wanted) {
        const auto found = names.find(record);
        if (found == names.end()) continue;
        const auto& [folder, name] = found->second;
        std::string path = ntfs_record_path(vol, folder, partition_offset);
        if (path != "\\") path += "\\";
        path += platform::Utf16ToOem(name.name);
        check_finding(unreadable ? "%s (record %lld): its MFT record cannot be read.\n"
                                 : "%s (record %lld): its MFT record is damaged.\n",
                      path.c_str(), static_cast<long long>(record));
    }
}

}  // namespace ntfs
