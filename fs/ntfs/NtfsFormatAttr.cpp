// The attributes of the new volume's records. The records are held as
// inodes of the format's volume, so the library's own record editing places
// each attribute in NTFS order (type, name, value) and fills its header.
#include <cstring>

#include "fs/ntfs/NtfsFormatState.h"
#include "fs/ntfs/NtfsLibEdit.h"

namespace ntfs {

namespace {

// The security id sits at offset 52, past the end of the 48-byte form, so a record that carries
// one needs the 72-byte form.
constexpr std::uint32_t kStdInfoShortBytes = 48;
constexpr std::uint32_t kStdInfoLongBytes = 72;
// The fixed part ends with the name's length at 64 and its namespace at 65; the UTF-16 units
// follow from 66.
constexpr std::uint32_t kFileNameFixedBytes = 66;
// Room that ntfs_fmt_add_data leaves free in the record, so that attributes added after resident
// data still fit.
constexpr std::uint32_t kResidentReserve = 512;
// Keeps bits 0 to 5, 14 and 15 of the volume flags.
constexpr std::uint16_t kVolumeFlagsMask = 0xC03F;

// The format's result code for the library failure just seen.
int resultOf(int code) {
    // Codes without a case of their own become kInvalid. Callers pass g_ntfs_errno straight after
    // the failing call, before another library call can change it.
    switch (code) {
        case kErrExists: return fmtres::kExists;
        case kErrNoSpace: return fmtres::kNotSupported;
        case kErrNoMemory: return fmtres::kNoMemory;
        default: return fmtres::kInvalid;
    }
}

// Fills the non-resident header fields and the mapping pairs of the record at `a`.
int finishNonResident(NtfsFormatState& st, ntfs_inode& rec, std::size_t a, const runlist& rl, std::int64_t clusters,
                      std::int64_t allocated, std::int64_t length, std::int64_t initialized) {
    // A view of the record, so the writes below land in the inode's own bytes.
    const edit::Record m = rec.mrec;
    // The highest VCN is inclusive: 3 clusters give 2, and an attribute without clusters gives -1.
    edit::wr64(m, a + afield::kHighestVcn, clusters - 1);
    edit::wr64(m, a + afield::kAllocatedSize, allocated);
    edit::wr64(m, a + afield::kDataSize, length);
    edit::wr64(m, a + afield::kInitializedSize, initialized);
    const std::size_t pairs = a + edit::mappingPairsOffset(m, a);
    const std::size_t end = a + edit::attrLength(m, a);
    // The pairs may use only the space between their offset and the attribute's end, which the
    // caller sized for this same runlist.
    if (ntfs_mapping_pairs_build(st.vol(), m.subspan(pairs, end - pairs), rl, 0, nullptr) != 0)
        return resultOf(g_ntfs_errno);
    return fmtres::kOk;
}

}  // namespace

int ntfs_fmt_add_resident_attr(NtfsFormatState& st, ntfs_inode& rec, std::uint32_t type, std::u16string_view name,
                               std::span<const std::uint8_t> value) {
    const int a = ntfs_resident_attr_record_add(&rec, type, name, value, static_cast<std::uint32_t>(value.size()), 0,
                                                st.offset());
    return a < 0 ? resultOf(g_ntfs_errno) : fmtres::kOk;
}

// Clusters come first, then the size of their mapping pairs, then the attribute, then the data;
// the header's sizes are filled last, once the write has succeeded. A given runlist is used as it
// stands and takes nothing from the cluster bitmap.
int ntfs_fmt_add_nonresident_attr(NtfsFormatState& st, ntfs_inode& rec, std::uint32_t type, std::u16string_view name,
                                  std::span<const std::uint8_t> value, std::int64_t length, const runlist* given,
                                  FmtWriteMode mode) {
    const std::int64_t cluster = st.vol()->cluster_size;
    // Rounds up: 5000 bytes in 4096-byte clusters take 2.
    std::int64_t clusters = (length + cluster - 1) / cluster;
    runlist rl;
    if (given != nullptr) {
        rl = *given;
        // The last element is the list's terminator, whose VCN equals the number of clusters
        // before it.
        clusters = rl.empty() ? 0 : rl[rl.size() - 1].vcn;
        // A given list may be longer than the data but must not be shorter.
        if (clusters * cluster < length) return fmtres::kInvalid;
    } else {
        auto taken = ntfs_fmt_alloc_clusters(st, clusters);
        if (!taken) return fmtres::kNoRoom;
        rl = std::move(*taken);
    }
    // Measured before the attribute is added, because the attribute is created with exactly this
    // much room for the pairs.
    const std::int64_t pairs = ntfs_get_size_for_mapping_pairs(st.vol(), rl, 0);
    if (pairs < 0) return resultOf(g_ntfs_errno);
    const int a = ntfs_non_resident_attr_record_add(&rec, type, name, 0, static_cast<int>(pairs), 0, st.offset());
    if (a < 0) return resultOf(g_ntfs_errno);
    const std::int64_t allocated = given != nullptr ? clusters * cluster : fmtRoundUp(length, cluster);
    // A deferred write counts as done: the initialized size becomes the full length although
    // nothing is on the disk yet, so the caller has to write the data later.
    std::int64_t written = length;
    if (mode != FmtWriteMode::Deferred) {
        written = ntfs_fmt_runlist_write(st, rl, value, length, mode);
        if (written < length) return fmtres::kWriteIncomplete;
    }
    return finishNonResident(st, rec, static_cast<std::size_t>(a), rl, clusters, allocated, length,
                             std::min(written, length));
}

int ntfs_fmt_add_std_info(NtfsFormatState& st, ntfs_inode& rec, std::uint32_t file_attributes,
                          std::uint32_t security_id) {
    // The 72-byte form is taken only for a nonzero security id; the bytes not set below stay zero.
    std::vector<std::uint8_t> v(security_id != 0 ? kStdInfoLongBytes : kStdInfoShortBytes, 0);
    const std::int64_t now = ntfs_fmt_now(st);
    // The four time stamps at 0, 8, 16 and 24 get one reading of the clock, so they agree.
    for (std::size_t at = 0; at < 32; at += 8) edit::wr64(v, at, now);
    edit::wr32(v, 32, file_attributes);
    if (security_id != 0) edit::wr32(v, 52, security_id);
    return ntfs_fmt_add_resident_attr(st, rec, attr::kStandardInformation, {}, v);
}

// Builds the bytes that serve both as the $FILE_NAME attribute's value and as the key of the
// directory entry, so the two agree.
std::vector<std::uint8_t> ntfs_fmt_file_name_value(std::uint64_t parent, std::int64_t time, std::int64_t allocated,
                                                   std::int64_t data_size, std::uint32_t file_attributes,
                                                   std::u16string_view name) {
    // A name of 4 characters gives 66 + 8 = 74 bytes.
    std::vector<std::uint8_t> v(kFileNameFixedBytes + 2 * name.size(), 0);
    edit::wr64(v, 0, static_cast<std::int64_t>(parent));
    for (std::size_t at = 8; at < 40; at += 8) edit::wr64(v, at, time);
    edit::wr64(v, 40, allocated);
    edit::wr64(v, 48, data_size);
    edit::wr32(v, 56, file_attributes);
    // The length has one byte, so the name must not exceed 255 units; the link functions check it
    // against kMaxNtfsNameChars beforehand.
    edit::wr8(v, 64, static_cast<std::uint8_t>(name.size()));
    // One name serves both namespaces, so no separate DOS name is needed. The nonzero value also
    // makes orderFileNames treat names that differ only in case as the same.
    edit::wr8(v, 65, static_cast<std::uint8_t>(NameSpace::Win32AndDos));
    for (std::size_t i = 0; i < name.size(); ++i) edit::wr16(v, kFileNameFixedBytes + 2 * i, name[i]);
    return v;
}

int ntfs_fmt_add_data(NtfsFormatState& st, ntfs_inode& rec, std::u16string_view name,
                      std::span<const std::uint8_t> value) {
    const std::uint32_t allocated = edit::bytesAllocated(rec.mrec);
    // A 1024-byte record may fill to 512 bytes with resident data. A record no larger than the
    // reserve is used whole, since the subtraction would leave nothing or wrap.
    const std::uint32_t limit = allocated > kResidentReserve ? allocated - kResidentReserve : allocated;
    const std::uint64_t need = std::uint64_t{edit::bytesInUse(rec.mrec)} + afield::kResidentHeaderBytes + value.size();
    if (need <= limit) return ntfs_fmt_add_resident_attr(st, rec, attr::kData, name, value);
    return ntfs_fmt_add_nonresident_attr(st, rec, attr::kData, name, value, static_cast<std::int64_t>(value.size()),
                                         nullptr, FmtWriteMode::Data);
}

// $BITMAP and $SECURITY_DESCRIPTOR stay resident whenever they fit.
static int addResidentWhenFits(NtfsFormatState& st, ntfs_inode& rec, std::uint32_t type, std::u16string_view name,
                               std::span<const std::uint8_t> value) {
    // Unlike ntfs_fmt_add_data this holds back no reserve: the value may fill the record to its
    // allocated size.
    const std::uint64_t need = std::uint64_t{edit::bytesInUse(rec.mrec)} + afield::kResidentHeaderBytes + value.size();
    if (need <= edit::bytesAllocated(rec.mrec)) return ntfs_fmt_add_resident_attr(st, rec, type, name, value);
    return ntfs_fmt_add_nonresident_attr(st, rec, type, name, value, static_cast<std::int64_t>(value.size()), nullptr,
                                         FmtWriteMode::Data);
}

int ntfs_fmt_add_bitmap_attr(NtfsFormatState& st, ntfs_inode& rec, std::u16string_view name,
                             std::span<const std::uint8_t> value) {
    return addResidentWhenFits(st, rec, attr::kBitmap, name, value);
}

int ntfs_fmt_add_sd_attr(NtfsFormatState& st, ntfs_inode& rec, std::span<const std::uint8_t> descriptor) {
    return addResidentWhenFits(st, rec, attr::kSecurityDescriptor, {}, descriptor);
}

// The label is stored without a terminator, its length being the attribute's value length. The
// longest label, 128 characters, takes 256 bytes, the maximum the attribute-definition table
// gives.
int ntfs_fmt_add_volume_name(NtfsFormatState& st, ntfs_inode& rec, std::u16string_view label) {
    std::vector<std::uint8_t> v(2 * label.size());
    for (std::size_t i = 0; i < label.size(); ++i) edit::wr16(v, 2 * i, label[i]);
    return ntfs_fmt_add_resident_attr(st, rec, attr::kVolumeName, {}, v);
}

int ntfs_fmt_add_volume_info(NtfsFormatState& st, ntfs_inode& rec, std::uint16_t flags, std::uint8_t major,
                             std::uint8_t minor) {
    // The first 8 bytes stay zero; the total of 12 is both the minimum and the maximum size in the
    // attribute-definition table.
    std::vector<std::uint8_t> v(12, 0);
    v[8] = major;
    v[9] = minor;
    edit::wr16(v, 10, flags & kVolumeFlagsMask);
    return ntfs_fmt_add_resident_attr(st, rec, attr::kVolumeInformation, {}, v);
}

// Takes the time from the first 8 bytes of $STANDARD_INFORMATION, so that a name carries its
// record's own creation time. Add that attribute before linking the record; otherwise the current
// time is used.
std::int64_t ntfs_fmt_record_creation_time(const NtfsFormatState& st, ntfs_inode& rec) {
    ntfs_attr_search_ctx ctx;
    ntfs_attr_init_search_ctx(ctx, &rec, rec.mrec);
    if (ntfs_attr_find(attr::kStandardInformation, {}, false, {}, ctx) != 0) return ntfs_fmt_now(st);
    const auto a = ntfs_attr_current(ctx);
    if (!a || a->value.size() < 8) return ntfs_fmt_now(st);
    return static_cast<std::int64_t>(*platform::le64(a->value, 0));
}

bool ntfs_fmt_data_is_nonresident(ntfs_inode& rec) {
    ntfs_attr_search_ctx ctx;
    ntfs_attr_init_search_ctx(ctx, &rec, rec.mrec);
    // Without an unnamed $DATA the answer is true, which makes linkValue keep the allocated size
    // the link gives.
    if (ntfs_attr_find(attr::kData, {}, false, {}, ctx) != 0) return true;
    return edit::attrNonResident(rec.mrec, ctx.attr);
}

}  // namespace ntfs
