#include "fs/ntfs/NtfsNameConversion.h"

#include <cerrno>

#include "fs/ntfs/NtfsLibTypes.h"

namespace ntfs {

namespace {

// One code point decoded from `text` at `at`, which moves past it; nullopt for
// a stray or missing continuation byte, an overlong form, a surrogate or a
// value beyond U+10FFFF.
std::optional<char32_t> nextCodePoint(std::string_view text, std::size_t& at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    std::size_t extra = 0;
    char32_t cp = 0;
    char32_t smallest = 0;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1, cp = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, cp = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, cp = lead & 0x07, smallest = 0x10000;
    } else {
        return std::nullopt;
    }
    if (text.size() - at <= extra) return std::nullopt;
    for (std::size_t i = 1; i <= extra; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (next & 0x3F);
    }
    if (cp < smallest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    at += extra + 1;
    return cp;
}

// Appends the units of `ins` through `put`, which answers false when there
// is no room; 0 when all fitted, else the g_ntfs_errno code of the failure.
template <typename Put>
int convert(std::string_view ins, Put put) {
    for (std::size_t at = 0; at < ins.size() && ins[at] != '\0';) {
        const auto cp = nextCodePoint(ins, at);
        if (!cp) return kErrInvalid;
        if (*cp < 0x10000) {
            if (!put(static_cast<char16_t>(*cp), 1)) return kErrOverflow;
            continue;
        }
        const char32_t v = *cp - 0x10000;
        if (!put(static_cast<char16_t>(0xD800 + (v >> 10)), 2)) return kErrOverflow;
        put(static_cast<char16_t>(0xDC00 + (v & 0x3FF)), 1);
    }
    return 0;
}

}  // namespace

int ntfs_mbs_to_ucs(std::string_view ins, std::span<char16_t> out) {
    if (out.empty()) {
        g_ntfs_errno = kErrOverflow;
        return -1;
    }
    std::size_t used = 0;
    // `units` more must fit in front of the closing 0.
    const int code = convert(ins, [&](char16_t unit, std::size_t units) {
        if (out.size() - 1 - used < units) return false;
        out[used++] = unit;
        return true;
    });
    out[code == 0 ? used : 0] = u'\0';
    if (code != 0) {
        g_ntfs_errno = code;
        return -1;
    }
    return static_cast<int>(used);
}

int ntfs_mbs_to_ucs(std::string_view ins, std::u16string& out) {
    std::u16string result;
    const int code = convert(ins, [&](char16_t unit, std::size_t) {
        result.push_back(unit);
        return true;
    });
    if (code != 0) {
        g_ntfs_errno = code;
        return -1;
    }
    out = std::move(result);
    return static_cast<int>(out.size());
}

int ntfs_mbs_to_ucs_alloc(std::string_view ins, std::u16string& out) {
    const int saved = g_ntfs_errno;
    const int result = ntfs_mbs_to_ucs(ins, out);
    if (result < 0) errno = g_ntfs_errno;
    g_ntfs_errno = saved;
    return result;
}

std::optional<std::u16string> ntfs_name_to_ucs(std::string_view name) {
    std::u16string out;
    if (ntfs_mbs_to_ucs(name, out) < 0) return std::nullopt;
    if (out.size() > kMaxNtfsNameChars) {
        g_ntfs_errno = kErrOverflow;
        return std::nullopt;
    }
    return out;
}

}  // namespace ntfs
