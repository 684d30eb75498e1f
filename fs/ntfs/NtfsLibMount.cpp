// Mounting: boot sector, $MFT by hand, the mirror check and the system files
// the library needs ($Bitmap, $UpCase, $Volume, $AttrDef).
#include <algorithm>
#include <cstring>
#include <limits>

#include "format/ntfs/NtfsBootSector.h"
#include "format/ntfs/NtfsRecord.h"
#include "fs/FsErrorLog.h"
#include "fs/ntfs/NtfsError.h"
#include "fs/ntfs/NtfsLib.h"
#include "fs/ntfs/NtfsLibDevice.h"
#include "fs/ntfs/NtfsLibWrite.h"
#include "fs/ntfs/NtfsSystemFiles.h"
#include "platform/System.h"

namespace ntfs {

namespace {

// The volume's own tables are never larger than these; a field that claims
// more is corrupt and must not make the mount allocate it.
constexpr std::int64_t kMaxUpcaseBytes = 2 * kDefaultUpcaseEntries;
// The cap also fits a 32-bit signed integer, so loadAttrDef can narrow the size without losing
// bits.
constexpr std::int64_t kMaxAttrDefBytes = 1 << 20;
// The mount compares $MFT and $MFTMirr this many bytes at a time.
constexpr std::uint32_t kMirrorPieceBytes = 64 * 1024;

// Returns -1 in every case, so a caller can log, set the code and fail in one return statement. A
// null message sets the code alone, for failures already logged further down. Callers often pass
// g_ntfs_errno itself; it is copied as an argument before the logging runs, so the lower layer's
// code survives.
int failMount(int code, const char* message) {
    if (message != nullptr) fslog::LogMessage("%s", message);
    g_ntfs_errno = code;
    return -1;
}

// A read of $MFT's or $MFTMirr's records that fell short; the disk's own
// refusal is named as such.
int failMftRead(const ntfs_volume* vol, int code, const char* message) {
    // This line is added to the caller's own message, which still follows through failMount.
    if (ntfs_device_failures_seen(vol->dev).read) fslog::LogMessage("Read MFT sector error.");
    return failMount(code, message);
}

// The result is a temporary. Callers that pass its c_str() to failMount rely on it living until
// the end of that full expression, which is long enough for the message to be logged.
std::string withAdvice(const char* text) { return std::string(text) + " " + fslog::kCheckAdvice; }

// One text for each way mapAllExtents can reject an extent, so that $MFT and $Bitmap share one
// walk. The strings are owned because withAdvice builds some of them at run time.
struct ExtentMessages {
    std::string resident, compressed, decode, backwards;
};

// Maps every extent of `na`'s unnamed $DATA in order, checking that each is a
// plain non-resident extent that follows the one before.
int mapAllExtents(ntfs_inode* ni, ntfs_attr* na, const ExtentMessages& text, std::int64_t& highest,
                  std::int64_t partition_offset) {
    auto ctx = ntfs_attr_get_search_ctx(ni);
    // The key of the next lookup: 0 at first, then one past the highest VCN of the extent just
    // mapped. After an extent covering 0 to 99 the lookup asks for 100.
    std::int64_t next_vcn = 0;
    bool seen = false;
    highest = 0;
    while (ntfs_attr_lookup(attr::kData, {}, false, next_vcn, {}, *ctx, partition_offset) == 0) {
        const auto a = ntfs_attr_current(*ctx);
        if (!a || !a->nonResident) return failMount(kErrIo, text.resident.c_str());
        if (a->isCompressed() || a->isEncrypted()) return failMount(kErrIo, text.compressed.c_str());
        // The runs gathered so far go in with the new extent and the result replaces them, so
        // na->rl grows extent by extent. If decoding fails, na->rl is not assigned and
        // g_ntfs_errno stays as the decoder left it.
        auto rl = ntfs_runpairs_to_runlist(ni->vol, *a, &na->rl);
        if (!rl) {
            fslog::LogMessage("%s", text.decode.c_str());
            return -1;
        }
        na->rl = std::move(*rl);
        seen = true;
        highest = static_cast<std::int64_t>(a->highestVcn);
        next_vcn = highest + 1;
        // A highestVcn of -1 gives 0 here. Going on would look up VCN 0 again and find the same
        // extent, so the walk stops.
        if (next_vcn <= 0) break;
        // An extent must not end before it starts: a lowest VCN of 100 with a highest of 50 gives
        // 51 here and is refused. This keeps the lookup key from moving backwards.
        if (next_vcn < static_cast<std::int64_t>(a->lowestVcn)) return failMount(kErrIo, text.backwards.c_str());
    }
    // The loop normally ends when a lookup finds nothing more. With no extent seen, 1 means the
    // attribute does not exist and -1 means the lookup failed for another reason. With at least
    // one seen the result is 0, and it is up to the caller to compare highest with the allocated
    // size, as ntfs_mft_load does.
    if (!seen) return g_ntfs_errno == kErrNotFound ? 1 : -1;
    return 0;
}

// Sets aside an eighth of the volume, starting at $MFT, as the MFT zone and derives the data zones
// from it. It divides by cluster_size and relies on mft_lcn lying inside the volume, so it may run
// only after ntfs_boot_sector_parse has succeeded.
void computeZones(ntfs_volume& vol) {
    vol.mft_zone_multiplier = 1;
    std::int64_t zone = vol.nr_clusters >> 3;
    vol.mft_zone_pos = vol.mft_lcn;
    vol.mft_zone_start = vol.mft_lcn;
    const std::int64_t cs = vol.cluster_size, rs = vol.mft_record_size;
    // The cluster up to which $MFT counts as lying at the front of the volume, and never less than
    // the room of 16 records. With 4096-byte clusters and 1024-byte records the first formula
    // gives 16383 / 4096 = 3; 3 clusters hold less than 16384 bytes, so the second one raises it
    // to 4.
    std::int64_t standard = (2 * cs + 8 * rs - 1) / cs;
    if (standard * cs < 16 * rs) standard = (16 * rs + cs - 1) / cs;
    // When $MFT lies this close to the front, the zone is stretched back to cluster 0 to take in
    // the clusters before it.
    if (vol.mft_zone_start <= standard) vol.mft_zone_start = 0;
    // The parse guarantees mft_lcn < nr_clusters, so halving ends.
    vol.mft_zone_end = vol.mft_lcn + zone;
    // With 800,000 clusters and $MFT at 786,432 the zone starts at 100,000 clusters and is halved
    // to 50,000, 25,000 and 12,500, where the end, 798,932, falls inside the volume. At worst the
    // zone shrinks to 0 and the end equals mft_lcn.
    while (vol.mft_zone_end >= vol.nr_clusters) {
        zone >>= 1;
        vol.mft_zone_end = vol.mft_lcn + zone;
    }
    vol.data1_zone_pos = vol.mft_zone_end;
    vol.data2_zone_pos = 0;
    vol.mft_data_pos = 24;
}

// Loads the attribute list of $MFT's base record into the inode, both as raw bytes and as parsed
// entries. Having no list is a success, since a small $MFT keeps its attributes in the one record.
// ntfs_mft_load calls this before it opens $DATA, so the list is in place when the extents are
// looked up.
int readAttributeListOf(ntfs_inode& ni, ntfs_attr_search_ctx& ctx, std::int64_t partition_offset) {
    if (ntfs_attr_lookup(attr::kAttributeList, {}, false, 0, {}, ctx, partition_offset) != 0) {
        if (g_ntfs_errno == kErrNotFound) return 0;
        return failMount(kErrIo, "Error: $MFT has corrupt attribute list.\n");
    }
    // The flag is set before the list is read. A failure further down leaves the inode half
    // filled, which is acceptable because ntfs_mft_load then drops the whole inode.
    ni.state |= kInodeAttrList;
    const auto a = ntfs_attr_current(ctx);
    // A missing attribute counts as length 0 and is refused by the next check, so the dereference
    // of `a` further down is reached only with a value. The upper limit is applied before the
    // buffer is allocated.
    const std::int64_t length = a ? ntfs_get_attribute_value_length(&*a) : 0;
    if (length <= 0 || length > kMaxAttrListBytes)
        return failMount(kErrIo, "Error: $MFT/$ATTRIBUTE_LIST has invalid length.\n");
    ni.attr_list.assign(static_cast<std::size_t>(length), 0);
    const std::int64_t got = ntfs_get_attribute_value(ni.vol, *a, ni.attr_list, partition_offset);
    if (got == 0) return failMount(kErrIo, "Error: failed to get value of $MFT/$ATTRIBUTE_LIST.\n");
    if (got != length)
        return failMount(kErrIo, "Error: got unexpected amount of data when reading $MFT/$ATTRIBUTE_LIST.\n");
    ni.attr_list_size = static_cast<std::uint32_t>(length);
    AttributeListWalker walker(ni.attr_list);
    while (auto entry = walker.next()) ni.attr_list_entries.push_back(*entry);
    // The walk ends in the same way after the last entry and at a malformed one, so the fault has
    // to be asked for separately.
    if (walker.fault() != Fault::None) return failMount(kErrIo, "Error: $MFT has corrupt attribute list.\n");
    return 0;
}

// Reads the first $MFT record straight from the device at the cluster the boot sector names,
// because no runlist for $MFT exists yet. Cluster 786,432 with 4096-byte clusters is byte
// 3,221,225,472 of the volume.
int loadMftRecord(ntfs_volume* vol, std::int64_t partition_offset) {
    vol->mft_ni = ntfs_inode_allocate(vol);
    vol->mft_ni->mrec.assign(vol->mft_record_size, 0);
    const std::int64_t got = ntfs_mst_pread(vol->dev, vol->mft_lcn * vol->cluster_size, 1, vol->mft_record_size,
                                            vol->mft_ni->mrec.data(), partition_offset);
    if (got != 1) {
        // A result of -1 comes with a code already set; a short read does not, so it gets one
        // here.
        if (got != -1) g_ntfs_errno = kErrIo;
        return failMftRead(vol, g_ntfs_errno, "Error reading $MFT");
    }
    // A count of 1 says that the block was read, not that its fixup worked: ntfs_mst_pread does
    // not pass fixup failures on. A torn record shows up only through the BAAD magic that the
    // fixup leaves in the buffer.
    const auto header = decodeRecordHeader(vol->mft_ni->mrec);
    if (header->magic == kBaadMagic)
        return failMount(kErrIo, "Error: Incomplete multi sector transfer detected in $MFT.\n");
    if (header->magic != kFileMagic) return failMount(kErrIo, "Error: $MFT has invalid magic.\n");
    // The first attribute has to start inside the record, or a search through it would begin past
    // the buffer.
    if (header->attributesOffset >= vol->mft_record_size) return failMount(kErrIo, "Error: $MFT is corrupt.\n");
    return 0;
}

// Records [first, first + n) of $MFT and of $MFTMirr, compared: 0 or -1.
int checkMirrorPiece(ntfs_volume* vol, int first, int n, std::vector<std::uint8_t>& mft,
                     std::vector<std::uint8_t>& mirr, std::int64_t partition_offset) {
    // Both buffers must have room for n records; checkMirror sizes them for its largest piece and
    // reuses them.
    const std::size_t rs = vol->mft_record_size;
    const std::int64_t pos = static_cast<std::int64_t>(first) * vol->mft_record_size;
    const std::int64_t a =
        ntfs_attr_mst_pread(vol->mft_na.get(), pos, n, vol->mft_record_size, mft.data(), partition_offset);
    if (a == -1) return failMftRead(vol, g_ntfs_errno, "Failed to read $MFT.");
    // A short count carries no error code of its own, unlike the -1 above, so kErrIo is supplied.
    if (a != n) return failMftRead(vol, kErrIo, "Failed to read $MFT, unexpected length.");
    const std::int64_t b =
        ntfs_attr_mst_pread(vol->mftmirr_na.get(), pos, n, vol->mft_record_size, mirr.data(), partition_offset);
    if (b == -1) return failMftRead(vol, g_ntfs_errno, "Failed to read $MFTMirr.");
    if (b != n) return failMftRead(vol, kErrIo, "Failed to read $MFTMirr, unexpected length.");
    for (int i = 0; i < n; ++i) {
        const std::span<const std::uint8_t> m(mft.data() + i * rs, rs), c(mirr.data() + i * rs, rs);
        for (const auto& copy : {m, c}) {
            const auto header = decodeRecordHeader(copy);
            // The magic is demanded only of records in use, and in either copy. A free record may
            // hold something else without failing the mount.
            if (!header->inUse()) continue;
            if (header->magic == kBaadMagic)
                return failMount(kErrIo, "$MFT error: Incomplete multi sector transfer detected.\n");
            if (header->magic != kFileMagic) return failMount(kErrIo, "$MFT error: Invalid mft record.\n");
        }
        // Only the bytes that $MFT's copy says are in use have to match; what follows them may
        // differ. The size is capped at the record, so memcmp stays inside both copies. It is 0
        // when the $MFT copy has no FILE magic, and then nothing is compared.
        const std::uint32_t used = ntfs_mft_record_get_data_size(m);
        if (std::memcmp(m.data(), c.data(), used) != 0)
            return failMount(kErrIo, withAdvice("$MFTMirr does not match $MFT.").append("\n").c_str());
    }
    return 0;
}

// With 1024-byte records a piece is 64 records, so a mirror of 2,048 takes 32 rounds and one of 4
// takes a single short one. The lower bound of 1 keeps the loop advancing if a record is larger
// than a piece.
int checkMirror(ntfs_volume* vol, std::int64_t partition_offset) {
    // In pieces: the mirror of a volume of 2 MiB clusters holds 2,048 records.
    const int per = std::max(1, static_cast<int>(kMirrorPieceBytes / vol->mft_record_size));
    std::vector<std::uint8_t> mft(static_cast<std::size_t>(per) * vol->mft_record_size), mirr(mft.size());
    for (int first = 0; first < vol->mftmirr_size; first += per)
        if (checkMirrorPiece(vol, first, std::min(per, vol->mftmirr_size - first), mft, mirr, partition_offset) != 0)
            return -1;
    return 0;
}

// Opens $Bitmap and maps its whole runlist at mount time. Inode and attribute both stay on the
// volume, because the attribute reads through the inode.
int openBitmap(ntfs_volume* vol, std::int64_t partition_offset) {
    vol->lcnbmp_ni = ntfs_inode_open(vol, kBitmapRecord, partition_offset);
    if (!vol->lcnbmp_ni) return failMount(g_ntfs_errno, "Failed to open inode.\n");
    vol->lcnbmp_na = ntfs_attr_open(vol->lcnbmp_ni.get(), attr::kData, {}, partition_offset);
    if (!vol->lcnbmp_na) return failMount(g_ntfs_errno, "Failed to open ntfs attribute");
    const std::string resident =
        withAdvice("$MFT must be non-resident but a resident extent was found. $MFT is corrupt.");
    const ExtentMessages text{resident, resident, "runpairs to runlist failed.",
                              withAdvice("$MFT has corrupt attribute list attribute.")};
    std::int64_t highest = 0;
    // Here a missing attribute (1) and a failed walk (-1) are treated alike. The null message
    // avoids a second log line after the one mapAllExtents writes for a bad extent.
    if (mapAllExtents(vol->lcnbmp_ni.get(), vol->lcnbmp_na.get(), text, highest, partition_offset) != 0)
        return failMount(kErrIo, nullptr);
    // This counts the clusters the bitmap itself occupies, not those its bits describe. A volume
    // of 1,000,000 clusters needs 125,000 bytes of bits, which is 31 clusters of 4096 bytes.
    const std::int64_t clusters = vol->lcnbmp_na->allocated_size / vol->cluster_size;
    if (clusters <= 0 || clusters > vol->nr_clusters) return failMount(kErrIo, nullptr);
    return 0;
}

// Replaces the default table from ntfs_volume_startup with the volume's own. Inode and attribute
// are local, and the attribute is declared second so that it is destroyed before the inode it
// reads through.
int loadUpcase(ntfs_volume* vol, std::int64_t partition_offset) {
    ntfs_inode_ptr ni = ntfs_inode_open(vol, kUpcaseRecord, partition_offset);
    if (!ni) return failMount(g_ntfs_errno, "Failed to open inode $UpCase.");
    ntfs_attr_ptr na = ntfs_attr_open(ni.get(), attr::kData, {}, partition_offset);
    if (!na) return failMount(g_ntfs_errno, "Failed to open ntfs attribute of $UpCase");
    if (na->data_size > kMaxUpcaseBytes)
        return failMount(kErrInvalid, "Error: Upcase table is too big (max 32-bit allowed).\n");
    // Entries are two bytes wide, so an odd last byte is dropped: 131,071 bytes become 131,070, or
    // 65,535 entries. A size of 1 becomes 0 and is refused below.
    const std::int64_t bytes = na->data_size & ~1LL;
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(bytes));
    // The volume's table is touched only after the full length has arrived.
    if (bytes == 0 || ntfs_attr_pread(na.get(), 0, bytes, raw.data(), partition_offset) != bytes)
        return failMount(kErrIo, "Amount of data read does not correspond to expected length!\n");
    vol->upcase_len = static_cast<std::uint32_t>(bytes / 2);
    vol->upcase.assign(vol->upcase_len, 0);
    // The table is little-endian on disk. The buffer holds exactly two bytes for each entry, so no
    // index runs past it.
    for (std::uint32_t i = 0; i < vol->upcase_len; ++i) vol->upcase[i] = *platform::le16(raw, 2 * i);
    return 0;
}

// Version and flags are required and the volume name is optional. The inode stays on the volume
// after the call, and ntfs_umount writes it back if it has become dirty.
int loadVolumeInformation(ntfs_volume* vol, std::int64_t partition_offset) {
    vol->vol_ni = ntfs_inode_open(vol, kVolumeRecord, partition_offset);
    if (!vol->vol_ni) return failMount(g_ntfs_errno, "Failed to open inode $Volume");
    auto ctx = ntfs_attr_get_search_ctx(vol->vol_ni.get());
    if (ntfs_attr_lookup(attr::kVolumeInformation, {}, false, 0, {}, *ctx, partition_offset) != 0)
        return failMount(g_ntfs_errno, "$ ATTR_CONTENT_0x70 attribute not found in $Volume?!?\n");
    const auto info = ntfs_attr_current(*ctx);
    if (!info || info->nonResident)
        return failMount(kErrIo, "Error: Attribute $ ATTR_CONTENT_0x70 must be resident (and it isn't)!\n");
    const auto decoded = decodeVolumeInformation(info->value);
    if (!decoded) return failMount(kErrIo, "Error: Attribute $ATTR_CONTENT_0x70 in $Volume is corrupt!\n");
    vol->major_ver = decoded->majorVersion;
    vol->minor_ver = decoded->minorVersion;
    vol->vol_flags = decoded->flags;
    // Attributes are stored in ascending type order and $VOLUME_NAME (0x60) comes before
    // $VOLUME_INFORMATION (0x70). Without a restart the search would go on from behind the name.
    ntfs_attr_reinit_search_ctx(*ctx);
    vol->vol_name.clear();
    if (ntfs_attr_lookup(attr::kVolumeName, {}, false, 0, {}, *ctx, partition_offset) != 0) {
        // A volume without a label is valid and keeps the name cleared above.
        if (g_ntfs_errno == kErrNotFound) return 0;
        return failMount(
            g_ntfs_errno,
            withAdvice(
                "Error: Lookup of $VOLUME_NAME attribute in $Volume failed.  This probably means something is corrupt.")
                .append("\n")
                .c_str());
    }
    const auto name = ntfs_attr_current(*ctx);
    if (!name || name->nonResident) return failMount(kErrIo, "Error: Attribute $VOLUME_NAME must be resident!\n");
    // The label is stored as UTF-16 but kept in the OEM code page, so vol_name must not be treated
    // as Unicode text.
    vol->vol_name = platform::Utf16ToOem(utf16FromBytes(name->value));
    return 0;
}

// Follows the same steps as loadUpcase but keeps the table as raw bytes, without decoding any
// entry.
int loadAttrDef(ntfs_volume* vol, std::int64_t partition_offset) {
    ntfs_inode_ptr ni = ntfs_inode_open(vol, kAttrDefRecord, partition_offset);
    if (!ni) return failMount(g_ntfs_errno, "Failed to open inode $AttrDef.");
    ntfs_attr_ptr na = ntfs_attr_open(ni.get(), attr::kData, {}, partition_offset);
    if (!na) return failMount(g_ntfs_errno, "Failed to open ntfs attribute");
    if (na->data_size > kMaxAttrDefBytes)
        return failMount(kErrInvalid, "Error: Attribute definition table is too big (max 32-bit allowed).\n");
    vol->attrdef_len = static_cast<std::int32_t>(na->data_size);
    vol->attrdef.assign(static_cast<std::size_t>(na->data_size), 0);
    if (ntfs_attr_pread(na.get(), 0, na->data_size, vol->attrdef.data(), partition_offset) != na->data_size)
        return failMount(kErrIo, "Amount of data read does not correspond to expected length!\n");
    return 0;
}

}  // namespace

