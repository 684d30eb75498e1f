/*
 * Holds one FAT as raw little-endian bytes and moves it between memory and the copies on disk.
 * Lookups and edits go through fat_table_get and fat_table_set, and the markers and the allocator
 * build on those two, so that the free and bad counts follow the entries. Where the buffer is
 * replaced or the cluster count changes, a recount rebuilds both counts from the bytes. Edits stay
 * in memory until a store call writes them out. FAT12 tables hold nothing: their entries read 0
 * and setting one fails.
 */
#include "fs/fat/FatLibTable.h"

#include <algorithm>

#include "format/fat/FatTable.h"
#include "fs/FsErrorLog.h"
#include "fs/fat/FatLibVolume.h"

namespace fat {

namespace {

std::uint64_t entryBytes(FatType kind) { return kind == FatType::Fat32 ? 4 : 2; }

std::uint32_t bad(FatType kind) { return fatBadValue(kind); }

}  // namespace

FatEntryTablePtr fat_table_create(FatType kind, std::uint64_t entries, int sector_size) {
    // Two entries are the least because 0 and 1 are reserved. The upper bound comes to about 2^30
    // bytes at 4 bytes an entry, which still fits the int buffer_size.
    if (sector_size <= 0 || sector_size % 512 != 0 || entries < 2 || entries > (1ULL << 28) + 16) return nullptr;
    auto table = std::make_unique<FatEntryTable>();
    const std::uint64_t bytes = entries * entryBytes(kind);
    const std::uint64_t ss = static_cast<std::uint64_t>(sector_size);
    // Whole sectors: 1000 FAT16 entries are 2000 bytes, rounded up to 2048, so the capacity is
    // 1024 entries.
    table->capacity = static_cast<std::int64_t>((bytes + ss - 1) / ss * ss / entryBytes(kind));
    table->buffer_size = static_cast<int>(table->capacity * static_cast<std::int64_t>(entryBytes(kind)));
    table->entries.assign(static_cast<std::size_t>(table->buffer_size), 0);
    table->kind = kind;
    // Counted from the entries asked for, not from the rounded capacity: 1000 entries give 998
    // clusters, and the spare room is left for fat_table_resize.
    table->cluster_count = static_cast<std::int64_t>(entries) - 2;
    // Needs kind and cluster_count set already, since it writes the reserved entries by kind and
    // takes the free count from the cluster count.
    fat_table_zero(*table);
    return table;
}

void fat_table_zero(FatEntryTable& table) {
    std::fill(table.entries.begin(), table.entries.end(), 0);
    if (table.kind != FatType::Fat12) {
        const bool wide = table.kind == FatType::Fat32;
        // The low byte of entry 0 is the media byte, the one fat_table_load compares with the boot
        // sector.
        writeFatEntry(table.kind, table.entries, 0, wide ? 0x0FFFFFF8u : 0xFFF8u);
        writeFatEntry(table.kind, table.entries, 1, wide ? 0x0FFFFFFFu : 0xFFFFu);
    }
    table.free_count = table.cluster_count;
    table.bad_count = 0;
    // The search starts one past this, so the first candidate is cluster 2.
    table.last_alloc = 1;
}

int fat_table_resize(FatEntryTable& table, std::int64_t count) {
    // The two reserved entries take room as well: a capacity of 1024 holds at most 1022 clusters.
    if (count < 0 || count + 2 > table.capacity) return 0;
    table.cluster_count = count;
    // Entries are not cleared here, so clusters gained by growing are counted by whatever the
    // buffer already holds for them.
    return fat_table_recount(table);
}

int fat_table_recount(FatEntryTable& table) {
    if (table.cluster_count + 2 > table.capacity) return 0;
    table.free_count = table.bad_count = 0;
    if (table.kind == FatType::Fat12) {
        table.free_count = table.cluster_count;  // FAT12 tables store nothing: every entry reads 0
        return 1;
    }
    // Every load and resize passes here over the whole table, so the entries
    // are read straight from the buffer the capacity check above bounds.
    const std::size_t width = entryBytes(table.kind);
    const std::uint32_t badValue = bad(table.kind);
    // Skips the reserved entries 0 and 1, which belong to no cluster and must not enter the
    // counts.
    const std::uint8_t* at = table.entries.data() + 2 * width;
    for (std::int64_t c = 2; c < table.cluster_count + 2; ++c, at += width) {
        // Low byte first: the bytes 34 12 read as 0x1234.
        std::uint32_t v = at[0] | std::uint32_t{at[1]} << 8;
        if (width == 4) v |= std::uint32_t{at[2]} << 16 | std::uint32_t{at[3]} << 24;
        table.free_count += v == 0;
        table.bad_count += v == badValue;
    }
    return 1;
}

std::uint64_t fat_table_get(const FatEntryTable& table, std::int64_t cluster) {
    // Entries 0 and 1 may be read too. The 0 returned for a cluster out of range equals the free
    // value, so a caller that must tell them apart checks the range first.
    if (cluster < 0 || cluster >= table.cluster_count + 2) {
        fslog::LogMessage("fat_table_get: cluster outside filesystem");
        return 0;
    }
    if (table.kind == FatType::Fat12) return 0;
    return readFatEntry(table.kind, table.entries, static_cast<std::uint64_t>(cluster)).value_or(0);
}

int fat_table_set(FatEntryTable& table, std::int64_t cluster, std::uint64_t value) {
    if (cluster < 0 || cluster >= table.cluster_count + 2) {
        fslog::LogMessage("fat_table_set: cluster %lld outside filesystem", static_cast<long long>(cluster));
        return 0;
    }
    if (table.kind == FatType::Fat12) return 0;
    const std::uint64_t old = fat_table_get(table, cluster);
    // Only a change between free and not free moves the free count; replacing one link with
    // another leaves it alone. A new bad mark is counted by fat_table_mark_bad, before it calls
    // here.
    if (value == 0 && old != 0) {
        ++table.free_count;
        if (old == bad(table.kind)) --table.bad_count;
    } else if (value != 0 && old == 0) {
        --table.free_count;
    }
    const std::uint32_t stored =
        table.kind == FatType::Fat32 ? static_cast<std::uint32_t>(value) : static_cast<std::uint16_t>(value);
    // FAT32 entries keep all 32 bits; the shared writer masks, so write raw.
    const std::size_t at = static_cast<std::size_t>(cluster) * entryBytes(table.kind);
    for (std::size_t i = 0; i < entryBytes(table.kind); ++i)
        table.entries[at + i] = static_cast<std::uint8_t>(stored >> (8 * i));
    return 1;
}

int fat_table_load(FatEntryTable& table, const FatVolume& volume, int copy, int sector_size) {
    const FatVolumeInfo& info = volume.info;
    const std::int64_t bytes = info.fat_sectors * sector_size;
    if (bytes > table.buffer_size || bytes <= 0) return 0;
    // The buffer may be longer than the FAT on disk; clearing it first makes the tail read as
    // free. A load that fails after this point has lost the old entries, so the table must then be
    // dropped or loaded again.
    std::fill(table.entries.begin(), table.entries.end(), 0);
    // FAT positions are in the file system's own sectors and the range counts device sectors. With
    // the FATs at 32, 100 sectors each and a factor of 4, copy 1 starts at (32 + 100) * 4 = 528.
    const std::int64_t first = (info.fat_start + copy * info.fat_sectors) * info.logical_factor;
    if (!fat_range_read(volume.range, table.entries, first, info.fat_sectors * info.logical_factor)) return 0;
    // Byte 21 of the boot sector is the media descriptor, which the first byte of a FAT repeats.
    const std::uint8_t media = info.boot_sector[21];
    if (table.entries[0] != media) {
        fslog::LogMessage(
            "FAT %d media %x doesn't match the boot sector's media %x.  You should probably run scandisk.", copy + 1,
            table.entries[0], media);
        return 0;
    }
    table.cluster_count = info.cluster_count;
    return fat_table_recount(table);
}

int fat_table_store_copy(const FatEntryTable& table, const FatVolume& volume, int copy, int sector_size) {
    const FatVolumeInfo& info = volume.info;
    const std::int64_t bytes = info.fat_sectors * sector_size;
    if (bytes > table.buffer_size || bytes <= 0) return 0;
    const std::int64_t first = (info.fat_start + copy * info.fat_sectors) * info.logical_factor;
    const std::int64_t count = info.fat_sectors * info.logical_factor;
    // Only the FAT's own length is written; spare capacity behind it would run into the next copy
    // or the data after the FATs.
    const auto span = std::span<const std::uint8_t>(table.entries).first(static_cast<std::size_t>(bytes));
    return fat_range_write(volume.range, span, first, count) == bytes ? 1 : 0;
}

int fat_table_store_all(const FatEntryTable& table, const FatVolume& volume, int sector_size) {
    // A failure leaves the earlier copies with the new contents and the later ones with the old.
    for (int copy = 0; copy < volume.info.fat_count; ++copy)
        if (!fat_table_store_copy(table, volume, copy, sector_size)) return 0;
    return 1;
}

bool fat_table_is_free(std::uint64_t value) { return value == 0; }

bool fat_table_is_bad(const FatEntryTable& table, std::uint64_t value) { return value == bad(table.kind); }

bool fat_table_is_eof(const FatEntryTable& table, std::uint64_t value) { return value >= bad(table.kind); }

bool fat_table_is_available(const FatEntryTable& table, std::int64_t cluster) {
    return fat_table_is_free(fat_table_get(table, cluster));
}

bool fat_table_cluster_is_bad(const FatEntryTable& table, std::int64_t cluster) {
    return fat_table_is_bad(table, fat_table_get(table, cluster));
}

bool fat_table_is_in_use(const FatEntryTable& table, std::int64_t cluster) {
    const std::uint64_t value = fat_table_get(table, cluster);
    return !fat_table_is_free(value) && !fat_table_is_bad(table, value);
}

int fat_table_mark_end(FatEntryTable& table, std::int64_t cluster) {
    if (table.kind == FatType::Fat12) return 0;
    return fat_table_set(table, cluster, fatEndValue(table.kind));
}

int fat_table_mark_bad(FatEntryTable& table, std::int64_t cluster) {
    // The range is tested before the count is touched, because a cluster that fat_table_set
    // refuses would otherwise leave bad_count one too high.
    if (table.kind == FatType::Fat12 || cluster < 0 || cluster >= table.cluster_count + 2) return 0;
    // Marking the same cluster twice counts it once.
    if (!fat_table_cluster_is_bad(table, cluster)) ++table.bad_count;
    return fat_table_set(table, cluster, bad(table.kind));
}

int fat_table_set_free(FatEntryTable& table, std::int64_t cluster) {
    if (table.kind == FatType::Fat12) return 0;
    return fat_table_set(table, cluster, 0);
}

std::int64_t fat_table_alloc(FatEntryTable& table) {
    // Candidates run over 0 .. cluster count - 1 from just after the last
    // one handed out; 0 and 1 are never free (they hold the media and state
    // entries), so the answer is always a data cluster.
    for (std::int64_t i = 1; i <= table.cluster_count; ++i) {
        // With 100 clusters and 99 handed out last, the search goes on at 0, 1, 2. With no
        // clusters the loop does not run, so there is no division by zero.
        const std::int64_t candidate = (table.last_alloc + i) % table.cluster_count;
        if (fat_table_is_available(table, candidate)) {
            // The entry itself stays free; the caller has to mark it, or the search can return it
            // again after wrapping round.
            table.last_alloc = candidate;
            return candidate;
        }
    }
    fslog::LogMessage("fat table alloc cluster: no free clusters");
    return 0;
}

int fat_table_equal(const FatEntryTable& a, const FatEntryTable& b) {
    if (a.cluster_count != b.cluster_count || a.kind != b.kind) return 0;
    // Spare capacity is left out, so tables with buffers of different lengths can still be equal.
    const std::size_t bytes = static_cast<std::size_t>(a.cluster_count + 2) * entryBytes(a.kind);
    if (bytes > a.entries.size() || bytes > b.entries.size()) return 0;
    return std::equal(a.entries.begin(), a.entries.begin() + static_cast<std::ptrdiff_t>(bytes), b.entries.begin()) ? 1
                                                                                                                    : 0;
}

int fat_compare_copies(const FatVolume& volume, int sector_size) {
    const FatVolumeInfo& info = volume.info;
    if (!info.table) return 0;
    auto scratch = fat_table_create(info.kind, static_cast<std::uint64_t>(info.table->capacity), sector_size);
    if (!scratch) return 0;
    // Copy 0 is the one fat_load_table put into info.table, so the comparison starts with the
    // second.
    for (int copy = 1; copy < info.fat_count; ++copy) {
        const bool loaded = fat_table_load(*scratch, volume, copy, sector_size);
        if (loaded && fat_table_equal(*scratch, *info.table)) continue;
        // A copy the disk does not return is no mismatch: the read said so.
        if (!loaded && fat_read_failure(FatError::None) == FatError::ReadFailed) return 0;
        const char* text = FatErrorText(FatError::Corrupt);
        // Ignoring one mismatch goes on to the next copy, so the result can be 1 although copies
        // differ.
        if (fat_report(kFatSeverityError, kFatAnswerIgnore | kFatAnswerCancel, text) != kFatAnswerIgnore)
            return fat_fail(text);
    }
    return 1;
}

}  // namespace fat
