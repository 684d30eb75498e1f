/*
 * Gathers a file's unnamed data from its MFT records into one NtfsDataStream. Without an attribute
 * list the base record's data attribute is taken directly; with one, the list is loaded, its data
 * entries are sorted by VCN, and each extent is looked up in the record that holds it. All paths
 * end in TakeExtent, which refuses a gap or overlap. Failures travel as text, an empty string
 * meaning success, and a failed call may leave the stream partly filled.
 */
#include "engine/recovery/NtfsDataStream.h"

#include <algorithm>

#include "engine/recovery/MftRuns.h"
#include "format/ntfs/NtfsAttribute.h"
#include "format/ntfs/NtfsAttributeValues.h"

namespace {

// An attribute list this long names tens of thousands of attributes; a longer
// one is damage, and is not read.
constexpr std::uint64_t kMaxAttributeListBytes = 1 << 20;

constexpr char kDamagedRuns[] = "its data runs are damaged";

struct DataExtent {
    std::uint64_t lowestVcn = 0;
    std::uint64_t record = 0;
};

void TakeSizes(const ntfs::Attribute& data, NtfsDataStream& stream) {
    stream.dataSize = data.dataSize;
    stream.initializedSize = data.initializedSize;
    stream.allocatedSize = data.allocatedSize;
    stream.compressedSize = data.compressedSize;
    stream.sparse = data.isSparse();
    stream.compressed = data.isCompressed();
    stream.encrypted = data.isEncrypted();
}

// One extent of the data: the first gives the sizes; each must go on where
// the one before it ended.
std::string TakeExtent(const ntfs::Attribute& data, NtfsDataStream& stream) {
    // Resident data is whole in a single attribute, so it can neither follow nor be followed by
    // another extent.
    if (!data.nonResident) {
        if (!stream.runs.empty() || stream.resident) return kDamagedRuns;
        stream.resident = true;
        stream.value.assign(data.value.begin(), data.value.end());
        return {};
    }
    if (stream.resident) return kDamagedRuns;
    // The first extent must start at VCN 0. After runs of 60 and 40 clusters the next must start
    // at 100; anything else means an extent is missing, repeated or foreign.
    const std::uint64_t expected = stream.runs.empty() ? 0 : stream.runs.back().endVcn();
    if (data.lowestVcn != expected) return kDamagedRuns;
    // NTFS keeps valid sizes only in the extent that starts at VCN 0, so later extents must not
    // overwrite them.
    if (data.lowestVcn == 0) TakeSizes(data, stream);
    if (ntfs::decodeRunList(data, stream.runs) != ntfs::Fault::None) return kDamagedRuns;
    return {};
}

// The unnamed $DATA extent of `record` that starts at `lowestVcn`.
std::optional<ntfs::Attribute> FindExtent(platform::Bytes record, const ntfs::RecordHeader& header,
                                          std::uint64_t lowestVcn) {
    ntfs::AttributeWalker walker(record, header);
    while (const auto attribute = walker.next()) {
        if (attribute->type != ntfs::attr::kData || attribute->isNamed()) continue;
        // A resident attribute has no VCN range and is matched as if it started at 0, as its list
        // entry does.
        const std::uint64_t vcn = attribute->nonResident ? attribute->lowestVcn : 0;
        if (vcn == lowestVcn) return attribute;
    }
    return std::nullopt;
}

// The value of an attribute list, which may lie outside the record.
std::string ListValue(ByteSource& device, std::uint64_t start, const NtfsBootFields& boot, const ntfs::Attribute& list,
                      std::vector<std::uint8_t>& value) {
    if (!list.nonResident) {
        value.assign(list.value.begin(), list.value.end());
        return {};
    }
    std::vector<ntfs::Run> runs;
    const std::uint64_t clusterBytes = boot.clusterBytes();
    if (list.dataSize > kMaxAttributeListBytes || clusterBytes == 0 ||
        ntfs::decodeRunList(list, runs) != ntfs::Fault::None)
        return "its attribute list is damaged";
    for (const ntfs::Run& run : runs) {
        // Runs may reach past the list's end, since clusters are allocated whole; what lies beyond
        // dataSize is not read.
        if (value.size() >= list.dataSize) break;
        if (run.isHole()) return "its attribute list is damaged";
        // Only the sectors that hold the list are read (a device reads whole
        // sectors): one cluster of a large-cluster volume holds megabytes.
        const std::uint64_t sector = boot.bytesPerSector;
        // The rest of the list, rounded up to whole sectors: 1,300 bytes with 512-byte sectors
        // give 1,536.
        const std::uint64_t left = (list.dataSize - value.size() + sector - 1) / sector * sector;
        // Comparing in clusters first means the product is only formed when it is at most `left`,
        // so a damaged run length can neither overflow it nor ask for a huge buffer.
        const std::uint64_t want = run.length > left / clusterBytes ? left : run.length * clusterBytes;
        const std::size_t at = value.size();
        value.resize(at + static_cast<std::size_t>(want));
        if (!device.read(start + static_cast<std::uint64_t>(run.lcn) * clusterBytes,
                         platform::MutableBytes(value).subspan(at)))
            return "its attribute list cannot be read";
    }
    if (value.size() < list.dataSize) return "its attribute list is damaged";
    // Cuts off the padding of the last sector, which would otherwise be walked as list entries:
    // 1,536 bytes read become 1,300 again.
    value.resize(static_cast<std::size_t>(list.dataSize));
    return {};
}

// The records that hold the unnamed data's extents, in VCN order.
std::string DataExtentsOf(platform::Bytes listValue, std::vector<DataExtent>& extents) {
    ntfs::AttributeListWalker walker(listValue);
    while (const auto entry = walker.next())
        if (entry->type == ntfs::attr::kData && entry->nameLength == 0)
            extents.push_back({entry->lowestVcn, ntfs::recordNumberOf(entry->reference)});
    // The loop ends at damage as it does at the end of the list, so only the fault tells a partial
    // set of extents from a whole one.
    if (walker.fault() != ntfs::Fault::None) return "its attribute list is damaged";
    // TakeExtent accepts an extent only where the one before it ended, so the order must be by VCN
    // whatever the order in the list.
    std::stable_sort(extents.begin(), extents.end(),
                     [](const DataExtent& a, const DataExtent& b) { return a.lowestVcn < b.lowestVcn; });
    return {};
}

}  // namespace

