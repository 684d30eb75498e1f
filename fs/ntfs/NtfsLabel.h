// Renaming an NTFS volume: the resident $VOLUME_NAME attribute of $Volume,
// resized in place, or added where its type belongs when the volume has none.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "fs/ntfs/NtfsError.h"
#include "fs/ntfs/NtfsLib.h"

namespace ntfs {

// The longest label NTFS keeps, in UTF-16 units; a longer one is cut.
inline constexpr std::size_t kMaxLabelUnits = 128;

// Mounts the volume of the partition of `partition_bytes` at
// `partition_offset` and sets its label: None, or why not (its message in the
// error log). Nothing past the partition is read or written, whatever its
// boot sector claims.
NtfsError ntfs_set_volume_label(ntfs_device dev, std::int64_t partition_offset, std::int64_t partition_bytes,
                                const char* label);

// Sets the label of a mounted volume (UTF-8 text; none: nothing changes,
// empty: the label is cleared) and writes $Volume back: None, or why not
// (logged).
NtfsError ntfs_change_label(ntfs_volume* vol, const char* label, std::int64_t partition_offset);

// Resizes the value of the resident attribute at offset `attr` of record `m`
// to `new_length` bytes, moving what follows: 0, or -1 when it has no room.
int ntfs_resize_resident_value(std::span<std::uint8_t> m, std::size_t attr, std::uint32_t new_length);

// How many units of `label` are kept: at most kMaxLabelUnits, and never half
// of a surrogate pair.
std::size_t ntfs_label_units_kept(std::u16string_view label);

}  // namespace ntfs