// The resets are written out so that the order does not depend on how the members are declared. A
// volume whose mount failed half way comes through here too, and resetting an empty pointer does
// nothing.
ntfs_volume::~ntfs_volume() {
    // Attributes before the inodes they read through; $MFT last, since every
    // other inode was read through it.
    vol_ni.reset();
    lcnbmp_na.reset();
    lcnbmp_ni.reset();
    mftbmp_na.reset();
    mftmirr_na.reset();
    mftmirr_ni.reset();
    mft_na.reset();
    mft_ni.reset();
}

// Gives the position of the lowest set bit, counted from 1, or 0 when no bit is set. For a power
// of two, one less is the shift: 4096 gives 13, and so 12 bits.
int ntfs_ffs(std::uint32_t value) {
    for (int i = 1; i <= 32; ++i, value >>= 1)
        if (value & 1) return i;
    return 0;
}

bool ntfs_boot_sector_is_ntfs(std::span<const std::uint8_t> bs) { return checkBootSector(bs) == BootFault::None; }

// The code is set in advance so that each plain return of -1 reports it. It is still set after a
// success, so only the return value tells the two apart. Fields are filled in as the checks go,
// and after a failure the volume is only partly set and has to be discarded.
int ntfs_boot_sector_parse(ntfs_volume* vol, std::span<const std::uint8_t> bs) {
    g_ntfs_errno = kErrInvalid;
    const auto boot = decodeBootSector(bs);
    // The zero test has to come before the division by sectorsPerCluster below.
    if (!boot || boot->sectorsPerCluster == 0 || (boot->sectorsPerCluster & (boot->sectorsPerCluster - 1)) != 0)
        return -1;
    vol->sector_size = boot->bytesPerSector;
    // Rounds down, so sectors that do not fill a last cluster are not counted: 1,000,007 sectors
    // at 8 per cluster give 125,000 clusters.
    vol->nr_clusters = static_cast<std::int64_t>(boot->totalSectors / boot->sectorsPerCluster);
    vol->mft_lcn = static_cast<std::int64_t>(boot->mftLcn);
    vol->mftmirr_lcn = static_cast<std::int64_t>(boot->mftMirrorLcn);
    // $MFT must start inside the volume, or the MFT zone could never end in it.
    if (vol->nr_clusters <= 0 || vol->mft_lcn < 0 || vol->mft_lcn >= vol->nr_clusters || vol->mftmirr_lcn < 0 ||
        vol->mftmirr_lcn > vol->nr_clusters)
        return -1;
    const auto isPow2 = [](std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; };
    vol->cluster_size = boot->clusterSize;
    // The shift counts below describe a size exactly only if it is a power of two. Being nonzero
    // also matters, since cluster and record sizes are used as divisors throughout the mount.
    if (!isPow2(vol->cluster_size) || !isPow2(boot->fileRecordSize) || !isPow2(boot->indexBlockSize) ||
        boot->fileRecordSize > kMaxRecordSize || boot->indexBlockSize > kMaxRecordSize)
        return -1;
    vol->cluster_size_bits = ntfs_ffs(vol->cluster_size) - 1;
    vol->mft_record_size = boot->fileRecordSize;
    vol->mft_record_size_bits = ntfs_ffs(vol->mft_record_size) - 1;
    vol->indx_record_size = boot->indexBlockSize;
    vol->indx_record_size_bits = ntfs_ffs(vol->indx_record_size) - 1;
    // The mirror covers four records or one whole cluster, whichever is more. With 1024-byte
    // records, clusters of 512 or 4096 bytes give 4 and clusters of 2 MiB give 2,048.
    vol->mftmirr_size =
        vol->cluster_size < 4 * vol->mft_record_size ? 4 : static_cast<int>(vol->cluster_size / vol->mft_record_size);
    return 0;
}

