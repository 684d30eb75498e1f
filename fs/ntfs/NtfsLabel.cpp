/*
 * Changes a volume's label by editing the $VOLUME_NAME attribute in the in-memory record of
 * $Volume and then writing that record out. The outer call mounts, changes, unmounts and flushes;
 * the inner one works on a volume already mounted. Where the record stands alone and is mirrored,
 * it goes out in one batch with the other mirrored head records, otherwise through the ordinary
 * inode sync. When that write fails, the old record and state flags are put back in memory, so the
 * unmount does not find the new label there.
 */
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
#include "fs/ntfs/NtfsRecordSwitch.h"
#include "fs/ntfs/NtfsSystemFiles.h"
#include "platform/System.h"

namespace ntfs {

namespace {

constexpr const char* kUnchanged = "The label was not changed.";

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

NtfsError failWith(NtfsError code, const char* message) {
    fslog::LogMessage("%s", message);
    return code;
}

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

// What a failed write of $Volume's record left, in the error log.
void reportLabelWrite(const ntfs_mirrored_write& how) {
    fslog::LogMessage("Error writing MFT Record to disk.\n");
    // Without a switch no stage or spare clusters apply, so the general message is all there is to
    // say.
    if (!how.switched) return;
    const auto first = static_cast<long long>(how.spare);
    // Inclusive: 8 spare clusters from 1000 are reported as 1000 to 1007.
    const auto last = static_cast<long long>(how.spare + how.spare_clusters - 1);
    switch (how.state.stage) {
        case ntfs_switch_stage::untouched: fslog::LogMessage("%s", kUnchanged); break;
        case ntfs_switch_stage::on_spares:
            // Tested before backup_refused, since with an unconfirmed boot sector it is not known
            // which label the volume has.
            if (how.state.unconfirmed)
                fslog::LogMessage(
                    "The disk did not confirm the boot sector that names the new label: the volume is whole, with "
                    "its old label or the new one.");
            else if (how.state.backup_refused)
                // The backup still names $MFT's own first clusters, which the
                // switch had not yet written.
                fslog::LogMessage(
                    "The new label is written and the volume is whole, but the first records of $MFT and their "
                    "mirror stay in clusters %lld to %lld; the backup boot sector, which the disk would not take, "
                    "still names their old place, where the volume has its old label.",
                    first, last);
            else
                fslog::LogMessage(
                    "The new label is written, but the first records of $MFT and their mirror stay in clusters %lld "
                    "to %lld; the volume is whole.",
                    first, last);
            break;
        case ntfs_switch_stage::done: fslog::LogMessage("The new label is written; the volume is whole."); break;
    }
    if (how.spares_marked && how.spares_unconfirmed)
        fslog::LogMessage("Clusters %lld to %lld may stay marked in use though they hold nothing.", first, last);
    else if (how.spares_marked) fslog::LogMessage("Clusters %lld to %lld stay marked in use.", first, last);
}

// A disk that did not give what the label change had to read is not written.
NtfsError refuseUnreadable() {
    ntfs_log_error(NtfsError::ReadFailed);
    fslog::LogMessage("%s", kUnchanged);
    return NtfsError::ReadFailed;
}

// $Volume's record is one that $MFTMirr copies: it is written with the others
// so that no moment leaves the copies apart.
NtfsError writeVolumeRecord(ntfs_volume* vol, ntfs_inode* ni, std::int64_t partition_offset) {
    // The batch replaces just the one record of $Volume, so it cannot serve an inode with extents
    // or an attribute list, whose attributes may lie in other records, nor a record outside the
    // mirror.
    const bool alone = ni->mft_no == kVolumeRecord && ni->nr_extents == 0 && (ni->state & kInodeAttrList) == 0 &&
                       static_cast<std::int64_t>(kVolumeRecord) < vol->mftmirr_size;
    ntfs_head_records records;
    // Whatever this sync changes in ni->mrec has to be there before the record is copied below.
    // The && order also skips reading the head records when the batch is already ruled out.
    const bool switchable = alone && ntfs_inode_sync_standard_information(ni, partition_offset) == 0 &&
                            ntfs_read_head_records(vol, vol->mftmirr_size, records, partition_offset) == 0;
    // A false `switchable` can come from a failed read, so this is asked before the fallback path
    // gets to write.
    if (ntfs_device_failures_seen(vol->dev).read) return refuseUnreadable();
    if (!switchable) {
        if (ntfs_inode_sync(ni, partition_offset) == 0 && ntfs_device_flush(vol->dev) == 0) return NtfsError::None;
        return failWith(NtfsError::WriteFailed, "Error writing MFT Record to disk.\n");
    }
    std::copy(ni->mrec.begin(), ni->mrec.end(),
              records.bytes.begin() + static_cast<std::ptrdiff_t>(kVolumeRecord * vol->mft_record_size));
    records.as_read[kVolumeRecord] = false;
    ntfs_mirrored_write how;
    if (ntfs_write_mirrored_records(vol, records, how, partition_offset) != 0) {
        // Unreadable records and a lack of room return before the general report, which speaks of
        // a write that failed.
        if (how.unreadable) return refuseUnreadable();
        if (how.no_room) {
            fslog::LogMessage(
                "The volume has no room for the %lld free clusters in a row through which the label changes "
                "$Volume's record and its mirror copy together. %s Free some room on the volume first.",
                static_cast<long long>(how.spare_clusters), kUnchanged);
            return NtfsError::NoSpace;
        }
        reportLabelWrite(how);
        return NtfsError::WriteFailed;
    }
    // The batch has already written the record; left dirty, it would be written again in place by
    // the unmount.
    ninode_test_and_clear_dirty(ni);
    return NtfsError::None;
}

}  // namespace

std::size_t ntfs_label_units_kept(std::u16string_view label) {
    // Of 130 units 128 are kept, or 127 if the unit at index 127 is a high surrogate whose partner
    // would be cut off.
    if (label.size() <= kMaxLabelUnits) return label.size();
    return isHighSurrogate(label[kMaxLabelUnits - 1]) ? kMaxLabelUnits - 1 : kMaxLabelUnits;
}

int ntfs_resize_resident_value(std::span<std::uint8_t> m, std::size_t attr, std::uint32_t new_length) {
    return ntfs_resident_attr_value_resize(m, attr, new_length) == 0 ? 0 : -1;
}

NtfsError ntfs_set_volume_label(ntfs_device dev, std::int64_t partition_offset, std::int64_t partition_bytes,
                                const char* label) {
    ntfs_volume_ptr vol = ntfs_mount(ntfs_device_window(dev, partition_offset, partition_bytes), partition_offset);
    if (!vol) {
        const NtfsError why = ntfs_mount_failure(dev, "Couldn't open the volume.");
        fslog::LogMessage("%s", kUnchanged);
        return why;
    }
    const NtfsError result = ntfs_change_label(vol.get(), label, partition_offset);
    // The unmount writes back what is still dirty: that too must be on the
    // medium before the label is reported changed.
    const bool closed = ntfs_umount(vol, partition_offset) == 0;
    const bool flushed = ntfs_device_flush(dev) == 0;
    // A failure of the change itself outranks one of the closing, whose messages assume that the
    // label was written.
    if (result != NtfsError::None || (closed && flushed)) return result;
    fslog::LogMessage(closed ? "The new label is on the disk, but the disk did not confirm the records written back "
                               "when the volume was closed."
                             : "The new label is on the disk, but the disk refused a record written back when the "
                               "volume was closed.");
    return NtfsError::WriteFailed;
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
    // A missing attribute is no error, as it is added further down; any other lookup failure stops
    // here.
    if (!found && g_ntfs_errno != kErrNotFound)
        return failWith(ntfs_last_error(vol->dev), "Lookup of $VOLUME_NAME attribute failed.");
    if (found && edit::attrNonResident(ctx->mrec, ctx->attr))
        return failWith(NtfsError::Corrupt, "Error: Attribute $VOLUME_NAME must be resident.\n");
    // A null label gets this far, so a failed lookup or a non-resident attribute is still
    // reported, but nothing has been edited yet.
    if (label == nullptr) return NtfsError::None;
    // Taken before the first edit, so that a failed write can be undone in memory.
    const std::vector<std::uint8_t> before = ni->mrec;
    const std::uint32_t stateBefore = ni->state;
    // Cut before the length is worked out: at most 128 units make at most 256 bytes.
    units.resize(ntfs_label_units_kept(units));
    const auto valueLength = static_cast<std::uint32_t>(2 * units.size());
    if (found) {
        // The value is resized first, as storeLabel does not compare the number of units with the
        // value's length.
        if (ntfs_resize_resident_value(ctx->mrec, ctx->attr, valueLength) != 0)
            return failWith(NtfsError::NoSpace, "Error resizing resident attribute.\n");
        storeLabel(ctx->mrec, ctx->attr, units);
        // The attribute may have been found in an extent record, so the inode the context stands
        // on is marked, not simply `ni`.
        ntfs_inode_mark_dirty(ctx->ntfs_ino);
    } else if (ntfs_resident_attr_record_add(ni, attr::kVolumeName, {}, labelBytes(units), valueLength, 0,
                                             partition_offset) < 0) {
        // The library keeps the attributes in type order and numbers the new one.
        return failWith(ntfs_last_error(vol->dev), "Error adding resident attribute.\n");
    }
    // The context holds spans over record bytes, so it is dropped before the failure path assigns
    // ni->mrec.
    ctx.reset();
    if (const NtfsError failed = writeVolumeRecord(vol, ni, partition_offset); failed != NtfsError::None) {
        // Whatever the disk now holds, the record in memory must not reach
        // it later: an unmount would write it in place, in one write to $MFT
        // and one to its mirror.
        ni->mrec = before;
        // With the flags put back too, an inode that was clean before the edit is clean again.
        ni->state = stateBefore;
        return failed;
    }
    // The cached name follows only after the write has succeeded.
    vol->vol_name = platform::Utf16ToOem(units);
    return NtfsError::None;
}

}  // namespace ntfs
