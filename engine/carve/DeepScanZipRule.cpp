// The zip size rule: the local entries with their data, the central directory
// and its end record. An entry whose writer did not know its sizes when it
// wrote its header (a streaming writer: the office suites' documents, Java's
// jar tool) keeps them in a data descriptor after its data, which the walk
// finds by the descriptor's own count of the bytes before it.
//
// The search for that descriptor is bounded by what can still be the entry's
// data: an archive cut short, or one whose later clusters hold other files,
// has no descriptor at all, and a search bounded only by the walk's limit
// would read the rest of the disk for it.
#include "engine/carve/DeepScanArchiveRules.h"

#include "engine/carve/DeepScanInflate.h"
#include "engine/carve/DeepScanSignature.h"
#include "engine/carve/DeepScanText.h"
#include "engine/carve/DeepScanTypes.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace engine {

namespace {

constexpr std::uint64_t kZipLimit = 600000000;

constexpr std::uint32_t kLocalHeader = 0x04034B50;
constexpr std::uint32_t kCentralHeader = 0x02014B50;
constexpr std::uint32_t kEndOfCentralDir = 0x06054B50;
constexpr std::uint32_t kDigitalSignature = 0x05054B50;
constexpr std::uint32_t kZip64EndRecord = 0x06064B50;
constexpr std::uint32_t kZip64EndLocator = 0x07064B50;
constexpr std::uint32_t kArchiveExtraData = 0x08064B50;
constexpr std::uint32_t kDataDescriptor = 0x08074B50;
constexpr std::uint64_t kLocalHeaderBytes = 30;
// Bits 7 to 10, 14 and 15 of the general-purpose flags are unused.
constexpr std::uint16_t kUnusedFlags = 0xC780;
constexpr std::uint16_t kSizesInDescriptor = 0x0008;
constexpr std::uint16_t kEncrypted = 0x0001;
// Traditional encryption puts 12 bytes before an entry's data.
constexpr std::uint64_t kEncryptionHeaderBytes = 12;
constexpr std::uint16_t kStored = 0;
// Methods 0 to 20 are PKWARE's own; 93 to 99 those taken up since.
constexpr std::uint16_t kLastPkwareMethod = 20;
constexpr std::uint16_t kDeflated = 8;
// Nearly every entry's descriptor lies this close to its data: so far the
// search looks only at the "PK"s, as fast as the bytes come.
constexpr std::uint64_t kNearDescriptorBytes = 1 << 20;
// A 32-bit size field that says "see the zip64 extra field".
constexpr std::uint32_t kZip64Size = 0xFFFFFFFF;
constexpr std::uint16_t kZip64ExtraId = 0x0001;
// How deep archives inside stored entries are measured to tell their own
// headers from what follows the entry: an archive in an archive in an
// archive, and no further.
constexpr int kNestedArchives = 3;
// Local headers inside one stored entry that are kept as the possible starts
// of an archive it holds; an archive's own later headers lie inside it.
constexpr std::size_t kHeldArchiveStarts = 4;

struct ZipStep {
    std::uint64_t advance = 0;  // bytes of the record at q; 0 ends the walk before it
    bool last = false;          // the record ends the archive
};

// One record's length from its fixed head, or nothing when the record is not
// a zip record or its head is cut off by the end of the device. Local
// entries are walked apart (LocalEntryEnd).
ZipStep ZipRecord(DeepScanReader& r, std::uint64_t q, std::uint32_t sig) {
    auto field = [&](std::uint64_t at, std::size_t width) -> std::optional<std::uint64_t> {
        auto bytes = r.Get(q + at, width);
        return bytes ? platform::leN(*bytes, 0, width) : std::nullopt;
    };
    switch (sig) {
        case kCentralHeader: {
            auto n = field(28, 2), e = field(30, 2), m = field(32, 2);
            if (!n || !e || !m) return {};
            return {46 + *n + *e + *m, *n + *e + *m == 0};
        }
        case kEndOfCentralDir: {
            auto m = field(20, 2);
            return m ? ZipStep{22 + *m, true} : ZipStep{};
        }
        case kDigitalSignature: {
            auto m = field(4, 2);
            return m ? ZipStep{6 + *m, false} : ZipStep{};
        }
        case kZip64EndRecord: {
            auto m = field(4, 8);
            return m && *m <= kZipLimit ? ZipStep{12 + *m, false} : ZipStep{};
        }
        case kZip64EndLocator: return {20, false};
        case kArchiveExtraData: {
            auto m = field(4, 4);
            return m ? ZipStep{8 + *m, false} : ZipStep{};
        }
        default: return {};
    }
}

bool IsZipRecord(std::uint32_t sig) {
    switch (sig) {
        case kLocalHeader:
        case kCentralHeader:
        case kEndOfCentralDir:
        case kDigitalSignature:
        case kZip64EndRecord:
        case kZip64EndLocator:
        case kArchiveExtraData:
        case kDataDescriptor: return true;
        default: return false;
    }
}

// True when a zip record starts at q, or the device ends right there.
bool RecordOrEndAt(DeepScanReader& r, std::uint64_t q) {
    if (auto sig = r.Le32(q)) return IsZipRecord(*sig);
    return q > 0 && !r.Get(q, 1) && r.Get(q - 1, 1);
}

struct LocalEntry {
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint64_t nameBytes = 0;
    std::uint64_t dataStart = 0;   // from the archive's first byte
    std::uint64_t compressed = 0;  // from the header, or its zip64 extra field
    // The sizes went to a data descriptor after the data: the header's are 0.
    bool sizesLater = false;
};

// The compressed size that a zip64 extra field holds for a local header whose
// 32-bit fields say to look there: the original size comes first when its
// field says so too.
std::optional<std::uint64_t> Zip64CompressedSize(DeepScanReader& r, std::uint64_t extra, std::uint64_t extraBytes,
                                                 bool originalThere) {
    for (std::uint64_t at = 0; at + 4 <= extraBytes;) {
        auto id = r.Le16(extra + at);
        auto length = r.Le16(extra + at + 2);
        if (!id || !length) return std::nullopt;
        if (*id == kZip64ExtraId) {
            const std::uint64_t field = originalThere ? 8 : 0;
            if (field + 8 > *length) return std::nullopt;
            return r.Le64(extra + at + 4 + field);
        }
        at += 4 + std::uint64_t{*length};
    }
    return std::nullopt;
}

std::optional<LocalEntry> ReadLocalEntry(DeepScanReader& r, std::uint64_t q) {
    auto head = r.Get(q, kLocalHeaderBytes);
    if (!head) return std::nullopt;
    LocalEntry entry;
    entry.flags = *platform::le16(*head, 6);
    entry.method = *platform::le16(*head, 8);
    entry.compressed = *platform::le32(*head, 18);
    const std::uint32_t original = *platform::le32(*head, 22);
    entry.nameBytes = *platform::le16(*head, 26);
    const std::uint64_t extraBytes = *platform::le16(*head, 28);
    entry.dataStart = q + kLocalHeaderBytes + entry.nameBytes + extraBytes;
    if (entry.compressed == kZip64Size) {
        auto size = Zip64CompressedSize(r, q + kLocalHeaderBytes + entry.nameBytes, extraBytes, original == kZip64Size);
        if (!size) return std::nullopt;
        entry.compressed = *size;
    }
    entry.sizesLater = (entry.flags & kSizesInDescriptor) != 0 && entry.compressed == 0;
    return entry;
}

// The original size that a descriptor of a stored entry must give beside its
// compressed size: the same, less the encryption header where there is one;
// nothing for other methods, whose original size says nothing here.
std::optional<std::uint64_t> StoredOriginal(const LocalEntry& entry, std::uint64_t compressed) {
    if (entry.method != kStored) return std::nullopt;
    if ((entry.flags & kEncrypted) == 0) return compressed;
    return compressed >= kEncryptionHeaderBytes ? compressed - kEncryptionHeaderBytes : ~std::uint64_t{0};
}

// The length of a data descriptor at `at` that counts `compressed` bytes of
// the entry's data (and, for stored data, as many original bytes) and that
// another record follows: with or without its signature, with 32-bit or
// (zip64) 64-bit sizes; 0 when there is none.
std::uint64_t DescriptorBytes(DeepScanReader& r, std::uint64_t at, std::uint64_t compressed, const LocalEntry& entry) {
    const bool signature = r.Le32(at) == kDataDescriptor;
    const std::uint64_t sizes = signature ? at + 8 : at + 4;
    const std::uint64_t head = signature ? 8 : 4;
    const auto original = StoredOriginal(entry, compressed);
    if (r.Le32(sizes) == compressed && (!original || r.Le32(sizes + 4) == *original) && RecordOrEndAt(r, at + head + 8))
        return head + 8;
    if (r.Le64(sizes) == compressed && (!original || r.Le64(sizes + 8) == *original) &&
        RecordOrEndAt(r, at + head + 16))
        return head + 16;
    return 0;
}

ZipArchive MeasureZip(DeepScanByteSource& device, std::uint64_t offset, int nesting);

// Where an entry whose sizes went to a data descriptor ends: after the first
// descriptor from its data on that counts the bytes between them. A
// descriptor with its signature stands at a "PK" 07 08; one without it ends
// where the next record's "PK" begins.
//
// The search ends where the bytes can no longer be the entry's data. Past
// the first megabyte, deflated data is decoded to the end of its stream, and
// the descriptor must stand right there; other data is searched on up to the
// next sector that starts a file of a known type (a frame sync is too short
// a sign to end anything). Deflated data that meets a local or central
// header no descriptor before it counts is decoded too: the header may be
// the entry's own data, since a stream keeps what does not compress (an
// archive inside the archive, such as a workbook in a document or a jar in a
// war) in stored blocks, its headers and all.
//
// Stored data holds such an archive as it is, and a later header of it may
// start a sector. A sector inside an archive that starts at a local header
// inside the entry is the entry's data, not a file after it: the first
// headers that no descriptor before them counts are kept, and measured as
// archives only when a sector would end the search.
class DescriptorSearch {
public:
    DescriptorSearch(DeepScanReader& r, DeepScanByteSource& device, std::uint64_t origin, const LocalEntry& entry,
                     int nesting)
        : r_(r), device_(device), origin_(origin), entry_(entry), nesting_(nesting) {}