// Returns the volume's length in bytes, backup boot sector included, rounded up to whole device
// sectors. An unusable boot sector or a sector size of 0 gives 0, and a length too large for a
// signed 64-bit value gives that type's maximum.
std::int64_t ntfs_volume_extent(std::span<const std::uint8_t> bs, std::uint32_t device_sector_size) {
    const auto boot = decodeBootSector(bs);
    if (!boot || boot->bytesPerSector == 0 || device_sector_size == 0) return 0;
    constexpr std::uint64_t kMost = std::numeric_limits<std::int64_t>::max();
    // The backup boot sector follows the last sector the boot sector counts.
    const std::uint64_t sectors = boot->totalSectors + 1;
    // The sum above is unsigned and could wrap to 0 for the largest count, so totalSectors is
    // tested on its own before the sum is used. Dividing the limit avoids overflow in the
    // multiplication that follows.
    if (boot->totalSectors >= kMost || sectors > kMost / boot->bytesPerSector) return static_cast<std::int64_t>(kMost);
    const std::uint64_t bytes = sectors * boot->bytesPerSector;
    const std::uint64_t unit = device_sector_size;
    // Leaves headroom for the rounding below, which adds up to unit - 1.
    if (bytes > kMost - unit) return static_cast<std::int64_t>(kMost);
    // With 512-byte sectors counted and a device sector of 4096, a count of 7 gives 8 * 512 = 4096
    // and stays as it is, while a count of 8 gives 4608 and is rounded up to 8192.
    return static_cast<std::int64_t>((bytes + unit - 1) / unit * unit);
}

