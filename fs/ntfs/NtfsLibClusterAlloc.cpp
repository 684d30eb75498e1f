// Cluster allocation by zones: the MFT zone kept free for the master file
// table, data zone 1 after it and data zone 2 before it. Each zone is searched
// from its own position to its end and then from its beginning up to where the
// search started; a data request that finds every zone full gives up half of
// the MFT zone, again and again, before it fails.
#include <algorithm>
#include <vector>

#include "fs/ntfs/NtfsLibEdit.h"
#include "fs/ntfs/NtfsLibWrite.h"

namespace ntfs {

namespace {

using edit::fail;

constexpr std::int64_t kScanBytes = 8192;

enum Zone : int { kZoneMft = 1, kZoneData1 = 2, kZoneData2 = 4 };
constexpr int kAllZones = kZoneMft | kZoneData1 | kZoneData2;

struct Search {
    ntfs_volume* vol = nullptr;
    std::int64_t partition_offset = 0;
    int request = kDataZone;
    std::int64_t want = 0;
    std::int64_t next_vcn = 0;
    runlist rl;  // without its terminator until the end
    int zone = kZoneData1;
    int done = 0;
    std::int64_t pos = 0, end = 0;
    std::int64_t zone_end = 0;
    std::int64_t zone_initial = 0;  // where the search of this zone began
    std::int64_t pass1_start = 0;   // where pass 1 began, the end of pass 2
    int pass = 1, passes = 2;
    std::int64_t zone_last = -1;  // cluster after the last one taken in this zone
};

std::int64_t zoneBeginning(const ntfs_volume* vol, int zone) {
    if (zone == kZoneMft) return vol->mft_zone_start;
    return zone == kZoneData1 ? vol->mft_zone_end : 0;
}

std::int64_t mftRestart(const ntfs_volume* vol) { return vol->mft_zone_end == 0 ? 0 : vol->mft_lcn; }

// Moves the zone's search position past what this zone handed out.
void updateZonePosition(Search& s) {
    ntfs_volume* vol = s.vol;
    const std::int64_t t = s.zone_last, initial = s.zone_initial;
    if (t < 0) return;
    if (s.zone == kZoneMft) {
        if (t >= vol->mft_zone_end) vol->mft_zone_pos = mftRestart(vol);
        else if ((initial >= vol->mft_zone_pos || t > vol->mft_zone_pos) && t >= vol->mft_lcn) vol->mft_zone_pos = t;
    } else if (s.zone == kZoneData1) {
        if (t >= vol->nr_clusters) vol->data1_zone_pos = vol->mft_zone_end;
        else if ((initial >= vol->data1_zone_pos || t > vol->data1_zone_pos) && t >= vol->mft_zone_end)
            vol->data1_zone_pos = t;
    } else {
        if (t >= vol->mft_zone_start) vol->data2_zone_pos = 0;
        else if (initial >= vol->data2_zone_pos || t > vol->data2_zone_pos) vol->data2_zone_pos = t;
    }
}

void take(Search& s, std::int64_t lcn) {
    if (!s.rl.empty() && s.rl.back().lcn + s.rl.back().length == lcn) {
        ++s.rl.back().length;
    } else {
        const std::int64_t vcn = s.rl.empty() ? s.next_vcn : s.rl.back().vcn + s.rl.back().length;
        s.rl.push_back({vcn, lcn, 1});
    }
    s.zone_last = lcn + 1;
    --s.want;
}

int writeBack(Search& s, std::int64_t byte, const std::vector<std::uint8_t>& buf, std::int64_t n, const char* where) {
    const std::int64_t put = ntfs_attr_pwrite(s.vol->lcnbmp_na.get(), byte, n, buf.data(), s.partition_offset);
    if (put == n) return 0;
    const int code = put < 0 ? g_ntfs_errno : kErrIo;
    fslog::LogMessage("Bitmap writeback failed in %s code path with error code %i.\n", where, code);
    return fail(code);
}

// Scans [pos, end) of the current pass. 1 when the request is met, 0 when the
// pass ends, -1 on failure.
int scanPass(Search& s) {
    std::vector<std::uint8_t> buf(kScanBytes);
    while (s.pos < s.end) {
        const std::int64_t byte = s.pos / 8;
        const std::int64_t got =
            ntfs_attr_pread(s.vol->lcnbmp_na.get(), byte, kScanBytes, buf.data(), s.partition_offset);
        if (got < 0) return -1;
        if (got == 0) return 0;
        const std::int64_t last = std::min(got * 8, s.end - byte * 8);
        bool changed = false;
        for (std::int64_t bit = s.pos - byte * 8; bit < last; ++bit) {
            std::uint8_t& b = buf[static_cast<std::size_t>(bit / 8)];
            if (bit % 8 == 0 && b == 0xFF && bit + 8 <= last) {
                bit += 7;
                continue;
            }
            if (b & (1u << (bit % 8))) continue;
            b = static_cast<std::uint8_t>(b | (1u << (bit % 8)));
            changed = true;
            take(s, byte * 8 + bit);
            if (s.want == 0) {
                updateZonePosition(s);
                return writeBack(s, byte, buf, got, "done") == 0 ? 1 : -1;
            }
        }
        if (changed && writeBack(s, byte, buf, got, "read next buffer") != 0) return -1;
        s.pos = byte * 8 + last;
    }
    return 0;
}

// Starts the search of `zone` at `start`.
void enterZone(Search& s, int zone, std::int64_t start, std::int64_t end, int passes) {
    s.zone = zone;
    s.pos = s.zone_initial = s.pass1_start = start;
    s.end = s.zone_end = end;
    s.pass = 1;
    s.passes = passes;
    s.zone_last = -1;
}

// Picks the next zone not searched yet. False when all are done.
bool switchZone(Search& s) {
    ntfs_volume* vol = s.vol;
    for (int tries = 0; tries < 3; ++tries) {
        if (s.done == kAllZones) return false;
        const int next = (s.zone == kZoneData1 || (s.done & kZoneData1)) ? kZoneData2 : kZoneData1;
        const int target = (s.done & next) ? kZoneMft : next;
        if (s.done & target) return false;
        if (target == kZoneData1) {
            std::int64_t start = vol->data1_zone_pos;
            int passes = start == vol->mft_zone_end ? 1 : 2;
            if (start >= vol->nr_clusters) {
                start = vol->data1_zone_pos = vol->mft_zone_end;
                passes = 1;
            }
            enterZone(s, kZoneData1, start, vol->nr_clusters, passes);
        } else if (target == kZoneData2) {
            std::int64_t start = vol->data2_zone_pos;
            int passes = start == 0 ? 1 : 2;
            if (start >= vol->mft_zone_start) {
                start = vol->data2_zone_pos = 0;
                passes = 1;
            }
            enterZone(s, kZoneData2, start, vol->mft_zone_start, passes);
        } else {
            enterZone(s, kZoneMft, vol->mft_zone_pos, vol->mft_zone_end, 2);
        }
        if (zoneBeginning(vol, s.zone) != s.end) return true;
        fslog::LogMessage("Empty zone, going to done_zones_check.\n");
        s.done |= s.zone;
    }
    return false;
}

// Every zone is full: a data request takes the upper half of the MFT zone.
bool shrinkMftZone(Search& s) {
    ntfs_volume* vol = s.vol;
    if (s.request == kMftZone || vol->mft_zone_start == vol->mft_zone_end) return false;
    const std::int64_t old_end = vol->mft_zone_end;
    const std::int64_t half = (vol->mft_zone_end - vol->mft_zone_start) / 2;
    if (half > 0) {
        vol->mft_zone_end = vol->mft_zone_start + half;
    } else {
        vol->mft_zone_start = vol->mft_zone_end = vol->data2_zone_pos = 0;
    }
    if (vol->mft_zone_pos >= vol->mft_zone_end) vol->mft_zone_pos = mftRestart(vol);
    vol->data1_zone_pos = vol->mft_zone_end;
    enterZone(s, kZoneData1, vol->mft_zone_end, old_end, 1);
    s.done &= ~kZoneData1;
    return true;
}

// Where the search starts and in which zone.
void startSearch(Search& s, std::int64_t start_lcn) {
    ntfs_volume* vol = s.vol;
    const bool inMftZone = start_lcn >= vol->mft_zone_start && start_lcn < vol->mft_zone_end;
    std::int64_t start = start_lcn;
    int passes = 2;
    if (start_lcn == -1) {
        start = s.request == kDataZone ? vol->data1_zone_pos : vol->mft_zone_pos;
        passes = start == 0 ? 1 : 2;
    } else if (s.request == kDataZone && inMftZone) {
        start = vol->mft_zone_end;
        passes = 1;
    } else if (s.request == kMftZone && !inMftZone) {
        start = mftRestart(vol);
        passes = 1;
    }
    if (s.request == kMftZone) {
        enterZone(s, kZoneMft, start, vol->mft_zone_end, passes);
    } else {
        s.done |= kZoneMft;
        if (start >= vol->mft_zone_end) enterZone(s, kZoneData1, start, vol->nr_clusters, passes);
        else enterZone(s, kZoneData2, start, vol->mft_zone_start, passes);
    }
}

// Searches zone after zone until the request is met: 1, or -1.
int searchZones(Search& s) {
    for (;;) {
        const int scanned = scanPass(s);
        if (scanned != 0) return scanned;
        if (s.pass == 1 && s.passes == 2) {
            s.pass = 2;
            s.end = std::min(s.pass1_start, s.zone_end);
            s.pos = zoneBeginning(s.vol, s.zone);
            if (s.pos < s.end) continue;
        }
        updateZonePosition(s);
        s.done |= s.zone;
        if (switchZone(s)) continue;
        if (!shrinkMftZone(s)) return fail(kErrNoSpace, "No free clusters left, going to err_ret.\n");
    }
}

}  // namespace

std::optional<runlist> ntfs_cluster_alloc(ntfs_volume* vol, std::int64_t start_vcn, std::int64_t count,
                                          std::int64_t start_lcn, int zone, std::int64_t partition_offset) {
    if (vol == nullptr || count < 0 || start_lcn < -1 || !vol->lcnbmp_na || (zone != kMftZone && zone != kDataZone) ||
        start_vcn < 0) {
        fail(kErrInvalid, "Invalid arguments!\n");
        return std::nullopt;
    }
    if (count == 0) return runlist{{start_vcn, LCN_RL_NOT_MAPPED, 0}};
    Search s;
    s.vol = vol;
    s.partition_offset = partition_offset;
    s.request = zone;
    s.want = count;
    s.next_vcn = start_vcn;
    // A preferred cluster past the volume says nothing about where to look.
    startSearch(s, start_lcn >= vol->nr_clusters ? -1 : start_lcn);
    if (searchZones(s) == 1) {
        s.rl.push_back({start_vcn + count, LCN_RL_NOT_MAPPED, 0});
        return s.rl;
    }
    const int code = g_ntfs_errno;
    ntfs_cluster_free_from_rl(vol, s.rl, partition_offset);
    g_ntfs_errno = code;
    return std::nullopt;
}

}  // namespace ntfs
