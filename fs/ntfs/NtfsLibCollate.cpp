// The collation rules of indexes: byte by byte, by file name, and as unsigned
// 32-bit numbers.
#include <algorithm>
#include <cstring>

#include "format/ntfs/NtfsIndex.h"
#include "fs/ntfs/NtfsLibEdit.h"
#include "fs/ntfs/NtfsLibIndex.h"

namespace ntfs {

namespace {

// The length at byte 64 counts UTF-16 units, and the name follows at byte 66. A name of 5 units
// therefore needs a value of at least 66 + 10 = 76 bytes.
constexpr std::size_t kFileNameLengthAt = 64;
constexpr std::size_t kFileNameAt = 66;

// The name of a $FILE_NAME value; false when the value is shorter than its name.
bool fileNameOf(std::span<const std::uint8_t> value, std::u16string& name) {
    // This check must precede the read of the length byte, which lies inside the fixed 66 bytes.
    if (value.size() < kFileNameAt) return false;
    const std::size_t length = value[kFileNameLengthAt];
    if (value.size() < kFileNameAt + 2 * length) return false;
    name = utf16FromBytes(value.subspan(kFileNameAt, 2 * length));
    return true;
}

int collateLowRules(const ntfs_volume* vol, std::uint32_t rule, std::span<const std::uint8_t> key1,
                    std::span<const std::uint8_t> key2) {
    if (rule == collation::kBinary) return ntfs_collate_binary(vol, key1, key2);
    if (rule == collation::kFileName) return ntfs_collate_file_name(vol, key1, key2);
    // A 0 here would read as "equal"; ntfs_collate turns unsupported rules away before it calls
    // this.
    return 0;
}

int collateHighRules(const ntfs_volume* vol, std::uint32_t rule, std::span<const std::uint8_t> key1,
                     std::span<const std::uint8_t> key2) {
    if (rule == collation::kNtofsUlong) return ntfs_collate_ntofs_ulong(vol, key1, key2);
    return 0;
}

}  // namespace

bool ntfs_is_collation_rule_supported(std::uint32_t rule) {
    return rule == collation::kBinary || rule == collation::kFileName || rule == collation::kNtofsUlong;
}

// An unsupported rule or a null volume gives kCollateError, which callers must tell apart from an
// ordering. The volume is required even for the rules that ignore it.
int ntfs_collate(const ntfs_volume* vol, std::uint32_t rule, std::span<const std::uint8_t> key1,
                 std::span<const std::uint8_t> key2) {
    if (vol == nullptr || !ntfs_is_collation_rule_supported(rule)) return kCollateError;
    return rule < collation::kNtofsUlong ? collateLowRules(vol, rule, key1, key2)
                                         : collateHighRules(vol, rule, key1, key2);
}

int ntfs_collate_binary(const ntfs_volume* /*vol*/, std::span<const std::uint8_t> key1,
                        std::span<const std::uint8_t> key2) {
    const std::size_t common = std::min(key1.size(), key2.size());
    // Empty keys skip memcmp, since an empty span may carry a null pointer.
    const int order = common == 0 ? 0 : std::memcmp(key1.data(), key2.data(), common);
    // memcmp promises just the sign of its result, so it is reduced to -1 or 1 here.
    if (order != 0) return order < 0 ? -1 : 1;
    if (key1.size() == key2.size()) return 0;
    // With equal leading bytes the shorter key sorts first: 01 02 comes before 01 02 00.
    return key1.size() < key2.size() ? -1 : 1;
}

int ntfs_collate_file_name(const ntfs_volume* vol, std::span<const std::uint8_t> key1,
                           std::span<const std::uint8_t> key2) {
    return ntfs_collate_file_name_values(vol, key1, key2);
}

int ntfs_collate_file_name_values(const ntfs_volume* vol, std::span<const std::uint8_t> value1,
                                  std::span<const std::uint8_t> value2) {
    std::u16string name1, name2;
    // A value cut off before the end of its name yields kCollateError rather than a comparison of
    // partial names.
    if (vol == nullptr || !fileNameOf(value1, name1) || !fileNameOf(value2, name2)) return kCollateError;
    // The first comparison folds case through the volume's upcase table. Names that tie there,
    // such as "a" and "A", are compared again without folding, so names differing in case still
    // get a fixed order.
    const int folded = ntfs_collate_names_nocheck(name1, name2, true, edit::upcaseOf(vol));
    return folded != 0 ? folded : ntfs_collate_names_nocheck(name1, name2, false, edit::upcaseOf(vol));
}

int ntfs_collate_ntofs_ulong(const ntfs_volume* /*vol*/, std::span<const std::uint8_t> key1,
                             std::span<const std::uint8_t> key2) {
    // The size check comes first because the results of le32 are dereferenced without a test.
    if (key1.size() != 4 || key2.size() != 4) return kCollateError;
    const std::uint32_t a = *platform::le32(key1, 0), b = *platform::le32(key2, 0);
    if (a == b) return 0;
    // Compared rather than subtracted: a 32-bit difference such as 0 - 0xFFFFFFFF wraps to 1 and
    // would give the wrong sign.
    return a < b ? -1 : 1;
}

}  // namespace ntfs
