// The consistency check of a file's attribute list. Every lookup of the
// library goes by the list alone, so each entry must lead to the attribute
// it names: in the base record or in one of the file's extension records,
// under the record's sequence number, with the entry's type, name and first
// VCN. An entry that leads elsewhere hides an attribute or shows one twice,
// and the resize refuses such a file.
#include <map>
#include <set>
#include <string>
#include <utility>

#include "format/ntfs/NtfsAttribute.h"
#include "format/ntfs/NtfsAttributeValues.h"
#include "format/ntfs/NtfsRecord.h"
#include "fs/ntfs/NtfsEngine.h"
#include "fs/ntfs/NtfsLib.h"

namespace ntfs {

namespace {

// What an entry must match of the attribute it names.
struct Held {
    std::uint32_t type = 0;
    std::u16string name;
    std::uint64_t lowestVcn = 0;
};
using HeldByInstance = std::map<std::uint16_t, Held>;

// The attributes of an opened record by instance; false when the walk met
// a fault.
bool heldBy(std::span<const std::uint8_t> raw, const RecordHeader& header, HeldByInstance& held) {
    AttributeWalker walk(raw, header);
    while (const auto a = walk.next())
        held[a->instance] = {a->type, utf16FromBytes(a->name), a->nonResident ? a->lowestVcn : 0};
    return walk.fault() == Fault::None;
}

// Whether `reference` names a record whose sequence number is `sequence`;
// a reference without one names the record whatever its number.
bool sameSequence(std::uint64_t reference, std::uint16_t sequence) {
    return sequenceOf(reference) == 0 || sequenceOf(reference) == sequence;
}

// What extension record `raw` of base record `base` (opened as
// `base_header`) holds; false when it is no extension record of that base.
bool heldByExtension(std::span<std::uint8_t> raw, std::uint64_t base, const RecordHeader& base_header,
                     RecordHeader& header, HeldByInstance& held) {
    return openFileRecord(raw, header) == Fault::None && header.inUse() &&
           recordNumberOf(header.baseReference) == base &&
           sameSequence(header.baseReference, base_header.sequenceNumber) && heldBy(raw, header, held);
}

// The record that extension record `raw` (as read) names as its base, when
// it is an extension record in use.
std::optional<std::uint64_t> extensionOwner(std::span<const std::uint8_t> raw) {
    std::vector<std::uint8_t> m(raw.begin(), raw.end());
    RecordHeader header;
    if (m.empty() || openFileRecord(m, header) != Fault::None || !header.inUse() || header.baseReference == 0)
        return std::nullopt;
    return recordNumberOf(header.baseReference);
}

enum class EntryFault { None, NotHeld, Twice };

// The first entry (all naming one record, whose sequence number is
// `sequence`) that does not lead to an attribute `held` there, or that
// names one an entry before it named too.
std::pair<EntryFault, const AttributeListEntry*> faultOf(const std::vector<AttributeListEntry>& entries,
                                                         std::uint16_t sequence, const HeldByInstance& held) {
    std::set<std::uint16_t> seen;
    for (const AttributeListEntry& e : entries) {
        const auto found = held.find(e.instance);
        const bool leads = sameSequence(e.reference, sequence) && found != held.end() && found->second.type == e.type &&
                           found->second.name == utf16FromBytes(e.name) && found->second.lowestVcn == e.lowestVcn;
        if (!leads) return {EntryFault::NotHeld, &e};
        if (!seen.insert(e.instance).second) return {EntryFault::Twice, &e};
    }
    return {EntryFault::None, nullptr};
}

// The value of the list attribute `list`; nullopt when it cannot be read.
std::optional<std::vector<std::uint8_t>> listValue(ntfs_volume* vol, const Attribute& list,
                                                   std::int64_t partition_offset) {
    const std::int64_t length = ntfs_get_attribute_value_length(&list);
    if (length <= 0 || length > kMaxAttrListBytes) return std::nullopt;
    std::vector<std::uint8_t> value(static_cast<std::size_t>(length));
    if (ntfs_get_attribute_value(vol, list, value, partition_offset) != length) return std::nullopt;
    return value;
}

}  // namespace

void CNtfsEngine::ntfs_check_attr_list(ntfs_volume* vol, std::uint64_t record, std::span<const std::uint8_t> as_read,
                                       std::int64_t partition_offset) {
    const auto at = static_cast<long long>(record);
    std::vector<std::uint8_t> base(as_read.begin(), as_read.end());
    RecordHeader header;
    if (openFileRecord(base, header) != Fault::None || !header.inUse() || header.baseReference != 0) return;
    const auto list = findAttribute(base, header, attr::kAttributeList);
    if (!list) return;
    const auto value = listValue(vol, *list, partition_offset);
    if (!value) {
        check_finding("Attribute list of record %lld cannot be read.\n", at);
        return;
    }
    // The entries by the record they name, so that each record is read once.
    std::map<std::uint64_t, std::vector<AttributeListEntry>> byRecord;
    AttributeListWalker walk(*value);
    while (const auto e = walk.next()) byRecord[recordNumberOf(e->reference)].push_back(*e);
    if (walk.fault() != Fault::None) {
        check_finding("Attribute list of record %lld is corrupt.\n", at);
        return;
    }
    std::vector<std::uint8_t> extension;
    for (const auto& [number, entries] : byRecord) {
        const auto named = static_cast<long long>(number);
        HeldByInstance held;
        RecordHeader holder = header;
        const bool ours = number == record ? heldBy(base, header, held)
                                           : ntfs_check_read_record(vol, number, extension, partition_offset) &&
                                                 heldByExtension(extension, record, header, holder, held);
        if (!ours) {
            // An extension record of another file: both may read it as theirs.
            std::vector<std::uint8_t> other;
            const auto owner = number != record && ntfs_check_read_record(vol, number, other, partition_offset)
                                   ? extensionOwner(other)
                                   : std::nullopt;
            if (owner && *owner != record) {
                check_tally.named_elsewhere.insert(number);
                check_finding(
                    "Attribute list of record %lld names record %lld, an extension record of record %lld by its "
                    "base reference.\n",
                    at, named, static_cast<long long>(*owner));
                return;
            }
            check_finding("Attribute list of record %lld names record %lld, which is not one of its records.\n", at,
                          named);
            return;
        }
        const auto [fault, e] = faultOf(entries, holder.sequenceNumber, held);
        if (fault == EntryFault::NotHeld)
            check_finding(
                "Attribute list of record %lld names attribute 0x%x (instance %u) in record %lld, which does not "
                "hold it.\n",
                at, e->type, unsigned{e->instance}, named);
        else if (fault == EntryFault::Twice)
            check_finding("Attribute list of record %lld names attribute 0x%x (instance %u) of record %lld twice.\n",
                          at, e->type, unsigned{e->instance}, named);
        if (fault != EntryFault::None) return;
    }
}

}  // namespace ntfs
