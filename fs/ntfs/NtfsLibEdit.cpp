/*
 * Copies an attribute's name out of a record buffer unit by unit, reading units beyond it as 0.
 */
#include "fs/ntfs/NtfsLibEdit.h"

namespace ntfs::edit {

std::u16string attrName(View m, std::size_t a) {
    const std::size_t at = a + attrNameOffset(m, a);
    std::u16string name(attrNameLength(m, a), u'\0');
    for (std::size_t i = 0; i < name.size(); ++i) name[i] = rd16(m, at + 2 * i);
    return name;
}

}  // namespace ntfs::edit