std::string ReadMftRecord(ByteSource& device, std::uint64_t start, const MftRunList& mftRuns,
                          const NtfsBootFields& boot, std::uint64_t record, std::vector<std::uint8_t>& bytes,
                          ntfs::RecordHeader& header) {
    // The offset counts from the start of the volume; `start` is added to it to get the position
    // on the device.
    const auto offset = MftRecordOffset(mftRuns, boot, record);
    if (!offset) return "its MFT record lies outside the MFT";
    bytes.assign(boot.fileRecordSize, 0);
    // A record size of 0 leaves the buffer empty and is refused here, before anything is read.
    if (bytes.empty() || !device.read(start + *offset, bytes)) return "its MFT record cannot be read";
    if (ntfs::openFileRecord(bytes, header) != ntfs::Fault::None) return "its MFT record is damaged";
    return {};
}

std::string ReadDataStream(ByteSource& device, std::uint64_t start, const MftRunList& mftRuns,
                           const NtfsBootFields& boot, std::uint64_t record, platform::Bytes base,
                           const ntfs::RecordHeader& header, NtfsDataStream& stream) {
    const auto list = ntfs::findAttribute(base, header, ntfs::attr::kAttributeList);
    if (!list) {
        const auto data = ntfs::findAttribute(base, header, ntfs::attr::kData);
        if (!data) return "its MFT record holds no data attribute";
        return TakeExtent(*data, stream);
    }
    std::vector<std::uint8_t> listValue;
    std::vector<DataExtent> extents;
    std::string failure = ListValue(device, start, boot, *list, listValue);
    if (failure.empty()) failure = DataExtentsOf(listValue, extents);
    if (!failure.empty()) return failure;
    if (extents.empty()) return "its MFT record holds no data attribute";
    std::vector<std::uint8_t> bytes;
    for (const DataExtent& extent : extents) {
        // Extents that lie in the base record use the header and bytes the caller already opened,
        // so that record is not read again.
        ntfs::RecordHeader extensionHeader = header;
        platform::Bytes holder = base;
        if (extent.record != record) {
            failure = ReadMftRecord(device, start, mftRuns, boot, extent.record, bytes, extensionHeader);
            // The reason from ReadMftRecord speaks of the file's own record, so it is replaced by
            // one that names an extension record.
            if (!failure.empty()) return "one of its extension records cannot be read or is damaged";
            // An extension record names its base record. One that names another has been reused
            // for a different file, and its runs would bring in foreign data.
            if (ntfs::recordNumberOf(extensionHeader.baseReference) != record) return kDamagedRuns;
            // `holder` only views `bytes`, which the next extension record overwrites; TakeExtent
            // must therefore have stored this extent in the stream before the loop goes on.
            holder = bytes;
        }
        const auto data = FindExtent(holder, extensionHeader, extent.lowestVcn);
        if (!data) return kDamagedRuns;
        failure = TakeExtent(*data, stream);
        if (!failure.empty()) return failure;
    }
    return {};
}