    std::optional<std::uint64_t> EntryEnd() {
        const std::uint64_t near = std::min(entry_.dataStart + kNearDescriptorBytes, kZipLimit);
        if (Search(entry_.dataStart, near, false)) return found_;
        if (entry_.method == kDeflated) return AfterDeflateStream();
        Search(near, kZipLimit, true);
        return found_;
    }

private:
    // Looks through [t, to): true when the search is over, with found_ set
    // when the descriptor was found; false when it goes on past `to`, or,
    // for deflated data, from the end of its stream.
    bool Search(std::uint64_t t, std::uint64_t to, bool sectorFinds) {
        while (t < to) {
            const platform::Bytes window = r_.From(t, 4);
            if (window.size() < 4) return true;
            std::size_t span = static_cast<std::size_t>(std::min<std::uint64_t>(window.size() - 3, to - t));
            if (sectorFinds) {
                const std::uint64_t intoSector = (origin_ + t) % kSectorBytes;
                if (intoSector == 0 && StartsFile(window, origin_ + t) && !InHeldArchive(t)) return true;
                span = std::min<std::size_t>(span, kSectorBytes - intoSector);
            }
            const void* found = std::memchr(window.data(), 'P', span);
            if (!found) {
                t += span;
                continue;
            }
            const auto at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - window.data());
            t += at;
            const bool pk = window[at + 1] == 'K';
            const std::uint16_t kind = *platform::le16(window, at + 2);
            if (pk && kind == 0x0807) {
                if (const std::uint64_t bytes = DescriptorBytes(r_, t, t - entry_.dataStart, entry_))
                    return Found(t + bytes);
            } else if (pk && (kind == 0x0403 || kind == 0x0201)) {
                for (const std::uint64_t bytes : {12u, 20u}) {
                    if (t - entry_.dataStart >= bytes &&
                        DescriptorBytes(r_, t - bytes, t - bytes - entry_.dataStart, entry_) == bytes)
                        return Found(t);
                }
                if (entry_.method == kDeflated) return false;
                if (kind == 0x0403) KeepArchiveStart(t);
            }
            ++t;
        }
        return false;
    }

