// The consistency check of a whole NTFS volume: the boot sector, the runlists
// and bitmap of the MFT found through its first record, and every MFT record
// that the bitmap marks in use, or that a file reads though the bitmap marks
// it free. It only reads; record buffers are patched in memory only.
#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "format/ntfs/NtfsAttribute.h"
#include "format/ntfs/NtfsBootSector.h"
#include "format/ntfs/NtfsRecord.h"
#include "format/ntfs/NtfsRecordLayout.h"
#include "fs/FsErrorLog.h"
#include "fs/ntfs/NtfsEngine.h"
#include "fs/ntfs/NtfsExtentSplit.h"
#include "fs/ntfs/NtfsLib.h"
#include "fs/ntfs/NtfsLibEdit.h"
#include "fs/ntfs/NtfsSystemFiles.h"
#include "platform/System.h"

namespace ntfs {

namespace {

constexpr std::uint32_t kProgressPauseMs = 100;
constexpr int kBitmapLoadFailed = 8;
constexpr std::int64_t kNoRunlist = -4;
constexpr std::uint32_t kShortestRecord = 21;
constexpr std::uint16_t kHeaderEnd = 42;
// Records in use that the MFT bitmap marks free are named one by one up to
// this many; the count of them all follows.
constexpr std::size_t kNamedMarkedFree = 8;

long long asLL(std::int64_t v) { return static_cast<long long>(v); }
unsigned long long asULL(std::int64_t v) { return static_cast<unsigned long long>(v); }

// Shows `first`..`first`+9 percent of the total, one step each pause, so that
// a watching window sees the stage pass.
void paceProgress(const NtfsMaintProgress& progress, int first) {
    for (int k = first; k < first + 10; ++k) {
        if (progress.done != nullptr && progress.total != nullptr)
            *progress.done = progress.total->load() * static_cast<std::uint64_t>(k) / 100;
        platform::Sleep(kProgressPauseMs);
    }
}

// Whether record `raw` (as read) is in use, so that a file reads it.
bool inUseRecord(std::span<const std::uint8_t> raw) {
    std::vector<std::uint8_t> m(raw.begin(), raw.end());
    RecordHeader header;
    return openFileRecord(m, header) == Fault::None && header.inUse();
}

bool goodJump(std::span<const std::uint8_t> bs) {
    return bs[0] == 0xEB && (bs[1] == 0x52 || bs[1] == 0x5B) && bs[2] == 0x90;
}

}  // namespace

int CNtfsEngine::ntfs_check_volume(ntfs_device dev, std::int64_t partition_offset, int& verdict,
                                   const NtfsMaintProgress& progress) {
    check_mft_bitmap_rl.clear();
    check_mft_bitmap.clear();
    check_volume = nullptr;
    check_errors = 0;
    check_findings = 0;
    verdict = 0;
    ntfs_volume_ptr vol = ntfs_mount(dev, partition_offset);
    if (!vol) {
        fslog::LogMessage("Error opening partition device");
        return 0;
    }
    check_volume = vol.get();
    int result = 1;
    paceProgress(progress, 30);
    if (ntfs_check_boot_sector(dev, partition_offset) == 0) {
        paceProgress(progress, 40);
        ntfs_check_load_mft_bitmap(dev, partition_offset);
        if (!ntfs_tally_start(vol.get(), check_tally, partition_offset)) check_finding("Couldn't read $Bitmap.\n");
        ntfs_check_all_records(vol.get(), partition_offset, progress);
        ntfs_check_unlisted_records(vol.get(), partition_offset);
        ntfs_check_cluster_bitmap(vol.get(), partition_offset);
        ntfs_check_indexes(vol.get(), partition_offset);
        ntfs_check_name_damaged(vol.get(), partition_offset);
        paceProgress(progress, 50);
        if (check_errors != 0 || check_findings != 0) fslog::LogMessage("Errors found.\n");
        result = check_errors != 0 ? 0 : 1;
        verdict = check_errors == 0 && check_findings == 0 ? 1 : 0;
    }
    ntfs_umount(vol, partition_offset);
    check_volume = nullptr;
    check_mft_bitmap.clear();
    check_mft_bitmap.shrink_to_fit();
    check_mft_bitmap_rl.clear();
    check_mft_bitmap_rl.shrink_to_fit();
    check_tally = NtfsCheckTally{};
    return result;
}

int CNtfsEngine::ntfs_check_boot_sector(ntfs_device dev, std::int64_t partition_offset) {
    std::array<std::uint8_t, kBootSectorBytes> bs{};
    const auto want = static_cast<std::int64_t>(bs.size());
    if (ntfs_pread(dev, 0, want, bs.data(), partition_offset) != want) {
        fslog::LogMessage("Failed to read boot sector.\n");
        return 1;
    }
    const auto boot = decodeBootSector(bs);
    if (!goodJump(bs)) check_finding("Boot sector: Bad jump.\n");
    if (std::memcmp(boot->oemId.data(), "NTFS    ", boot->oemId.size()) != 0)
        check_finding("Boot sector: Bad NTFS magic.\n");
    check_sector_size = boot->bytesPerSector;
    if (check_sector_size == 0) check_finding("Boot sector: Bytes per sector is 0.\n");
    else if (check_sector_size % 512 != 0) check_finding("Boot sector: Bytes per sector is not a multiple of 512.\n");
    check_cluster_sectors = boot->sectorsPerCluster;
    if (check_volume != nullptr) {
        ntfs_boot_sector_parse(check_volume, bs);
        check_volume->dev = ntfs_device_window(dev, partition_offset, ntfs_volume_extent(bs, dev.sector_size));
    }
    return 0;
}

void CNtfsEngine::ntfs_check_load_mft_bitmap(ntfs_device dev, std::int64_t partition_offset) {
    if (check_volume == nullptr) return;
    // $DATA's runlist is only loaded to see that it can be; $BITMAP's is kept.
    if (!ntfs_check_mft_runlist(dev, attr::kData, "", partition_offset)) return;
    auto bitmap = ntfs_check_mft_runlist(dev, attr::kBitmap, "/Bitmap", partition_offset);
    if (!bitmap) return;
    check_mft_bitmap_rl = std::move(*bitmap);
    ntfs_check_load_mft_bitmap_data(partition_offset);
}

std::optional<runlist> CNtfsEngine::ntfs_check_mft_runlist(ntfs_device dev, std::uint32_t type, const char* what,
                                                           std::int64_t partition_offset) {
    const std::uint32_t size = check_volume->mft_record_size;
    const std::int64_t mftPos = check_volume->mft_lcn * check_volume->cluster_size;
    auto rl = ntfs_check_read_runlist(dev, mftPos, type, size, partition_offset);
    if (rl) return rl;
    check_finding("Loading $MFT%s runlist failed. Trying $MFTMirr.\n", what);
    const std::int64_t mirrorPos = check_volume->mftmirr_lcn * check_volume->cluster_size;
    rl = ntfs_check_read_runlist(dev, mirrorPos, type, size, partition_offset);
    if (!rl) check_finding("Loading $MFTMirr%s runlist failed too. Aborting.\n", what);
    return rl;
}

std::optional<runlist> CNtfsEngine::ntfs_check_read_runlist(ntfs_device dev, std::int64_t pos, std::uint32_t type,
                                                            std::uint32_t record_size, std::int64_t partition_offset) {
    if (record_size <= kShortestRecord || check_volume == nullptr) return std::nullopt;
    std::vector<std::uint8_t> record(record_size);
    if (ntfs_pread(dev, pos, record_size, record.data(), partition_offset) != record_size) {
        check_finding("Failed to read file record at offset %lld (0x%llx).\n", asLL(pos), asULL(pos));
        return std::nullopt;
    }
    // The runs of a fragmented MFT reach past the first 512 bytes, where the
    // update sequence stands in for the record's own bytes.
    applyFixup(record);
    const std::uint16_t first = edit::rd16(record, mrec::kAttrsOffset);
    if (first < kHeaderEnd) check_finding("First attribute must be after the header (%u).\n", unsigned{first});
    const std::int64_t size = record_size;
    for (std::int64_t at = first;;) {
        if (at > size - 4) {
            check_finding("file record corrupted at offset %lld (0x%llx).\n", asLL(pos), asULL(pos));
            return std::nullopt;
        }
        const std::uint32_t found = edit::rd32(record, static_cast<std::size_t>(at));
        if (found == attr::kEnd) {
            check_finding("Attribute 0x%x not found in file record at offset %lld (0x%llx).\n", type, asLL(pos),
                          asULL(pos));
            return std::nullopt;
        }
        if (at > size - 8) {
            check_finding("Attribute 0x%x is not AT_END, yet no room for the length field.\n", found);
            return std::nullopt;
        }
        const std::uint32_t length = edit::rd32(record, static_cast<std::size_t>(at) + afield::kLength);
        if (length == 0) {
            check_finding("file record corrupted at offset %lld (0x%llx).\n", asLL(pos), asULL(pos));
            return std::nullopt;
        }
        if (at + length >= size) {
            check_finding("Attribute (0x%x) is larger than FILE record at offset %lld (0x%llx).\n", found, asLL(pos),
                          asULL(pos));
            return std::nullopt;
        }
        if (found == type) {
            std::optional<Attribute> a;
            if (decodeAttribute(record, static_cast<std::size_t>(at), a) != Fault::None || !a || !a->nonResident)
                return std::nullopt;
            return ntfs_runpairs_to_runlist(check_volume, *a, nullptr);
        }
        at += length;
    }
}

std::int64_t CNtfsEngine::ntfs_check_runlist_end(const runlist* rl) {
    if (rl == nullptr || rl->empty()) return kNoRunlist;
    std::int64_t end = 0;
    for (const runlist_element& r : *rl) end = std::max(end, r.vcn + r.length);
    return end;
}

int CNtfsEngine::ntfs_check_load_mft_bitmap_data(std::int64_t partition_offset) {
    const auto fail = [this] {
        check_mft_bitmap_bits = 0;
        check_mft_bitmap.clear();
        check_finding("Could not load $MFT/Bitmap.\n");
        return kBitmapLoadFailed;
    };
    const std::int64_t end = ntfs_check_runlist_end(&check_mft_bitmap_rl);
    // A bitmap can be no larger than the volume, and its bits must be countable.
    if (check_volume == nullptr || end <= 0 || end > check_volume->nr_clusters) return fail();
    const std::int64_t bytes = end * check_volume->cluster_size;
    if (bytes > std::int64_t{std::numeric_limits<std::uint32_t>::max() / 8}) return fail();
    check_mft_bitmap.assign(static_cast<std::size_t>(bytes), 0);
    if (ntfs_rl_pread(check_volume, check_mft_bitmap_rl, 0, bytes, check_mft_bitmap.data(), partition_offset) != bytes)
        return fail();
    check_mft_bitmap_bits = static_cast<std::uint32_t>(bytes * 8);
    return 0;
}

void CNtfsEngine::ntfs_check_all_records(ntfs_volume* vol, std::int64_t partition_offset,
                                         const NtfsMaintProgress& progress) {
    check_errors = 0;
    check_record = 0;
    if (vol == nullptr || !vol->mft_na) return;
    const auto records = static_cast<std::uint64_t>(vol->mft_na->initialized_size) >> vol->mft_record_size_bits;
    for (std::uint64_t r = 0; r < records; ++r) {
        if (progress.done != nullptr) *progress.done += 1;
        ntfs_check_one_record(vol, r, partition_offset);
    }
}

void CNtfsEngine::ntfs_check_one_record(ntfs_volume* vol, std::uint64_t record, std::int64_t partition_offset) {
    check_record = record;
    const int bit = ntfs_check_mft_bit(record);
    if (bit < 0) check_finding("Error getting bit value for record %lld.\n", static_cast<long long>(record));
    std::vector<std::uint8_t> buffer;
    if (!ntfs_check_read_record(vol, record, buffer, partition_offset)) {
        // A record the bitmap marks free need not hold anything readable.
        if (bit == 0) return;
        fslog::LogMessage("Couldn't read $MFT record %lld", static_cast<long long>(record));
        ++check_errors;
        check_tally.damaged.push_back({record, true});
        return;
    }
    const auto base = ntfs_check_unlisted_base(vol, record, buffer, partition_offset);
    // A record the bitmap marks free is checked only when a file reads it:
    // then the bitmap is wrong. An extension record no list names (a resize
    // that stopped leaves such records) is read by none.
    if (bit == 0) {
        if (base || !inUseRecord(buffer)) return;
        check_tally.marked_free.push_back(record);
        if (check_tally.marked_free.size() <= kNamedMarkedFree)
            check_finding("MFT record %lld is in use, but $MFT's bitmap marks it free.\n",
                          static_cast<long long>(record));
    }
    // Whether another file's list names an extension record its own base's
    // does not is known once every list has been read.
    if (base) {
        check_tally.unlisted.push_back({record, *base});
        return;
    }
    // The account reads its own copy: the record check patches the buffer
    // as it goes, sound or not.
    std::vector<std::uint8_t> copy = buffer;
    ntfs_tally_record(vol, record, copy, check_tally);
    const int findings = check_findings;
    ntfs_check_attr_list(vol, record, buffer, partition_offset);
    ntfs_check_record(buffer);
    if (check_findings != findings) check_tally.damaged.push_back({record, false});
}

void CNtfsEngine::ntfs_check_unlisted_records(ntfs_volume* vol, std::int64_t partition_offset) {
    for (const NtfsUnlistedRecord& u : check_tally.unlisted) {
        // The list that names it was reported; its runs are that file's.
        if (check_tally.named_elsewhere.contains(u.record)) {
            std::vector<std::uint8_t> buffer;
            if (ntfs_check_read_record(vol, u.record, buffer, partition_offset))
                ntfs_tally_record(vol, u.record, buffer, check_tally);
            continue;
        }
        check_finding(
            "MFT record %lld is an extension record of record %lld that its attribute list does not name: no file "
            "reads it (a resize that stopped leaves such records; the next resize frees them).\n",
            static_cast<long long>(u.record), static_cast<long long>(u.base));
    }
    if (!check_tally.marked_free.empty())
        check_finding("%lld MFT records in use are marked free in $MFT's bitmap: a new file may be given them.\n",
                      static_cast<long long>(check_tally.marked_free.size()));
}

std::optional<std::uint64_t> CNtfsEngine::ntfs_check_unlisted_base(ntfs_volume* vol, std::uint64_t record,
                                                                   std::span<const std::uint8_t> raw,
                                                                   std::int64_t partition_offset) {
    std::vector<std::uint8_t> m(raw.begin(), raw.end());
    RecordHeader header;
    if (openFileRecord(m, header) != Fault::None || !header.inUse() || header.baseReference == 0) return std::nullopt;
    const std::uint64_t base = recordNumberOf(header.baseReference);
    if (record < kReservedRecords || base < kReservedRecords) return std::nullopt;
    std::vector<std::uint8_t> b;
    RecordHeader bh;
    if (!ntfs_check_read_record(vol, base, b, partition_offset) || openFileRecord(b, bh) != Fault::None)
        return std::nullopt;
    const auto names = ntfs_listed_references(vol, b, header.baseReference, partition_offset);
    if (!names || names->contains(makeReference(record, header.sequenceNumber))) return std::nullopt;
    return base;
}

bool CNtfsEngine::ntfs_check_read_record(ntfs_volume* vol, std::uint64_t record, std::vector<std::uint8_t>& buffer,
                                         std::int64_t partition_offset) {
    const std::uint32_t size = vol->mft_record_size;
    buffer.assign(size, 0);
    // A short read leaves part of the record unread: as unreadable as none.
    return ntfs_attr_pread(vol->mft_na.get(), static_cast<std::int64_t>(record * size), size, buffer.data(),
                           partition_offset) == size;
}

int CNtfsEngine::ntfs_check_mft_bit(std::uint64_t record) const {
    if (record >= check_mft_bitmap_bits || record / 8 >= check_mft_bitmap.size()) return -1;
    return (check_mft_bitmap[record / 8] >> (record % 8)) & 1;
}

}  // namespace ntfs
