#include "fs/fat/FatLibTable.h"

#include <algorithm>

#include "fs/fat/FatLibVolume.h"
#include "fs/fat/FatTable.h"
#include "fs/ntfs/FsErrorLog.h"

namespace fat {

namespace {

std::uint64_t entryBytes(FatType kind) { return kind == FatType::Fat32 ? 4 : 2; }

std::uint32_t bad(FatType kind) { return fatBadValue(kind); }

}  // namespace

FatEntryTablePtr fat_table_create(FatType kind, std::uint64_t entries, int sector_size) {
    if (sector_size <= 0 || sector_size % 512 != 0 || entries < 2 || entries > (1ULL << 28) + 16) return nullptr;
    auto table = std::make_unique<FatEntryTable>();
    const std::uint64_t bytes = entries * entryBytes(kind);
    const std::uint64_t ss = static_cast<std::uint64_t>(sector_size);
    table->capacity = static_cast<std::int64_t>((bytes + ss - 1) / ss * ss / entryBytes(kind));
    table->buffer_size = static_cast<int>(table->capacity * static_cast<std::int64_t>(entryBytes(kind)));
    table->entries.assign(static_cast<std::size_t>(table->buffer_size), 0);
    table->kind = kind;
    table->cluster_count = static_cast<std::int64_t>(entries) - 2;
    fat_table_zero(*table);
    return table;
}

void fat_table_zero(FatEntryTable& table) {
    std::fill(table.entries.begin(), table.entries.end(), 0);
    if (table.kind != FatType::Fat12) {
        const bool wide = table.kind == FatType::Fat32;
        writeFatEntry(table.kind, table.entries, 0, wide ? 0x0FFFFFF8u : 0xFFF8u);
        writeFatEntry(table.kind, table.entries, 1, wide ? 0x0FFFFFFFu : 0xFFFFu);
    }
    table.free_count = table.cluster_count;
    table.bad_count = 0;
    table.last_alloc = 1;
}

int fat_table_recount(FatEntryTable& table) {
    if (table.cluster_count + 2 > table.capacity) return 0;
    table.free_count = table.bad_count = 0;
    for (std::int64_t c = 2; c < table.cluster_count + 2; ++c) {
        const std::uint64_t v = fat_table_get(table, c);
        if (v == 0) ++table.free_count;
        if (v == bad(table.kind)) ++table.bad_count;
    }
    return 1;
}

std::uint64_t fat_table_get(const FatEntryTable& table, std::int64_t cluster) {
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
    if (value == 0 && old != 0) {
        ++table.free_count;
        if (old == bad(table.kind)) --table.bad_count;
    } else if (value != 0 && old == 0) {
        --table.free_count;
    }
    const std::uint32_t stored = table.kind == FatType::Fat32 ? static_cast<std::uint32_t>(value)
                                                              : static_cast<std::uint16_t>(value);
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
    std::fill(table.entries.begin(), table.entries.end(), 0);
    const std::int64_t first = (info.fat_start + copy * info.fat_sectors) * info.logical_factor;
    if (!fat_range_read(volume.range, table.entries, first, info.fat_sectors * info.logical_factor)) return 0;
    const std::uint8_t media = info.boot_sector[21];
    if (table.entries[0] != media) {
        fslog::LogMessage("FAT %d media %x doesn't match the boot sector's media %x.  You should probably run scandisk.",
                          copy + 1, table.entries[0], media);
        return 0;
    }
    table.cluster_count = info.cluster_count;
    return fat_table_recount(table);
}

}  // namespace fat