// Takes the mount as far as a loaded $MFT and a located $MFTMirr. Each stage uses what the one
// before stored in the volume. On failure the unique pointer frees whatever was opened, and
// g_ntfs_errno holds the reason.
ntfs_volume_ptr ntfs_volume_startup(ntfs_device dev, std::int64_t partition_offset) {
    if (!dev.valid()) {
        fslog::LogMessage(platform::GetLastError() == platform::kErrorSharingViolation
                              ? "Cannot access the file because it is being used by another process."
                              : "Cannot not access drive.");
        g_ntfs_errno = kErrInvalid;
        return nullptr;
    }
    // What ntfs_mount_error and ntfs_device_failure_or read starts afresh
    // with each mount.
    g_ntfs_errno = 0;
    ntfs_device_failures_clear(dev);
    auto vol = std::make_unique<ntfs_volume>();
    vol->dev = dev;
    vol->upcase_len = kDefaultUpcaseEntries;
    vol->upcase.assign(kDefaultUpcaseEntries, 0);
    // Steps that run before loadUpcase, such as opening system files, find this table in the
    // volume.
    ntfs_upcase_table_build(vol->upcase);
    std::vector<std::uint8_t> bs(kBootSectorBytes);
    // This read uses the device as it was passed in, because the volume's length is known only
    // from the boot sector itself.
    const std::int64_t got = ntfs_pread(dev, 0, kBootSectorBytes, bs.data(), partition_offset);
    if (got != static_cast<std::int64_t>(kBootSectorBytes)) {
        // A short read sets no code, while -1 keeps the one the read left.
        if (got != -1) g_ntfs_errno = kErrInvalid;
        // A disk that refused the read is no partition too small for a boot sector.
        if (ntfs_device_failures_seen(dev).read) fslog::LogMessage("The boot sector cannot be read.");
        else
            fslog::LogMessage(got == 0 ? "Error: partition is smaller than bootsector size. Weird!\n"
                                       : "Error reading bootsector.");
        return nullptr;
    }
    if (!ntfs_boot_sector_is_ntfs(bs)) {
        failMount(kErrInvalid, NtfsErrorText(NtfsError::NotNtfs));
        return nullptr;
    }
    if (ntfs_boot_sector_parse(vol.get(), bs) != 0) {
        fslog::LogMessage("Failed to parse ntfs bootsector.");
        return nullptr;
    }
    // From here on the volume uses a device limited to its own extent, so this has to come after
    // the parse and before $MFT is read.
    vol->dev = ntfs_device_window(dev, partition_offset, ntfs_volume_extent(bs, dev.sector_size));
    computeZones(*vol);
    // $MFT has to come first: $MFTMirr is opened by its record number, and that record is read
    // through $MFT.
    if (ntfs_mft_load(vol.get(), partition_offset) != 0) {
        fslog::LogMessage("Failed to load $MFT.");
        return nullptr;
    }
    if (ntfs_mftmirr_load(vol.get(), partition_offset) != 0) {
        fslog::LogMessage("Failed to load $MFTMirr.");
        return nullptr;
    }
    return vol;
}

