// Checks of attribute types and sizes against the volume's attribute-definition
// table.
#include "fs/ntfs/NtfsLibEdit.h"
#include "fs/ntfs/NtfsLibWrite.h"

namespace ntfs {

using edit::fail;

// A null result sets kErrInvalid for a missing table or type 0, and kErrNotFound for a type the
// table lacks.
std::optional<AttrDefEntry> ntfs_attr_find_in_attrdef(const ntfs_volume* vol, std::uint32_t type) {
    if (vol == nullptr || vol->attrdef.empty() || type == 0) {
        fail(kErrInvalid);
        return std::nullopt;
    }
    for (std::size_t i = 0;; ++i) {
        const auto entry = decodeAttrDefEntry(vol->attrdef, i);
        // Relies on the table being sorted by ascending type: a larger type ends the search, as
        // does a zero type or the table's end.
        if (!entry || entry->type == 0 || entry->type > type) break;
        if (entry->type == type) return entry;
    }
    fail(kErrNotFound);
    return std::nullopt;
}

int ntfs_attr_can_be_resident(const ntfs_volume* vol, std::uint32_t type) {
    if (vol == nullptr || vol->attrdef.empty() || type == 0) return fail(kErrInvalid);
    // The table must be loaded but is not searched; one type is refused and the rest pass.
    return type == attr::kIndexAllocation ? fail(kErrNotPermitted) : 0;
}

int ntfs_attr_can_be_non_resident(const ntfs_volume* vol, std::uint32_t type) {
    const auto entry = ntfs_attr_find_in_attrdef(vol, type);
    if (!entry) return -1;
    return (entry->flags & kAttrDefMustBeResident) != 0 ? fail(kErrNotPermitted) : 0;
}

int ntfs_attr_size_bounds_check(const ntfs_volume* vol, std::uint32_t type, std::int64_t size) {
    if (size < 0) return fail(kErrInvalid);
    // The list's own limit applies whatever the table says.
    if (type == attr::kAttributeList && size > kMaxAttrListBytes) return fail(kErrRange);
    const auto entry = ntfs_attr_find_in_attrdef(vol, type);
    if (!entry) return -1;
    // Zero in either field means no limit. With minSize 16 and maxSize 256, sizes 16 to 256 pass,
    // both ends included.
    if ((entry->minSize != 0 && entry->minSize > size) || (entry->maxSize > 0 && entry->maxSize < size))
        return fail(kErrRange);
    return 0;
}

}  // namespace ntfs