    bool Found(std::uint64_t end) {
        found_ = end;
        return true;
    }

    bool StartsFile(platform::Bytes sector, std::uint64_t offset) {
        const int type = IdentifySignature(sector, device_, offset);
        return type != kTypeNone && type != kTypeMp3;
    }

    void KeepArchiveStart(std::uint64_t t) {
        if (nesting_ < kNestedArchives && t >= heldTo_ && starts_.size() < kHeldArchiveStarts) starts_.push_back(t);
    }

    // True when t lies inside an archive that starts at a kept header; each
    // kept header is measured once, the earliest first.
    bool InHeldArchive(std::uint64_t t) {
        while (t >= heldTo_ && next_ < starts_.size() && starts_[next_] < t) {
            const std::uint64_t start = starts_[next_++];
            if (start < heldTo_) continue;
            heldTo_ = std::max(heldTo_, start + MeasureZip(device_, origin_ + start, nesting_ + 1).bytes);
        }
        return t < heldTo_;
    }

    std::optional<std::uint64_t> AfterDeflateStream() {
        const auto end = DeflateStreamEnd(r_, entry_.dataStart, kZipLimit - entry_.dataStart);
        if (!end) return std::nullopt;
        const std::uint64_t bytes = DescriptorBytes(r_, *end, *end - entry_.dataStart, entry_);
        if (bytes == 0) return std::nullopt;
        return *end + bytes;
    }

    DeepScanReader& r_;
    DeepScanByteSource& device_;
    std::uint64_t origin_;
    const LocalEntry& entry_;
    const int nesting_;
    std::optional<std::uint64_t> found_;
    std::vector<std::uint64_t> starts_;  // kept local headers, in the order met
    std::size_t next_ = 0;               // the first of them not measured yet
    std::uint64_t heldTo_ = 0;           // the end of the archives measured so far
};