// $MFT describes its own location, so it is loaded in steps: the base record from the boot
// sector's address, then its attribute list, then the $DATA runlist, then $BITMAP. On failure the
// attribute is released before the inode it reads through.
int ntfs_mft_load(ntfs_volume* vol, std::int64_t partition_offset) {
    const auto cleanup = [vol](int result) {
        if (result != 0) {
            vol->mft_na.reset();
            vol->mft_ni.reset();
        }
        return result;
    };
    if (loadMftRecord(vol, partition_offset) != 0) return cleanup(-1);
    auto ctx = ntfs_attr_get_search_ctx(vol->mft_ni.get());
    if (readAttributeListOf(*vol->mft_ni, *ctx, partition_offset) != 0) return cleanup(-1);
    vol->mft_na = ntfs_attr_open(vol->mft_ni.get(), attr::kData, {}, partition_offset);
    if (!vol->mft_na) return cleanup(failMount(g_ntfs_errno, "Failed to open ntfs attribute."));
    const ExtentMessages text{
        withAdvice("$MFT must be non-resident but a resident extent was found. $MFT is corrupt."),
        withAdvice("$MFT must be uncompressed and unencrypted but a compressed/encrypted extent was found."),
        "ntfs_runpairs_to_runlist() failed", withAdvice("$MFT has corrupt attribute list attribute.")};
    std::int64_t highest = 0;
    // The extents are mapped from VCN 0 upwards because a later one may be described in a record
    // that only the earlier ones make readable.
    const int mapped = mapAllExtents(vol->mft_ni.get(), vol->mft_na.get(), text, highest, partition_offset);
    if (mapped < 0) return cleanup(-1);
    if (mapped > 0)
        return cleanup(failMount(kErrIo, withAdvice("$MFT/$DATA attribute not found. $MFT is corrupt.").c_str()));
    // Despite its name this is the number of allocated clusters, one more than the last VCN. With
    // 1,048,576 bytes in 4096-byte clusters it is 256, and highest must be 255; a lower value
    // means that some extents were not found.
    const std::int64_t last_vcn = vol->mft_na->allocated_size / vol->cluster_size;
    if (highest != 0 && highest != last_vcn - 1)
        return cleanup(failMount(
            kErrIo, withAdvice("Failed to load the complete runlist for $MFT/$DATA. Bug or corrupt $MFT.").c_str()));
    // Opened last, so a failure here leaves nothing but $DATA and the inode to release.
    vol->mftbmp_na = ntfs_attr_open(vol->mft_ni.get(), attr::kBitmap, {}, partition_offset);
    if (!vol->mftbmp_na) return cleanup(failMount(g_ntfs_errno, "Failed to open $MFT/$BITMAP"));
    return 0;
}

