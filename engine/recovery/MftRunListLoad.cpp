// The $MFT's own runs, from record 0 or, when that copy is damaged, from the
// copy that $MFTMirr keeps of the MFT's first records.
#include <vector>

#include "engine/recovery/MftRuns.h"
#include "engine/recovery/NtfsDataStream.h"
#include "format/ntfs/NtfsAttribute.h"
#include "format/ntfs/NtfsRunList.h"

namespace {

// Record numbers of the records that lie whole in bytes [begin, end) of the MFT.
void RecordRange(std::uint64_t begin, std::uint64_t end, std::uint32_t recordSize, MftRunCell& cell) {
    cell.firstRecord = (begin + recordSize - 1) / recordSize;
    cell.lastRecord = end / recordSize - 1;
}

MftRunList CellsOf(const std::vector<ntfs::Run>& decoded, const NtfsBootFields& boot) {
    MftRunList runs;
    const std::uint64_t cluster = boot.clusterBytes();
    for (const ntfs::Run& run : decoded) {
        MftRunCell cell;
        cell.hole = run.isHole();
        cell.startCluster = cell.hole ? 0 : static_cast<std::uint64_t>(run.lcn);
        cell.clusterCount = run.length;
        cell.firstVcn = run.vcn;
        RecordRange(run.vcn * cluster, run.endVcn() * cluster, boot.fileRecordSize, cell);
        runs.push_back(cell);
    }
    return runs;
}

// Why a copy of record 0 cannot be used; `noRecord` when what lies there is
// not record 0 at all (unreadable, without the "FILE" signature, or a record
// of another number).
struct CopyFailure {
    std::string why;
    bool noRecord = false;
};

CopyFailure ReadRecordAt(ByteSource& source, std::uint64_t position, std::vector<std::uint8_t>& bytes,
                         ntfs::RecordHeader& header) {
    if (bytes.empty() || !source.read(position, bytes)) return {"cannot be read", true};
    const ntfs::Fault fault = ntfs::openFileRecord(bytes, header);
    if (fault == ntfs::Fault::BadMagic) return {"is no MFT record", true};
    if (fault != ntfs::Fault::None) return {"is damaged", false};
    // Another record of the MFT: the boot sector places the MFT wrongly.
    if (header.hasRecordNumber && header.recordNumber != 0) return {"is another record", true};
    return {};
}

// The runs record 0 gives: its first data extent, then, for an MFT whose
// runs spill into extension records, every extent its attribute list names
// (found through the first extent, which holds them).
std::string RunsOfRecordZero(ByteSource& source, const NtfsBootFields& boot, std::uint64_t startOffset,
                             std::vector<std::uint8_t>& record, const ntfs::RecordHeader& header, MftRunList& runs) {
    ntfs::Fault walk = ntfs::Fault::None;
    const auto data = ntfs::findAttribute(record, header, ntfs::attr::kData, {}, &walk);
    if (!data || !data->nonResident || data->lowestVcn != 0) return "has no usable data attribute";
    std::vector<ntfs::Run> decoded;
    if (ntfs::decodeRunList(*data, decoded) != ntfs::Fault::None || decoded.empty()) return "has damaged runs";
    // The MFT begins with record 0 itself: a first run that is a hole, or
    // that lies elsewhere, describes no MFT that this record belongs to.
    if (decoded.front().isHole() || static_cast<std::uint64_t>(decoded.front().lcn) != boot.mftStartCluster)
        return "has runs that do not begin where the MFT lies";
    runs = CellsOf(decoded, boot);
    if (!ntfs::findAttribute(record, header, ntfs::attr::kAttributeList)) return {};
    NtfsDataStream stream;
    if (ReadDataStream(source, startOffset, runs, boot, 0, record, header, stream).empty() && !stream.resident)
        runs = CellsOf(stream.runs, boot);
    return {};
}

CopyFailure LoadFromCopy(ByteSource& source, const NtfsBootFields& boot, std::uint64_t startOffset,
                         std::uint64_t firstCluster, MftRunList& runs) {
    std::vector<std::uint8_t> record(boot.fileRecordSize);
    ntfs::RecordHeader header;
    CopyFailure failure = ReadRecordAt(source, startOffset + firstCluster * boot.clusterBytes(), record, header);
    if (failure.why.empty()) failure.why = RunsOfRecordZero(source, boot, startOffset, record, header, runs);
    if (!failure.why.empty()) runs.clear();
    return failure;
}

// Neither place the boot sector gives holds an MFT record: the boot sector,
// not the MFT, is what is damaged.
std::string BootSectorBlamed(const NtfsBootFields& boot) {
    return "its boot sector is damaged: neither cluster " + std::to_string(boot.mftStartCluster) +
           " (the MFT) nor cluster " + std::to_string(boot.mftMirrorStartCluster) +
           " ($MFTMirr), where it places them, holds an MFT record";
}

}  // namespace

int LoadMftRunList(ByteSource& source, const NtfsBootFields& boot, std::uint64_t startOffset, MftRunList& runs,
                   std::string* why) {
    runs.clear();
    const CopyFailure first = LoadFromCopy(source, boot, startOffset, boot.mftStartCluster, runs);
    if (first.why.empty()) return 1;
    CopyFailure mirror = first;
    if (boot.mftMirrorStartCluster != boot.mftStartCluster) {
        mirror = LoadFromCopy(source, boot, startOffset, boot.mftMirrorStartCluster, runs);
        if (mirror.why.empty()) return 1;
    }
    if (!why) return 0;
    if (first.noRecord && mirror.noRecord) *why = BootSectorBlamed(boot);
    else *why = "record 0 of the MFT " + first.why + ", and its copy in $MFTMirr cannot be used either";
    return 0;
}