// Where a local entry ends: after its data and, when its flags say so, the
// data descriptor after the data; nothing when a descriptor that must count
// the data is not found, or when the entry would end past the walk's limit
// (a zip64 size may claim up to 2^64 bytes, which would carry the walk back
// over the archive's start).
std::optional<std::uint64_t> LocalEntryEnd(DeepScanReader& r, DeepScanByteSource& device, std::uint64_t origin,
                                           const LocalEntry& entry, int nesting) {
    if (entry.dataStart > kZipLimit) return std::nullopt;
    if (entry.sizesLater) return DescriptorSearch(r, device, origin, entry, nesting).EntryEnd();
    if (entry.compressed > kZipLimit - entry.dataStart) return std::nullopt;
    const std::uint64_t end = entry.dataStart + entry.compressed;
    if ((entry.flags & kSizesInDescriptor) == 0) return end;
    return end + DescriptorBytes(r, end, entry.compressed, entry);
}

// "PK" 03 04 starts one sector in four billion of random-looking data, and
// the sizes after it would claim up to 4 GB. The first entry is taken only
// when its flags and method are ones that writers use and another zip record
// follows its data (and its data descriptor, where it has one). An empty
// entry gives nothing to check.
bool FirstEntryHolds(DeepScanReader& r, const LocalEntry& entry, std::optional<std::uint64_t> end) {
    const bool knownMethod = entry.method <= kLastPkwareMethod || (entry.method >= 93 && entry.method <= 99);
    if ((entry.flags & kUnusedFlags) != 0 || !knownMethod) return false;
    if (entry.compressed == 0 && !entry.sizesLater) return true;
    return end && RecordOrEndAt(r, *end);
}

// An Office Open XML package names its parts: the content types, and the
// main part of a document, a workbook or a presentation.
class PackageParts {
public:
    void Note(DeepScanReader& r, const LocalEntry& entry, std::uint64_t nameAt) {
        auto name = r.Get(nameAt, static_cast<std::size_t>(std::min<std::uint64_t>(entry.nameBytes, 64)));
        if (!name) return;
        const auto is = [&](std::string_view part) {
            return entry.nameBytes == part.size() && HasAtNoCase(*name, 0, part);
        };
        contentTypes_ |= is("[Content_Types].xml");
        if (is("word/document.xml")) main_ = kTypeDocx;
        if (is("xl/workbook.xml")) main_ = kTypeXlsx;
        if (is("ppt/presentation.xml")) main_ = kTypePptx;
    }
    int Type() const { return contentTypes_ ? main_ : kTypeNone; }

private:
    bool contentTypes_ = false;
    int main_ = kTypeNone;
};

// Measures the archive at `offset`, which lies `nesting` stored entries deep
// in other archives.
ZipArchive MeasureZip(DeepScanByteSource& device, std::uint64_t offset, int nesting) {
    DeepScanReader r(device, offset);
    const auto first = ReadLocalEntry(r, 0);
    if (!first) return {};
    const auto firstEnd = LocalEntryEnd(r, device, offset, *first, nesting);
    if (!FirstEntryHolds(r, *first, firstEnd)) return {};
    PackageParts parts;
    std::uint64_t q = 0;
    while (q <= kZipLimit) {
        auto sig = r.Le32(q);
        if (!sig) break;
        ZipStep step;
        if (*sig == kLocalHeader) {
            auto entry = first;
            auto end = firstEnd;
            if (q > 0) {
                entry = ReadLocalEntry(r, q);
                end = entry ? LocalEntryEnd(r, device, offset, *entry, nesting) : std::nullopt;
            }
            // The walk only moves forward.
            if (!end || *end <= q) break;
            parts.Note(r, *entry, q + kLocalHeaderBytes);
            // An entry of nothing at all (no name, no data) is no entry.
            step = {*end - q, *end - q == kLocalHeaderBytes};
        } else {
            step = ZipRecord(r, q, *sig);
        }
        if (step.advance == 0) break;
        // A record that runs past the device's end is none of the archive's:
        // a header that is only "PK" 03 04 met by chance in other data (a
        // song's frames) would claim gigabytes, and the scan would pass
        // over every sector after it.
        if (!device.Holds(offset + q, step.advance)) break;
        q += step.advance;
        if (step.last) break;
    }
    return {ClampCarvedSize(q), parts.Type()};
}

}  // namespace

ZipArchive MeasureZipArchive(DeepScanByteSource& device, std::uint64_t offset) { return MeasureZip(device, offset, 0); }

std::uint32_t GetZipFileSize(DeepScanByteSource& device, std::uint64_t offset) {
    return MeasureZipArchive(device, offset).bytes;
}

}  // namespace engine
