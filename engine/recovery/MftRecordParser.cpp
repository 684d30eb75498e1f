/*
 * Reads a raw MFT record in two stages. Cheap tests on the signature, flags and record number come
 * first, so records the scan does not list cost no further work. The record is then fixed up, its
 * flags set the entry's kind, and one walk over the attributes hands each known type to a helper
 * that fills the same entry. A helper that cannot decode its attribute's header leaves its fields
 * alone, whereas a fault in the walk itself makes the whole record damaged.
 */
#include "engine/recovery/MftRecordParser.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "engine/recovery/NtfsDataBounds.h"
#include "format/ntfs/NtfsAttribute.h"
#include "format/ntfs/NtfsAttributeValues.h"
#include "format/ntfs/NtfsRecord.h"
#include "format/ntfs/NtfsRunList.h"
#include "platform/System.h"

namespace {

// The low byte of the header's 16-bit flags: bit 0 means in use, bit 1 means folder.
constexpr std::size_t kFlagsOffset = 22;
constexpr std::uint8_t kFileInUse = 1;

DateTime6 LocalTime(std::uint64_t fileTime, const MftRecordContext& context) {
    return context.localTimes ? context.localTimes->convert(fileTime) : LocalDateTime(fileTime);
}

// Flags 0 to 3 are deleted file, live file, deleted folder and live folder. The live cases do not
// write `deleted`, so they rely on the entry arriving with it unset.
void SetKind(std::uint8_t flags, NtfsFileEntry& entry) {
    switch (flags) {
        case 0:
            entry.deleted = 1;
            entry.attribute = kAttrFile;
            break;
        case 1: entry.attribute = kAttrFile; break;
        case 2:
            entry.deleted = 1;
            entry.attribute = kAttrFolder;
            break;
        case 3: entry.attribute = kAttrFolder; break;
        default: break;
    }
}

void TakeTimes(const ntfs::Attribute& attribute, const MftRecordContext& context, NtfsFileEntry& entry) {
    const auto info = ntfs::decodeStandardInformation(attribute.value);
    if (!info) return;
    entry.created = LocalTime(info->created, context);
    entry.modified = LocalTime(info->modified, context);
    const DateTime6 accessed = LocalTime(info->accessed, context);
    // Only year, month and day are kept for the last access.
    entry.accessed = {accessed[0], accessed[1], accessed[2]};
}

// A name in the ANSI code page, as the windows show it. A scan converts one
// for nearly every record it keeps: an ASCII name (nearly all) is its own
// bytes, written straight into the name; others go through a buffer on the
// stack to the code page.
void TakeAnsiName(platform::Bytes utf16, NodeName& name) {
    std::array<char16_t, 255> units;  // a $FILE_NAME's length is one byte
    // An odd last byte is dropped (7 bytes give 3 units), and the cap keeps the loop inside the
    // stack buffer.
    const std::size_t count = std::min(utf16.size() / 2, units.size());
    bool ascii = true;
    for (std::size_t i = 0; i < count; ++i) {
        units[i] = static_cast<char16_t>(*platform::le16(utf16, i * 2));
        ascii = ascii && units[i] < 0x80;
    }
    if (!ascii) {
        name = platform::Utf16ToAnsi(std::u16string_view(units.data(), count));
        return;
    }
    char* out = name.overwrite(count);
    for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<char>(units[i]);
}

void TakeName(const ntfs::Attribute& attribute, std::uint64_t recordNumber, NtfsFileEntry& entry) {
    platform::Bytes nameBytes;
    const auto name = ntfs::decodeFileNameHeader(attribute.value, &nameBytes);
    // A DOS-only name is the short alias, such as PROGRA~1; taking it could replace the long name
    // already read.
    if (!name || name->isDosOnly()) return;
    TakeAnsiName(nameBytes, entry.name);
    entry.recordNumber = recordNumber;
    // A reference packs the record number in its low 48 bits and the sequence in the high 16:
    // 0x0003000000000040 is record 64, sequence 3.
    entry.parent = ntfs::recordNumberOf(name->parentReference);
    entry.parentSequence = ntfs::sequenceOf(name->parentReference);
}

// Only the first extent of the data carries its sizes; later ones (in
// extension records) hold runs alone.
void TakeData(const ntfs::Attribute& attribute, const MftRecordContext& context, NtfsFileEntry& entry) {
    // A named $DATA attribute is an alternate stream, whose size must not replace the file's own.
    if (attribute.isNamed() || (attribute.nonResident && attribute.lowestVcn != 0)) return;
    entry.size = attribute.nonResident ? attribute.dataSize : attribute.valueLength;
    std::vector<ntfs::Run> own;
    // Borrowing the scan's vector spares an allocation per record; its contents do not outlast the
    // next record.
    std::vector<ntfs::Run>& runs = context.runs ? *context.runs : own;
    entry.damaged = DataExceedsVolume(attribute, context.volumeClusters, context.clusterBytes, runs) ? 1 : 0;
}

void TakeIndexState(const ntfs::Attribute& attribute, const MftRecordContext& context, NtfsFileEntry& entry) {
    // Depends on SetKind having already marked the entry as a deleted folder.
    if (entry.deleted != 1 || entry.attribute != kAttrFolder || !attribute.nonResident) return;
    std::vector<ntfs::Run> runs;
    // With no first run on disk there is no block to probe, so the index counts as lost.
    if (ntfs::decodeRunList(attribute, runs) != ntfs::Fault::None || runs.empty() || runs.front().isHole()) {
        entry.indexLost = 1;
        return;
    }
    // With cluster 100, 4,096-byte clusters and a start offset of 1,048,576, the block lies at
    // 1,458,176.
    const std::uint64_t position =
        context.startOffset + static_cast<std::uint64_t>(runs.front().lcn) * context.clusterBytes;
    // Without a probe the index is taken as present.
    entry.indexLost = context.indexProbe && context.indexProbe->isLost(position) ? 1 : 0;
}

}  // namespace

