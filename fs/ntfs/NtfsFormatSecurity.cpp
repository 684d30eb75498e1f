// The security data of the new volume: the self-relative descriptors of the
// root directory and the system files, the $Secure stream "$SDS" with its
// $SDH and $SII entries, and the $Quota entries.
#include <bit>
#include <cstring>

#include "fs/ntfs/NtfsFormatState.h"
#include "fs/ntfs/NtfsLibEdit.h"

namespace ntfs {

using edit::wr16;
using edit::wr32;
using edit::wr64;

namespace {

// Well-known SIDs as revision, sub-authorities (the authority is NT, 5).
struct Sid {
    std::uint32_t sub[2];
    std::uint8_t count;
};
constexpr Sid kLocalSystem{{18, 0}, 1};
constexpr Sid kAdministrators{{32, 544}, 2};
constexpr Sid kUsers{{32, 545}, 2};
constexpr Sid kAuthenticatedUsers{{11, 0}, 1};

constexpr std::uint16_t kSelfRelativeDaclPresent = 0x8004;
constexpr std::uint32_t kSdsEntryHeaderBytes = 20;
constexpr std::uint32_t kSdsDescriptorBytes = 104;
constexpr std::size_t kSdsMirrorAt = 262144;
constexpr std::size_t kSdsStreamBytes = 262396;
constexpr std::uint32_t kFirstSecurityId = 0x100;
constexpr std::uint32_t kAccessReadOnly = 0x00120089;
constexpr std::uint32_t kAccessSystemFile = 0x0012019F;

std::size_t sidBytes(const Sid& s) { return 8 + 4u * s.count; }

// Byte 7 is the low byte of the big-endian authority; the bytes before it are not written, so `b`
// must be zeroed beforehand. Returns the offset after the SID, which lets calls be chained: 12
// bytes on with one sub-authority, 16 with two.
std::size_t putSid(std::span<std::uint8_t> b, std::size_t at, const Sid& s) {
    b[at] = 1;
    b[at + 1] = s.count;
    b[at + 7] = 5;
    for (std::uint8_t i = 0; i < s.count; ++i) wr32(b, at + 8 + 4u * i, s.sub[i]);
    return at + sidBytes(s);
}

// The type byte at `at` is not written; zero there means access allowed. The size includes the 8
// bytes ahead of the SID, giving 20 for the local system and 24 for administrators.
std::size_t putAce(std::span<std::uint8_t> b, std::size_t at, std::uint8_t flags, std::uint32_t mask, const Sid& s) {
    b[at + 1] = flags;
    wr16(b, at + 2, static_cast<std::uint16_t>(8 + sidBytes(s)));
    wr32(b, at + 4, mask);
    return putSid(b, at + 8, s);
}

// The SACL offset at 12 is not written and stays zero in a zeroed buffer. The DACL offset is fixed
// at 20, so callers must put the ACL there.
void putHeader(std::span<std::uint8_t> b, std::size_t owner, std::size_t group) {
    b[0] = 1;
    wr16(b, 2, kSelfRelativeDaclPresent);
    wr32(b, 4, static_cast<std::uint32_t>(owner));
    wr32(b, 8, static_cast<std::uint32_t>(group));
    wr32(b, 16, 20);
}

void putAclHeader(std::span<std::uint8_t> b, std::size_t at, std::uint16_t size, std::uint16_t aces) {
    b[at] = 2;
    wr16(b, at + 2, size);
    wr16(b, at + 4, aces);
}

// A 104-byte descriptor of one $SDS entry: system and administrators with `mask`.
void putSdsDescriptor(std::span<std::uint8_t> b, std::uint32_t mask) {
    // The ACL takes 8 + 20 + 24 = 52 bytes from offset 20, so the owner lies at 72, the group at
    // 88 and the end at 104.
    putHeader(b, 72, 88);
    putAclHeader(b, 20, 52, 2);
    std::size_t at = putAce(b, 28, 0, mask, kLocalSystem);
    putAce(b, at, 0, mask, kAdministrators);
    putSid(b, putSid(b, 72, kAdministrators), kAdministrators);
}

// Rotates the sum by 3 bits before adding each 32-bit word, wrapping at 2^32; trailing bytes short
// of a word are left out. The result goes into the $SDS entry and forms the first half of the $SDH
// key.
std::uint32_t securityHash(std::span<const std::uint8_t> descriptor) {
    std::uint32_t hash = 0;
    for (std::size_t i = 0; i + 4 <= descriptor.size(); i += 4) hash = std::rotl(hash, 3) + edit::rd32(descriptor, i);
    return hash;
}

// A view-index entry: data offset and length, key, then data.
std::vector<std::uint8_t> viewEntry(std::uint16_t length, std::span<const std::uint8_t> key,
                                    std::span<const std::uint8_t> data, std::uint16_t dataAt) {
    // The key starts at 16, so `dataAt` must be at least 16 plus the key size, and the data must
    // end within `length`.
    std::vector<std::uint8_t> e(length, 0);
    wr16(e, 0, dataAt);
    wr16(e, 2, static_cast<std::uint16_t>(data.size()));
    wr16(e, 8, length);
    wr16(e, 10, static_cast<std::uint16_t>(key.size()));
    std::memcpy(e.data() + 16, key.data(), key.size());
    std::memcpy(e.data() + dataAt, data.data(), data.size());
    return e;
}

std::vector<std::uint8_t> quotaControl(const NtfsFormatState& st, bool withSid) {
    std::vector<std::uint8_t> q(withSid ? 64 : 48, 0);
    wr32(q, 0, 2);
    wr32(q, 4, 1);
    wr64(q, 16, ntfs_fmt_now(st));
    wr64(q, 24, -1);
    wr64(q, 32, -1);
    if (withSid) putSid(q, 48, kAdministrators);
    return q;
}

}  // namespace

// The ACL claims 4096 bytes although its eight entries end after 184; the rest stays zero. Owner
// and group follow at 4116 and 4128. Each trustee has two entries: flags 0 for the root itself and
// 0x0B, inherit-only, for what is created beneath it.
std::vector<std::uint8_t> ntfs_fmt_root_sd() {
    std::vector<std::uint8_t> b(4140, 0);
    putHeader(b, 4116, 4128);
    putAclHeader(b, 20, 4096, 8);
    std::size_t at = 28;
    at = putAce(b, at, 0x00, 0x001F01FF, kAdministrators);
    at = putAce(b, at, 0x0B, 0x10000000, kAdministrators);
    at = putAce(b, at, 0x00, 0x001F01FF, kLocalSystem);
    at = putAce(b, at, 0x0B, 0x10000000, kLocalSystem);
    at = putAce(b, at, 0x00, 0x001301BF, kAuthenticatedUsers);
    at = putAce(b, at, 0x0B, 0xE0010000, kAuthenticatedUsers);
    at = putAce(b, at, 0x00, 0x001200A9, kUsers);
    putAce(b, at, 0x0B, 0xA0000000, kUsers);
    putSid(b, putSid(b, 4116, kLocalSystem), kLocalSystem);
    return b;
}

// A negative record number gives an empty vector. Unlike in the $SDS descriptors, the owner is the
// local system, whose 12-byte SID puts the group at 84 and the end at 100.
std::vector<std::uint8_t> ntfs_fmt_system_file_sd(int record) {
    if (record < 0) return {};
    const std::uint32_t mask = record == 4 || record == 7 ? kAccessReadOnly : kAccessSystemFile;
    std::vector<std::uint8_t> b(100, 0);
    putHeader(b, 72, 84);
    putAclHeader(b, 20, 52, 2);
    putAce(b, putAce(b, 28, 0, mask, kLocalSystem), 0, mask, kAdministrators);
    putSid(b, putSid(b, 72, kLocalSystem), kAdministrators);
    return b;
}

std::vector<std::uint8_t> ntfs_fmt_build_sds() {
    std::vector<std::uint8_t> s(kSdsStreamBytes, 0);
    const std::uint32_t masks[2] = {kAccessReadOnly, kAccessSystemFile};
    for (std::uint32_t i = 0; i < 2; ++i) {
        // An entry of 124 bytes padded to a multiple of 16 gives 128, the same step that
        // ntfs_fmt_index_sds_entries takes.
        const std::size_t at = 128u * i;
        const std::span<std::uint8_t> descriptor(s.data() + at + kSdsEntryHeaderBytes, kSdsDescriptorBytes);
        putSdsDescriptor(descriptor, masks[i]);
        // The hash covers the finished descriptor, so this has to follow putSdsDescriptor.
        wr32(s, at, securityHash(descriptor));
        wr32(s, at + 4, kFirstSecurityId + i);
        wr64(s, at + 8, static_cast<std::int64_t>(at));
        wr32(s, at + 16, kSdsEntryHeaderBytes + kSdsDescriptorBytes);
    }
    // The stream keeps a mirror of its entries 256 KiB further on.
    std::memcpy(s.data() + kSdsMirrorAt, s.data(), kSdsStreamBytes - kSdsMirrorAt);
    return s;
}

// Adds one $SDH and one $SII entry for each $SDS entry and returns at the first insert that fails.
// For the stream of ntfs_fmt_build_sds the walk goes 0, 128, 256 and ends there on a zero length,
// so the mirror is not indexed.
int ntfs_fmt_index_sds_entries(NtfsFormatState& st, std::span<const std::uint8_t> sds, ntfs_inode& secure) {
    static const std::uint8_t kPadding[4] = {'I', 0, 'I', 0};
    std::size_t at = 0;
    while (at + kSdsEntryHeaderBytes <= sds.size()) {
        const std::uint32_t length = edit::rd32(sds, at + 16);
        if (length == 0 || at + length > sds.size()) break;
        const auto header = sds.subspan(at, kSdsEntryHeaderBytes);
        // The key of hash and id fills 16 to 23 and the header copy 24 to 43, which leaves four
        // padding bytes up to 48.
        auto sdh = viewEntry(48, header.first(8), header, 24);
        std::memcpy(sdh.data() + 44, kPadding, 4);
        if (const int r = ntfs_fmt_index_root_insert(st, sdh, secure, u"$SDH", 0); r != 0) return r;
        const auto sii = viewEntry(40, header.subspan(4, 4), header, 20);
        if (const int r = ntfs_fmt_index_root_insert(st, sii, secure, u"$SII", 0); r != 0) return r;
        at += (length + 15u) & ~15u;
    }
    return fmtres::kOk;
}

// Owner id 1 gets an entry without a SID and 0x100 the one for administrators; $O then maps their
// SID back to 0x100. Entry lengths are padded to 8: 20 + 48 = 68 becomes 72, and 20 + 64 = 84
// becomes 88.
int ntfs_fmt_init_quota(NtfsFormatState& st, ntfs_inode& quota) {
    std::uint8_t ownerKey[4] = {};
    wr32(ownerKey, 0, 1);
    if (const int r =
            ntfs_fmt_index_root_insert(st, viewEntry(72, ownerKey, quotaControl(st, false), 20), quota, u"$Q", 0);
        r != 0)
        return r;
    wr32(ownerKey, 0, kFirstSecurityId);
    if (const int r =
            ntfs_fmt_index_root_insert(st, viewEntry(88, ownerKey, quotaControl(st, true), 20), quota, u"$Q", 0);
        r != 0)
        return r;
    std::uint8_t sid[16] = {};
    putSid(sid, 0, kAdministrators);
    std::uint8_t owner[8] = {};
    wr32(owner, 0, kFirstSecurityId);
    wr32(owner, 4, 0x20);
    auto o = viewEntry(40, sid, std::span<const std::uint8_t>(owner, 8), 32);
    // viewEntry stored 8 as the data length; only the four bytes of the owner id are to count as
    // data.
    wr16(o, 2, 4);
    return ntfs_fmt_index_root_insert(st, o, quota, u"$O", 0);
}

}  // namespace ntfs