// Checks that $MFTMirr lies exactly where the boot sector puts it. The contents are compared
// later, by checkMirror. It needs $MFT loaded, since the mirror's inode is opened through it.
int ntfs_mftmirr_load(ntfs_volume* vol, std::int64_t partition_offset) {
    const auto cleanup = [vol](int result) {
        if (result != 0) {
            vol->mftmirr_na.reset();
            vol->mftmirr_ni.reset();
        }
        return result;
    };
    vol->mftmirr_ni = ntfs_inode_open(vol, kMftMirrRecord, partition_offset);
    if (!vol->mftmirr_ni) return cleanup(failMount(g_ntfs_errno, "Failed to open inode $MFTMirr."));
    vol->mftmirr_na = ntfs_attr_open(vol->mftmirr_ni.get(), attr::kData, {}, partition_offset);
    if (!vol->mftmirr_na) return cleanup(failMount(g_ntfs_errno, "Failed to open $MFTMirr/$DATA"));
    if (!vol->mftmirr_na->nonResident() || ntfs_attr_map_runlist(vol->mftmirr_na.get(), 0, partition_offset) != 0)
        return cleanup(failMount(kErrIo, "Failed to map runlist of $MFTMirr/$DATA"));
    // The clusters the mirrored records take up, rounded up: four 1024-byte records need 8
    // clusters of 512 bytes or 1 of 4096.
    const std::int64_t n =
        (static_cast<std::int64_t>(vol->mftmirr_size) * vol->mft_record_size + vol->cluster_size - 1) /
        vol->cluster_size;
    // The mirror must be one unbroken run from VCN 0, followed directly by the end marker at VCN
    // n. A fragmented or longer mirror differs in one of the two entries.
    const runlist expected{{0, vol->mftmirr_lcn, n}, {n, LCN_ENOENT, 0}};
    const runlist& rl = vol->mftmirr_na->rl;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // The size test comes first so that a runlist with fewer entries counts as a mismatch and
        // is not read past its end.
        if (i >= rl.size() || rl[i].vcn != expected[i].vcn || rl[i].lcn != expected[i].lcn)
            return cleanup(failMount(kErrIo, withAdvice("Error: $MFTMirr location mismatch!").append("\n").c_str()));
        if (rl[i].length != expected[i].length)
            return cleanup(failMount(kErrIo, withAdvice("Error: $MFTMirr length mismatch!").append("\n").c_str()));
    }
    return 0;
}

