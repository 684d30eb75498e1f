// Helpers of the write side: checked field access in record buffers, the
// failure idiom, and names kept as they are stored.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>

#include "format/ntfs/NtfsRecordLayout.h"
#include "fs/FsErrorLog.h"
#include "fs/ntfs/NtfsLibNames.h"
#include "fs/ntfs/NtfsLibTypes.h"

namespace ntfs::edit {

using Record = std::span<std::uint8_t>;
using View = std::span<const std::uint8_t>;

// Fields read as 0 and writes are dropped outside the buffer, so an offset
// taken from a damaged record never reaches past it.
inline std::uint8_t rd8(View m, std::size_t at) { return platform::u8(m, at).value_or(0); }
inline std::uint16_t rd16(View m, std::size_t at) { return platform::le16(m, at).value_or(0); }
inline std::uint32_t rd32(View m, std::size_t at) { return platform::le32(m, at).value_or(0); }
inline std::int64_t rd64(View m, std::size_t at) {
    return static_cast<std::int64_t>(platform::le64(m, at).value_or(0));
}
inline void wr8(Record m, std::size_t at, std::uint8_t v) {
    if (at < m.size()) m[at] = v;
}
inline void wr16(Record m, std::size_t at, std::uint16_t v) { platform::putLe16(m, at, v); }
inline void wr32(Record m, std::size_t at, std::uint32_t v) { platform::putLe32(m, at, v); }
inline void wr64(Record m, std::size_t at, std::int64_t v) { platform::putLe64(m, at, static_cast<std::uint64_t>(v)); }

inline std::uint32_t bytesInUse(View m) { return rd32(m, mrec::kBytesInUse); }
inline std::uint32_t bytesAllocated(View m) { return rd32(m, mrec::kBytesAllocated); }
inline std::uint32_t freeBytes(View m) {
    const std::uint32_t used = bytesInUse(m), allocated = bytesAllocated(m);
    return allocated > used ? allocated - used : 0;
}
inline std::uint16_t attrsOffset(View m) { return rd16(m, mrec::kAttrsOffset); }
inline std::uint16_t sequenceNumber(View m) { return rd16(m, mrec::kSequenceNumber); }

// Fields of the attribute record at offset `a`.
inline std::uint32_t attrType(View m, std::size_t a) { return rd32(m, a + afield::kType); }
inline std::uint32_t attrLength(View m, std::size_t a) { return rd32(m, a + afield::kLength); }
inline bool attrNonResident(View m, std::size_t a) { return rd8(m, a + afield::kNonResident) != 0; }
inline std::uint8_t attrNameLength(View m, std::size_t a) { return rd8(m, a + afield::kNameLength); }
inline std::uint16_t attrNameOffset(View m, std::size_t a) { return rd16(m, a + afield::kNameOffset); }
inline std::uint16_t attrFlags(View m, std::size_t a) { return rd16(m, a + afield::kFlags); }
inline std::uint16_t attrInstance(View m, std::size_t a) { return rd16(m, a + afield::kInstance); }
inline std::uint32_t valueLength(View m, std::size_t a) { return rd32(m, a + afield::kValueLength); }
inline std::uint16_t valueOffset(View m, std::size_t a) { return rd16(m, a + afield::kValueOffset); }
inline std::int64_t lowestVcn(View m, std::size_t a) { return rd64(m, a + afield::kLowestVcn); }
inline std::int64_t highestVcn(View m, std::size_t a) { return rd64(m, a + afield::kHighestVcn); }
inline std::uint16_t mappingPairsOffset(View m, std::size_t a) { return rd16(m, a + afield::kMappingPairsOffset); }

// The name of the attribute record at `a`, as stored.
std::u16string attrName(View m, std::size_t a);
// The lowest VCN of a non-resident record, 0 for a resident one.
inline std::int64_t lowestVcnOf(View m, std::size_t a) { return attrNonResident(m, a) ? lowestVcn(m, a) : 0; }

// Sets the code and fails; with a message, logs it first.
inline int fail(int code) {
    g_ntfs_errno = code;
    return -1;
}
inline int fail(int code, const char* message) {
    fslog::LogMessage("%s", message);
    return fail(code);
}
// Logs and fails with the code a callee left.
inline int failKeep(const char* message) {
    fslog::LogMessage("%s", message);
    return -1;
}
inline int failKeep(const std::string& message) { return failKeep(message.c_str()); }

// The compressed and sparse flags of an attribute record: either adds the
// compressed-size field to a non-resident header.
inline constexpr std::uint16_t kCompressedOrSparse = 0x0001 | attr::kSparse;

inline bool isUnnamedData(const ntfs_attr* na) { return na->type == attr::kData && na->name.empty(); }
// Writes to these attributes stamp their inode's times.
inline bool stampsTimes(std::uint32_t type) {
    return type == attr::kData || type == attr::kIndexRoot || type == attr::kIndexAllocation;
}

inline upcase_table upcaseOf(const ntfs_volume* vol) {
    return {vol->upcase.data(), std::min<std::size_t>(vol->upcase.size(), vol->upcase_len)};
}

// The inode that holds a base record's attribute list: ni itself or its base.
inline ntfs_inode* baseOf(ntfs_inode* ni) { return ni->nr_extents == -1 && ni->base_ni ? ni->base_ni : ni; }

// The text that fills the %s of the messages that begin "BUG!".
inline constexpr const char* kSupportAddress = "Velmaris support mailbox";
inline constexpr const char* kCheckAdvice = fslog::kCheckAdvice;

}  // namespace ntfs::edit