RecordOutcome ParseMftRecord(platform::MutableBytes record, const MftRecordContext& context, NtfsFileEntry& entry,
                             MftRecordLinks* links) {
    const auto magic = platform::le32(record, 0);
    const auto flags = platform::u8(record, kFlagsOffset);
    // These fields are read before the fixup, which is possible because it replaces only the last
    // two bytes of each 512-byte stride.
    if (!magic || !flags || *magic != ntfs::kFileMagic) return RecordOutcome::PassedOver;
    if (context.recordNumber <= kLastSystemRecord) return RecordOutcome::PassedOver;
    // Exactly 1 is a live file; a live folder has 3 and goes on even in Fast Scan.
    if (!context.fullScan && *flags == kFileInUse) return RecordOutcome::PassedOver;

    ntfs::RecordHeader header;
    if (ntfs::openFileRecord(record, header) != ntfs::Fault::None) return RecordOutcome::Damaged;
    // Must precede the walk, since TakeIndexState reads the kind and the deleted mark.
    SetKind(*flags, entry);
    entry.sequence = header.sequenceNumber;
    if (context.fullScan) entry.readPosition = context.readPosition;
    bool attributeList = false;

    ntfs::AttributeWalker walker(record, header);
    while (const auto attribute = walker.next()) {
        switch (attribute->type) {
            case ntfs::attr::kStandardInformation: TakeTimes(*attribute, context, entry); break;
            case ntfs::attr::kFileName: TakeName(*attribute, context.recordNumber, entry); break;
            case ntfs::attr::kAttributeList: attributeList = true; break;
            case ntfs::attr::kData: TakeData(*attribute, context, entry); break;
            case ntfs::attr::kIndexAllocation: TakeIndexState(*attribute, context, entry); break;
            default: break;
        }
    }
    // The loop ends the same way at the last attribute and at a broken one, so only this test
    // tells them apart. The entry may be partly filled by then.
    if (walker.fault() != ntfs::Fault::None) return RecordOutcome::Damaged;
    // Reached only for Kept and Extension; with the other outcomes `links` is left untouched.
    if (links)
        *links = {ntfs::recordNumberOf(header.baseReference), ntfs::sequenceOf(header.baseReference), attributeList};
    return header.baseReference != 0 ? RecordOutcome::Extension : RecordOutcome::Kept;
}
