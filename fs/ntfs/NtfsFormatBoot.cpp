// Our own bytes for the new volume: the attribute-definition table of NTFS
// 3.1 and the boot template, whose loader only says that the volume cannot
// start a system; and the boot sector built from the volume's geometry.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "format/ntfs/NtfsBootSector.h"
#include "fs/FsErrorLog.h"
#include "fs/ntfs/NtfsFormatState.h"
#include "fs/ntfs/NtfsLibDevice.h"
#include "fs/ntfs/NtfsLibEdit.h"

namespace ntfs {

namespace {

struct AttrDefRow {
    const char16_t* name;
    std::uint32_t type;
    std::uint32_t collation;
    std::uint32_t flags;
    std::int64_t minSize;
    std::int64_t maxSize;
};

// Flags: 0x02 indexed, 0x40 always resident, 0x80 may be non-resident (logged).
constexpr std::array<AttrDefRow, 15> kAttrDefs{{
    {u"$STANDARD_INFORMATION", 0x10, 0, 0x40, 0x30, 0x48},
    {u"$ATTRIBUTE_LIST", 0x20, 0, 0x80, 0, -1},
    {u"$FILE_NAME", 0x30, 1, 0x42, 0x44, 0x242},
    {u"$OBJECT_ID", 0x40, 0, 0x40, 0, 0x100},
    {u"$SECURITY_DESCRIPTOR", 0x50, 0, 0x80, 0, -1},
    {u"$VOLUME_NAME", 0x60, 0, 0x40, 2, 0x100},
    {u"$VOLUME_INFORMATION", 0x70, 0, 0x40, 0xC, 0xC},
    {u"$DATA", 0x80, 0, 0x00, 0, -1},
    {u"$INDEX_ROOT", 0x90, 0, 0x40, 0, -1},
    {u"$INDEX_ALLOCATION", 0xA0, 0, 0x80, 0, -1},
    {u"$BITMAP", 0xB0, 0, 0x80, 0, -1},
    {u"$REPARSE_POINT", 0xC0, 0, 0x80, 0, 0x4000},
    {u"$EA_INFORMATION", 0xD0, 0, 0x40, 8, 8},
    {u"$EA", 0xE0, 0, 0x00, 0, 0x10000},
    {u"$LOGGED_UTILITY_STREAM", 0x100, 0, 0x80, 0, 0x10000},
}};

constexpr std::size_t kBootTemplateBytes = 4136;
constexpr std::size_t kLoaderAt = 0x54;

// Real-mode code at 0x54 (the jump at 0 lands there): print the message at
// 0x7C70 through the BIOS teletype call, then halt for good.
constexpr std::array<std::uint8_t, 28> kLoader{
    0xFA,              // cli
    0x31, 0xC0,        // xor ax, ax
    0x8E, 0xD8,        // mov ds, ax
    0x8E, 0xD0,        // mov ss, ax
    0xBC, 0x00, 0x7C,  // mov sp, 0x7C00
    0xFB,              // sti
    0xBE, 0x70, 0x7C,  // mov si, message
    0xAC,              // next: lodsb
    0x84, 0xC0,        // test al, al
    0x74, 0x06,        // jz halt
    0xB4, 0x0E,        // mov ah, 0x0E
    0xCD, 0x10,        // int 0x10
    0xEB, 0xF5,        // jmp next
    0xF4,              // halt: hlt
    0xEB, 0xFD,        // jmp halt
};
constexpr std::size_t kMessageAt = 0x70;
constexpr char kMessage[] = "This is not a bootable disk.\r\n";

std::array<std::uint8_t, kBootTemplateBytes> makeTemplate() {
    std::array<std::uint8_t, kBootTemplateBytes> t{};
    t[0] = 0xEB;
    t[1] = 0x52;
    t[2] = 0x90;
    std::memcpy(t.data() + kLoaderAt, kLoader.data(), kLoader.size());
    std::memcpy(t.data() + kMessageAt, kMessage, sizeof kMessage);
    t[0x1FE] = 0x55;
    t[0x1FF] = 0xAA;
    return t;
}

// Clusters per record (or block) as the boot sector stores it.
std::int8_t sizeCode(std::uint32_t size, std::uint32_t cluster) {
    if (size >= cluster) return static_cast<std::int8_t>(size / cluster);
    return static_cast<std::int8_t>(-std::countr_zero(size));
}

}  // namespace

std::int64_t backupSectors(std::uint32_t bytes_per_sector) {
    return bytes_per_sector < 512 ? 512 / bytes_per_sector : 1;
}

std::vector<std::uint8_t> ntfs_fmt_attrdef_table() {
    std::vector<std::uint8_t> t(kFmtAttrDefBytes, 0);
    for (std::size_t i = 0; i < kAttrDefs.size(); ++i) {
        const AttrDefRow& row = kAttrDefs[i];
        const std::size_t at = i * kAttrDefEntryBytes;
        for (std::size_t c = 0; row.name[c] != 0; ++c) edit::wr16(t, at + 2 * c, row.name[c]);
        edit::wr32(t, at + 128, row.type);
        edit::wr32(t, at + 136, row.collation);
        edit::wr32(t, at + 140, row.flags);
        edit::wr64(t, at + 144, row.minSize);
        edit::wr64(t, at + 152, row.maxSize);
    }
    return t;
}

std::span<const std::uint8_t> ntfs_fmt_boot_template() {
    static const auto kTemplate = makeTemplate();
    return kTemplate;
}

int ntfs_fmt_build_boot(NtfsFormatState& st, std::uint64_t sectors, std::uint32_t bytes_per_sector) {
    const ntfs_volume* vol = st.vol();
    std::vector<std::uint8_t> b(kFmtBootBytes, 0);
    const auto tmpl = ntfs_fmt_boot_template();
    std::memcpy(b.data(), tmpl.data(), tmpl.size());
    std::memcpy(b.data() + 3, "NTFS    ", 8);
    edit::wr16(b, 0x0B, static_cast<std::uint16_t>(bytes_per_sector));
    b[0x0D] = static_cast<std::uint8_t>(vol->cluster_size / bytes_per_sector);
    b[0x15] = 0xF8;
    edit::wr16(b, 0x18, static_cast<std::uint16_t>(st.fmt_sectors_per_track));
    edit::wr16(b, 0x1A, static_cast<std::uint16_t>(st.fmt_heads));
    edit::wr32(b, 0x1C, static_cast<std::uint32_t>(st.fmt_start_sector));
    b[0x24] = 0x80;
    b[0x26] = 0x80;
    // The count leaves out the backup boot sector at the partition's end: a
    // volume that claims it is larger than its device to every other tool.
    edit::wr64(b, 0x28, static_cast<std::int64_t>(sectors) - backupSectors(bytes_per_sector));
    edit::wr64(b, 0x30, st.fmt_mft_lcn);
    edit::wr64(b, 0x38, st.fmt_mftmirr_lcn);
    const std::int8_t record = sizeCode(vol->mft_record_size, vol->cluster_size);
    const std::int8_t block = sizeCode(vol->indx_record_size, vol->cluster_size);
    b[0x40] = static_cast<std::uint8_t>(record);
    b[0x44] = static_cast<std::uint8_t>(block);
    const std::uint64_t high = st.random(), low = st.random();
    edit::wr64(b, 0x48, static_cast<std::int64_t>((high << 32) + low));
    if (sizeFromClustersCode(record, vol->cluster_size) != vol->mft_record_size ||
        sizeFromClustersCode(block, vol->cluster_size) != vol->indx_record_size || !ntfs_boot_sector_is_ntfs(b)) {
        fslog::LogMessage("The new boot sector is not a valid NTFS boot sector.\n");
        return 0;
    }
    st.boot = std::move(b);
    return 1;
}

int ntfs_fmt_write_backup_boot(const NtfsFormatState& st, std::uint64_t sectors, std::uint32_t bytes_per_sector) {
    const std::int64_t size = std::clamp<std::int64_t>(bytes_per_sector, 512, kFmtBootBytes);
    const std::int64_t pos = static_cast<std::int64_t>(sectors) * bytes_per_sector - size;
    return ntfs_fmt_write_at(st, std::span(st.boot).first(static_cast<std::size_t>(size)), pos) == size ? 0 : -1;
}

namespace {

std::int64_t bootSectorBytes(std::uint32_t bytes_per_sector) {
    return std::clamp<std::int64_t>(bytes_per_sector, 512, kFmtBootBytes);
}

// Clears the sector at `pos` when it holds an NTFS boot sector (any sector at
// all for `always`). 0, or -1 when the write fails.
int clearBootSector(const NtfsFormatState& st, std::int64_t pos, std::int64_t size, bool always) {
    std::vector<std::uint8_t> sector(static_cast<std::size_t>(size), 0);
    // An unreadable sector is cleared all the same where any must be.
    const bool read = ntfs_pread(st.vol()->dev, pos, size, sector.data(), st.offset()) == size;
    if (!read && !always) return 0;
    const bool clear = !read || (always ? std::ranges::any_of(sector, [](std::uint8_t b) { return b != 0; })
                                        : ntfs_boot_sector_is_ntfs(sector));
    if (!clear) return 0;
    std::ranges::fill(sector, std::uint8_t{0});
    return ntfs_fmt_write_at(st, sector, pos) == size ? 0 : -1;
}

}  // namespace

int ntfs_fmt_clear_old_boot(const NtfsFormatState& st, std::uint64_t sectors, std::uint32_t bytes_per_sector) {
    const std::int64_t size = bootSectorBytes(bytes_per_sector);
    const std::int64_t newBackup = static_cast<std::int64_t>(sectors) * bytes_per_sector - size;
    std::vector<std::uint8_t> old(static_cast<std::size_t>(size), 0);
    std::int64_t oldBackup = -1;
    if (ntfs_pread(st.vol()->dev, 0, size, old.data(), st.offset()) == size && ntfs_boot_sector_is_ntfs(old)) {
        const auto boot = decodeBootSector(old);
        if (boot && boot->totalSectors < sectors)
            oldBackup = static_cast<std::int64_t>(boot->totalSectors) * boot->bytesPerSector;
    }
    // The backups first: until the boot sector goes, the old volume mounts.
    const bool cleared = (oldBackup <= 0 || oldBackup > newBackup || oldBackup == newBackup ||
                          clearBootSector(st, oldBackup, size, false) == 0) &&
                         clearBootSector(st, newBackup, size, false) == 0 && clearBootSector(st, 0, size, true) == 0;
    return cleared ? 0 : -1;
}

int ntfs_fmt_clear_backup_boot(const NtfsFormatState& st, std::uint64_t sectors, std::uint32_t bytes_per_sector) {
    const std::int64_t size = bootSectorBytes(bytes_per_sector);
    return clearBootSector(st, static_cast<std::int64_t>(sectors) * bytes_per_sector - size, size, true);
}

int ntfs_fmt_write_boot_loader(const NtfsFormatState& st, std::uint32_t bytes_per_sector) {
    const std::int64_t first = bootSectorBytes(bytes_per_sector);
    const auto rest = std::span(st.boot).subspan(static_cast<std::size_t>(first));
    return ntfs_fmt_write_at(st, rest, first) == static_cast<std::int64_t>(rest.size()) ? 0 : -1;
}

int ntfs_fmt_write_boot(const NtfsFormatState& st, std::uint32_t bytes_per_sector) {
    const std::int64_t size = bootSectorBytes(bytes_per_sector);
    return ntfs_fmt_write_at(st, std::span(st.boot).first(static_cast<std::size_t>(size)), 0) == size ? 0 : -1;
}

}  // namespace ntfs
