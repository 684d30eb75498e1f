#include "fs/ntfs/NtfsLabel.h"

#include <cstring>
#include <string>
#include <vector>

#include "format/ntfs/NtfsAttribute.h"
#include "fs/FsErrorLog.h"
#include "fs/ntfs/NtfsError.h"
#include "fs/ntfs/NtfsLibEdit.h"
#include "fs/ntfs/NtfsLibWrite.h"
#include "fs/ntfs/NtfsNameConversion.h"
#include "platform/System.h"

namespace ntfs {

namespace {

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

NtfsError failWith(NtfsError code, const char* message) {
    fslog::LogMessage("%s", message);
    return code;
}

// The code of the library call that just failed, Corrupt when it left none.
NtfsError lastFailure() { return ntfs_last_error(); }

// The attribute record's value receives the label's units, little-endian.
void storeLabel(std::span<std::uint8_t> m, std::size_t attr, std::u16string_view units) {
    const std::size_t value = attr + edit::valueOffset(m, attr);
    for (std::size_t i = 0; i < units.size(); ++i) edit::wr16(m, value + 2 * i, units[i]);
}

std::vector<std::uint8_t> labelBytes(std::u16string_view units) {
    std::vector<std::uint8_t> bytes(2 * units.size());
    for (std::size_t i = 0; i < units.size(); ++i) edit::wr16(bytes, 2 * i, units[i]);
    return bytes;
}

}  // namespace

std::size_t ntfs_label_units_kept(std::u16string_view label) {
    if (label.size() <= kMaxLabelUnits) return label.size();
    return isHighSurrogate(label[kMaxLabelUnits - 1]) ? kMaxLabelUnits - 1 : kMaxLabelUnits;
}

int ntfs_resize_resident_value(std::span<std::uint8_t> m, std::size_t attr, std::uint32_t new_length) {
    return ntfs_resident_attr_value_resize(m, attr, new_length) == 0 ? 0 : -1;
}

NtfsError ntfs_set_volume_label(ntfs_device dev, std::int64_t partition_offset, const char* label) {
    ntfs_volume_ptr vol = ntfs_mount(dev, partition_offset);
    if (!vol) return failWith(ntfs_mount_error(dev), "Couldn't open the volume.");
    const NtfsError result = ntfs_change_label(vol.get(), label, partition_offset);
    ntfs_umount(vol, partition_offset);
    return result;
}

NtfsError ntfs_change_label(ntfs_volume* vol, const char* label, std::int64_t partition_offset) {
    if (vol == nullptr || !vol->vol_ni)
        return failWith(NtfsError::InvalidArgument, "Failed to get attribute search context.");
    std::u16string units;
    if (label != nullptr && ntfs_mbs_to_ucs(label, units) < 0)
        return failWith(NtfsError::InvalidArgument, "Couldn't convert the label.");
    ntfs_inode* ni = vol->vol_ni.get();
    auto ctx = ntfs_attr_get_search_ctx(ni);
    if (!ctx) return failWith(NtfsError::NoMemory, "Failed to get attribute search context.");
    const bool found = ntfs_attr_lookup(attr::kVolumeName, {}, false, 0, {}, *ctx, partition_offset) == 0;
    if (!found && g_ntfs_errno != kErrNotFound)
        return failWith(lastFailure(), "Lookup of $VOLUME_NAME attribute failed.");
    if (found && edit::attrNonResident(ctx->mrec, ctx->attr))
        return failWith(NtfsError::Corrupt, "Error: Attribute $VOLUME_NAME must be resident.\n");
    if (label == nullptr) return NtfsError::None;
    units.resize(ntfs_label_units_kept(units));
    const auto valueLength = static_cast<std::uint32_t>(2 * units.size());
    if (found) {
        if (ntfs_resize_resident_value(ctx->mrec, ctx->attr, valueLength) != 0)
            return failWith(NtfsError::NoSpace, "Error resizing resident attribute.\n");
        storeLabel(ctx->mrec, ctx->attr, units);
        ntfs_inode_mark_dirty(ctx->ntfs_ino);
    } else if (ntfs_resident_attr_record_add(ni, attr::kVolumeName, {}, labelBytes(units), valueLength, 0,
                                             partition_offset) < 0) {
        // The library keeps the attributes in type order and numbers the new one.
        return failWith(lastFailure(), "Error adding resident attribute.\n");
    }
    ctx.reset();
    if (ntfs_inode_sync(ni, partition_offset) != 0)
        return failWith(NtfsError::WriteFailed, "Error writing MFT Record to disk.\n");
    vol->vol_name = platform::Utf16ToOem(units);
    return NtfsError::None;
}

}  // namespace ntfs