// Returns a volume only when every step has succeeded; otherwise what was opened is freed on
// return and g_ntfs_errno keeps the failing step's code.
ntfs_volume_ptr ntfs_mount(ntfs_device dev, std::int64_t partition_offset) {
    ntfs_volume_ptr vol = ntfs_volume_startup(dev, partition_offset);
    if (!vol) {
        fslog::LogMessage("Failed to startup volume.");
        return nullptr;
    }
    // The steps run from left to right and stop at the first failure. The mirror check comes
    // first, so $MFT has been compared with its copy before the other system files are opened
    // through it.
    if (checkMirror(vol.get(), partition_offset) != 0 || openBitmap(vol.get(), partition_offset) != 0 ||
        loadUpcase(vol.get(), partition_offset) != 0 || loadVolumeInformation(vol.get(), partition_offset) != 0 ||
        loadAttrDef(vol.get(), partition_offset) != 0)
        return nullptr;
    return vol;
}

// A null volume counts as already unmounted. Otherwise the pointer is empty afterwards, even when
// -1 is returned, so a failed unmount cannot be tried again.
int ntfs_umount(ntfs_volume_ptr& vol, std::int64_t partition_offset) {
    if (!vol) return 0;
    // Only the write side dirties these; what cannot be written is logged by
    // the write-back, and the volume is freed either way. The first failure's
    // code is the one kept.
    int result = 0, code = 0;
    // The test of result stands after the sync in the condition, so the remaining dirty inodes are
    // still written once one has failed; it only keeps later failures from replacing the first
    // code.
    for (ntfs_inode* ni : {vol->lcnbmp_ni.get(), vol->vol_ni.get(), vol->mft_ni.get(), vol->mftmirr_ni.get()})
        if (ni != nullptr && (ni->state & (kInodeDirty | kInodeAttrListDirty)) != 0 &&
            ntfs_inode_sync(ni, partition_offset) != 0 && result == 0) {
            result = -1;
            code = g_ntfs_errno;
        }
    vol.reset();
    // Restored after the teardown, because later syncs and the release of the volume may have
    // changed g_ntfs_errno.
    if (result != 0) g_ntfs_errno = code;
    return result;
}

}  // namespace ntfs
