// The 27 system records of a new NTFS 3.1 volume with all their attributes,
// the data of the system files, and the final protected write of the MFT and
// its mirror.
#include <cstring>

#include "format/ntfs/NtfsIndex.h"
#include "fs/ntfs/NtfsFormatState.h"
#include "fs/ntfs/NtfsLibEdit.h"

namespace ntfs {

namespace {

// Builds the system records in memory first and puts the MFT on disk in a separate, later step.
// ntfs_fmt_create_system_files lays out st.records, then fills them group by group through helpers
// that return 0 or an fmtres code, so the first failure stops the chain. The root comes before the
// other files because link enters their names in its index. ntfs_fmt_write_mft then copies the
// finished records into st.fmt_mft_buf and writes that buffer twice. Unlike the helpers, both
// entry points return 1 for success and 0 for failure.
constexpr std::uint16_t kInUse = 0x0001;
constexpr std::uint16_t kDirectory = 0x0002;
constexpr std::uint16_t kExtensionFile = 0x0004;
constexpr std::uint16_t kViewIndex = 0x0008;
constexpr std::uint32_t kSystemHidden = 0x06;
// The high bit appears only in the file names of the root and $Extend; their standard information
// goes without it.
constexpr std::uint32_t kDirHidden = 0x10000006;
constexpr std::uint32_t kViewHidden = 0x20000006;
constexpr std::uint32_t kViewHiddenArchive = 0x20000026;
constexpr std::uint32_t kNotContentIndexed = 0x2000;
constexpr std::uint32_t kSecurityIdFirst = 0x100;
constexpr std::uint32_t kSecurityIdSecond = 0x101;
constexpr int kRoot = 5;
constexpr int kExtend = 11;

// The position in this list is the MFT record number, so the order is fixed: kRootDir is 5, the
// same as kRoot, and kUpCase is 10, just before kExtend.
enum Rec { kMft = 0, kMftMirr, kLogFile, kVolume, kAttrDef, kRootDir, kBitmap, kBoot, kBadClus, kSecure, kUpCase };

// Record 0 cannot use its own number, since a sequence of 0 means "not checked" in NTFS, so it
// gets 1. The $Extend files 24 to 26 also get 1; record 5 gets 5.
std::uint16_t sequenceOf(std::int64_t record) {
    if (record == 0 || (record >= 24 && record <= 26)) return 1;
    return static_cast<std::uint16_t>(record);
}

// Takes its sequence from sequenceOf, as layoutRecords does for the record header. The two must
// match or the reference counts as stale.
std::uint64_t refOf(int record) { return makeReference(static_cast<std::uint64_t>(record), sequenceOf(record)); }

// Records 16 to 23 are laid out but stay free; 12 to 15 count as used although they never get a
// name.
bool inUse(int record) { return record <= 15 || record >= 24; }

struct StdInfo {
    std::uint32_t attributes;
    std::uint32_t securityId;
};
// A security id of 0 goes to the records that get a descriptor attribute of their own (root,
// $Volume, $AttrDef, $Boot, 12 to 15) and to the free records 16 to 23. The others name a
// descriptor kept in $Secure, so the ids must exist there.
StdInfo stdInfoOf(const NtfsFormatState& st, int record) {
    switch (record) {
        case kMft:
        case kMftMirr:
        case kLogFile:
        case kBitmap:
        case kBadClus:
        case kUpCase: return {kSystemHidden, kSecurityIdFirst};
        case kRootDir: {
            std::uint32_t a = 0x26;
            if (st.fmt_disable_indexing) a |= kNotContentIndexed;
            if (st.fmt_enable_compression) a |= fileattr::kCompressed;
            return {a, 0};
        }
        case kSecure: return {kViewHidden, kSecurityIdSecond};
        case kExtend: return {kSystemHidden, kSecurityIdSecond};
        default: return {record >= 24 ? kViewHiddenArchive : kSystemHidden, record >= 24 ? kSecurityIdSecond : 0};
    }
}

// ORs the bits in, so the in-use mark from layoutRecords survives: the root ends with 0x0001 |
// 0x0002 = 0x0003.
void setFlags(ntfs_inode& rec, std::uint16_t flags) {
    edit::wr16(rec.mrec, mrec::kFlags, static_cast<std::uint16_t>(edit::rd16(rec.mrec, mrec::kFlags) | flags));
}

// Steps 1 and 2: the records laid out, marked and given standard information.
int layoutRecords(NtfsFormatState& st) {
    ntfs_volume* vol = st.vol();
    const std::size_t rs = vol->mft_record_size;
    // Records from 27 on are laid out straight in the MFT buffer. The first 27 slots are left
    // alone, because ntfs_fmt_write_mft copies the finished records over them.
    for (std::size_t n = kFmtSystemRecords; n * rs < st.fmt_mft_buf.size(); ++n) {
        const std::span<std::uint8_t> m(st.fmt_mft_buf.data() + n * rs, rs);
        if (ntfs_mft_record_layout(vol, n, m) != 0) return fmtres::kInvalid;
        edit::wr16(m, mrec::kSequenceNumber, static_cast<std::uint16_t>(n));
    }
    st.records.clear();
    for (int n = 0; n < kFmtSystemRecords; ++n) {
        auto rec = std::make_unique<ntfs_inode>();
        rec->mft_no = static_cast<std::uint64_t>(n);
        rec->vol = vol;
        rec->mrec.assign(rs, 0);
        if (ntfs_mft_record_layout(vol, static_cast<std::uint64_t>(n), rec->mrec) != 0) return fmtres::kInvalid;
        edit::wr16(rec->mrec, mrec::kSequenceNumber, sequenceOf(n));
        if (inUse(n)) {
            setFlags(*rec, kInUse);
            // One bit per record, lowest bit first: record 26 sets bit 2 of byte 3. All bits must
            // be set before createMftAndLog passes this buffer on as $MFT's bitmap.
            st.fmt_mft_bitmap[static_cast<std::size_t>(n) / 8] |= static_cast<std::uint8_t>(1u << (n % 8));
        }
        const StdInfo info = stdInfoOf(st, n);
        if (const int r = ntfs_fmt_add_std_info(st, *rec, info.attributes, info.securityId); r != 0) return r;
        // Pushed in record order, so the vector index equals the record number, which rec relies
        // on.
        st.records.push_back(std::move(rec));
    }
    return fmtres::kOk;
}

ntfs_inode& rec(NtfsFormatState& st, int n) { return *st.records[static_cast<std::size_t>(n)]; }

// Needs the root index that createRoot prepares. The sizes are the ones the name entry shows;
// files without unnamed data pass 0 for both.
int link(NtfsFormatState& st, int n, std::u16string_view name, std::int64_t allocated, std::int64_t size,
         std::uint32_t attributes = kSystemHidden) {
    return ntfs_fmt_link_in_root(st, rec(st, n), FmtLink{refOf(kRoot), refOf(n), allocated, size, attributes, name});
}

// With 4,096-byte clusters, 2,560 becomes 4,096 and 8,192 stays as it is.
std::int64_t clusterRound(const NtfsFormatState& st, std::int64_t n) {
    const std::int64_t c = st.vol()->cluster_size;
    return (n + c - 1) / c * c;
}

int positioned(NtfsFormatState& st, int n, std::u16string_view name, const runlist& rl,
               std::span<const std::uint8_t> value, std::int64_t length, FmtWriteMode mode) {
    return ntfs_fmt_add_nonresident_attr(st, rec(st, n), attr::kData, name, value, length, &rl, mode);
}

// The root is its own parent, and the same "." value serves as its name attribute and as its index
// key, so the two cannot differ.
int createRoot(NtfsFormatState& st) {
    ntfs_inode& root = rec(st, kRoot);
    setFlags(root, kDirectory);
    edit::wr16(root.mrec, mrec::kLinkCount, 1);
    // Drops the 0x26 bits and keeps only the optional ones: with indexing disabled, 0x2026 leaves
    // 0x2000 and the name gets 0x10002006.
    const std::uint32_t attributes = kDirHidden | (stdInfoOf(st, kRoot).attributes & ~0x26u);
    const auto dot =
        ntfs_fmt_file_name_value(refOf(kRoot), ntfs_fmt_record_creation_time(st, root), 0, 0, attributes, u".");
    int r = ntfs_fmt_add_resident_attr(st, root, attr::kFileName, {}, dot);
    if (r == 0) r = ntfs_fmt_add_sd_attr(st, root, ntfs_fmt_root_sd());
    if (r == 0) r = ntfs_fmt_add_index_root(st, root, u"$I30", attr::kFileName, collation::kFileName);
    // The index is made large first because the "." entry goes into the separate index block, not
    // into the index root.
    if (r == 0) r = ntfs_fmt_upgrade_to_large_index(st, root, u"$I30");
    if (r == 0) r = ntfs_fmt_index_block_insert(st, st.fmt_root_index_block, refOf(kRoot), dot);
    return r;
}

// Steps 4 to 6: $MFT, $MFTMirr and $LogFile at the places planned for them.
int createMftAndLog(NtfsFormatState& st) {
    // Deferred, because records keep changing until every system file exists; ntfs_fmt_write_mft
    // writes the contents.
    int r = positioned(st, kMft, {}, st.fmt_rl_mft, {}, st.fmt_mft_size, FmtWriteMode::Deferred);
    if (r == 0) r = link(st, kMft, u"$MFT", clusterRound(st, st.fmt_mft_size), st.fmt_mft_size);
    if (r == 0)
        r = ntfs_fmt_add_nonresident_attr(st, rec(st, kMft), attr::kBitmap, {}, st.fmt_mft_bitmap,
                                          st.fmt_mft_bitmap_size, &st.fmt_rl_mft_bitmap, FmtWriteMode::Data);
    // Only the first run counts, here and in ntfs_fmt_write_mft, so the mirror must be one
    // contiguous run. Being whole clusters, its size is also its allocated size.
    const std::int64_t mirror = st.fmt_rl_mftmirr[0].length * st.vol()->cluster_size;
    if (r == 0) r = positioned(st, kMftMirr, {}, st.fmt_rl_mftmirr, {}, mirror, FmtWriteMode::Deferred);
    if (r == 0) r = link(st, kMftMirr, u"$MFTMirr", mirror, mirror);
    if (r == 0) r = positioned(st, kLogFile, {}, st.fmt_rl_logfile, {}, st.fmt_logfile_size, FmtWriteMode::LogFill);
    // Passed unrounded as the allocated size, so the planned log size has to be whole clusters.
    if (r == 0) r = link(st, kLogFile, u"$LogFile", st.fmt_logfile_size, st.fmt_logfile_size);
    return r;
}

int createVolumeFile(NtfsFormatState& st, std::u16string_view label) {
    ntfs_inode& v = rec(st, kVolume);
    int r = link(st, kVolume, u"$Volume", 0, 0);
    if (r == 0) r = ntfs_fmt_add_sd_attr(st, v, ntfs_fmt_system_file_sd(kVolume));
    if (r == 0) r = ntfs_fmt_add_data(st, v, {}, {});
    if (r == 0) r = ntfs_fmt_add_volume_name(st, v, label);
    if (r == 0) r = ntfs_fmt_add_volume_info(st, v, 0, 3, 1);
    return r;
}

// Steps 8 to 12: $AttrDef, $Bitmap, $Boot (and its backup) and $BadClus.
int createDataFiles(NtfsFormatState& st) {
    ntfs_volume* vol = st.vol();
    int r = ntfs_fmt_add_data(st, rec(st, kAttrDef), {}, vol->attrdef);
    // The sizes come from the constant, not from the table, so vol->attrdef must hold exactly that
    // many bytes.
    if (r == 0) r = link(st, kAttrDef, u"$AttrDef", clusterRound(st, kFmtAttrDefBytes), kFmtAttrDefBytes);
    if (r == 0) r = ntfs_fmt_add_sd_attr(st, rec(st, kAttrDef), ntfs_fmt_system_file_sd(kAttrDef));
    // No value is passed because Bitmap mode generates the bytes from the used extents, and the
    // null runlist asks for newly allocated clusters.
    if (r == 0)
        r = ntfs_fmt_add_nonresident_attr(st, rec(st, kBitmap), attr::kData, {}, {}, st.fmt_lcn_bitmap_size, nullptr,
                                          FmtWriteMode::Bitmap);
    if (r == 0) r = link(st, kBitmap, u"$Bitmap", clusterRound(st, st.fmt_lcn_bitmap_size), st.fmt_lcn_bitmap_size);
    // The boot sector, which makes the volume, is written last (ntfs_fmt_write_boot).
    if (r == 0) r = positioned(st, kBoot, {}, st.fmt_rl_boot, st.boot, kFmtBootBytes, FmtWriteMode::Deferred);
    if (r == 0) r = link(st, kBoot, u"$Boot", clusterRound(st, kFmtBootBytes), kFmtBootBytes);
    if (r == 0) r = ntfs_fmt_add_sd_attr(st, rec(st, kBoot), ntfs_fmt_system_file_sd(kBoot));
    if (r != 0) return r;
    const std::int64_t volumeBytes = vol->nr_clusters * vol->cluster_size;
    // $Bad spans the whole volume but has no data to give, so its runlist must begin with a hole:
    // ntfs_fmt_runlist_write returns the full length there without touching a cluster.
    r = positioned(st, kBadClus, u"$Bad", st.fmt_rl_bad, {}, volumeBytes, FmtWriteMode::Data);
    if (r == 0) r = ntfs_fmt_add_data(st, rec(st, kBadClus), {}, {});
    if (r == 0) r = link(st, kBadClus, u"$BadClus", 0, 0);
    return r;
}

int createSecureAndUpcase(NtfsFormatState& st) {
    ntfs_inode& secure = rec(st, kSecure);
    setFlags(secure, kViewIndex);
    int r = link(st, kSecure, u"$Secure", 0, 0, kViewHidden);
    const std::vector<std::uint8_t> sds = ntfs_fmt_build_sds();
    if (r == 0) r = ntfs_fmt_add_data(st, secure, u"$SDS", sds);
    // Both indexes must exist before ntfs_fmt_index_sds_entries fills them from the same bytes
    // that were stored as $SDS. The indexed type is 0 because a view index does not index an
    // attribute.
    if (r == 0) r = ntfs_fmt_add_index_root(st, secure, u"$SDH", 0, collation::kNtofsSecurityHash);
    if (r == 0) r = ntfs_fmt_add_index_root(st, secure, u"$SII", 0, collation::kNtofsUlong);
    if (r == 0) r = ntfs_fmt_index_sds_entries(st, sds, secure);
    if (r != 0) return r;
    const auto& up = st.vol()->upcase;
    // Two bytes per unit: the full table of 65,536 units takes 131,072 bytes.
    std::vector<std::uint8_t> bytes(up.size() * 2);
    for (std::size_t i = 0; i < up.size(); ++i) edit::wr16(bytes, 2 * i, up[i]);
    r = ntfs_fmt_add_data(st, rec(st, kUpCase), {}, bytes);
    const auto size = static_cast<std::int64_t>(bytes.size());
    if (r == 0) r = link(st, kUpCase, u"$UpCase", clusterRound(st, size), size);
    return r;
}

// Steps 15 to 18: $Extend, the reserved records 12 to 15 and $Extend's files.
int createExtend(NtfsFormatState& st) {
    ntfs_inode& extend = rec(st, kExtend);
    setFlags(extend, kDirectory);
    int r = link(st, kExtend, u"$Extend", 0, 0, kDirHidden);
    // Has to precede the loop over kFiles, whose names go into this index and not into the root's.
    if (r == 0) r = ntfs_fmt_add_index_root(st, extend, u"$I30", attr::kFileName, collation::kFileName);
    // The reserved records get empty data and a descriptor but no name, so no directory lists
    // them.
    for (int n = 12; n <= 15 && r == 0; ++n) {
        r = ntfs_fmt_add_data(st, rec(st, n), {}, {});
        if (r == 0) r = ntfs_fmt_add_sd_attr(st, rec(st, n), ntfs_fmt_system_file_sd(n));
    }
    struct ExtendFile {
        int record;
        const char16_t* name;
        const char16_t* index;
        std::uint32_t rule;
    };
    static constexpr ExtendFile kFiles[] = {{24, u"$Quota", u"$Q", collation::kNtofsUlong},
                                            {25, u"$ObjId", u"$O", collation::kNtofsUlongs},
                                            {26, u"$Reparse", u"$R", collation::kNtofsUlongs}};
    for (const ExtendFile& f : kFiles) {
        if (r != 0) break;
        ntfs_inode& file = rec(st, f.record);
        setFlags(file, kExtensionFile | kViewIndex);
        r = ntfs_fmt_link_in_extend(st, extend, file,
                                    FmtLink{refOf(kExtend), refOf(f.record), 0, 0, kViewHiddenArchive, f.name});
        if (r == 0) r = ntfs_fmt_add_index_root(st, file, f.index, 0, f.rule);
        // $Quota alone has a second index, ordered by SID; both are in place before
        // ntfs_fmt_init_quota runs.
        if (r == 0 && f.record == 24) r = ntfs_fmt_add_index_root(st, file, u"$O", 0, collation::kNtofsSid);
        if (r == 0 && f.record == 24) r = ntfs_fmt_init_quota(st, file);
    }
    return r;
}

}  // namespace

// On failure the helper's code is kept in st.fmt_errno. Data of files handled before that point
// may already be on disk.
int ntfs_fmt_create_system_files(NtfsFormatState& st) {
    int r = layoutRecords(st);
    if (r == 0) r = createRoot(st);
    if (r == 0) r = createMftAndLog(st);
    if (r == 0) r = createVolumeFile(st, st.label);
    if (r == 0) r = createDataFiles(st);
    if (r == 0) r = createSecureAndUpcase(st);
    if (r == 0) r = createExtend(st);
    if (r != 0) {
        st.fmt_errno = r;
        return 0;
    }
    return 1;
}

// Call it once the records are final, as later changes to st.records would not reach the disk. The
// buffer goes out as one piece from fmt_mft_lcn, so the MFT must be contiguous there.
// ntfs_fmt_write_at counts its padding, so both lengths must be whole sectors to compare equal.
int ntfs_fmt_write_mft(NtfsFormatState& st) {
    const std::size_t rs = st.vol()->mft_record_size;
    for (std::size_t n = 0; n < st.records.size(); ++n)
        std::memcpy(st.fmt_mft_buf.data() + n * rs, st.records[n]->mrec.data(), rs);
    const std::size_t count = st.fmt_mft_buf.size() / rs;
    // The fixup swaps the last two bytes of each protected block for the update sequence number,
    // which lets a reader detect a torn write. It must follow the copy, or the copy would
    // overwrite it.
    for (std::size_t n = 0; n < count; ++n)
        if (ntfs_mst_pre_write_fixup(std::span(st.fmt_mft_buf).subspan(n * rs, rs)) != 0) return 0;
    const std::int64_t cluster = st.vol()->cluster_size;
    // Capped at the buffer so that all.first stays in range. A 4,096-byte mirror with 1,024-byte
    // records holds records 0 to 3.
    const std::int64_t mirror =
        std::min<std::int64_t>(st.fmt_rl_mftmirr[0].length * cluster, static_cast<std::int64_t>(st.fmt_mft_buf.size()));
    const std::span<const std::uint8_t> all = st.fmt_mft_buf;
    // The mirror gets the very bytes that $MFT gets, so the two always agree.
    const bool ok =
        ntfs_fmt_write_at(st, all, st.fmt_mft_lcn * cluster) == static_cast<std::int64_t>(all.size()) &&
        ntfs_fmt_write_at(st, all.first(static_cast<std::size_t>(mirror)), st.fmt_mftmirr_lcn * cluster) == mirror;
    // Puts the replaced bytes back, so the buffer holds plain records again whether or not the
    // writes succeeded.
    for (std::size_t n = 0; n < count; ++n) ntfs_mst_post_write_fixup(std::span(st.fmt_mft_buf).subspan(n * rs, rs));
    return ok ? 1 : 0;
}

}  // namespace ntfs
