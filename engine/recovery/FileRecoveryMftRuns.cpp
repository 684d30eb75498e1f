// The $MFT's run list, the record reader of the savers and the index-block test.
#include "engine/recovery/MftRuns.h"

#include <vector>

#include "engine/common/ErrorBox.h"
#include "format/ntfs/NtfsAttribute.h"
#include "format/ntfs/NtfsRecord.h"
#include "format/ntfs/NtfsRunList.h"

namespace {

// Finds MFT records on the device and reads where a file's data lies. MftRecordOffset uses the run
// list to turn a record number into a byte offset from the volume's start; ReadFileDataRunsFrom
// reads that record and appends the runs of its data attribute. The variants that take a device
// path open the device for each call and pass on to those that take a ByteSource. Apart from this,
// IsIndexBlockLost tests whether a block still begins with INDX.
constexpr std::size_t kIndexProbeBytes = 1024;

bool ReadRecord(ByteSource& source, std::uint64_t position, std::vector<std::uint8_t>& record) {
    return source.read(position, record);
}

// Letter case is ignored, so "indx" passes too. `bytes` must hold at least four bytes.
bool StartsWithIndx(platform::Bytes bytes) {
    static constexpr char kIndx[] = "INDX";
    for (std::size_t i = 0; i < 4; ++i) {
        const auto c = static_cast<char>(bytes[i] >= 'a' && bytes[i] <= 'z' ? bytes[i] - 32 : bytes[i]);
        if (c != kIndx[i]) return false;
    }
    return true;
}

}  // namespace

// Records are numbered from 0, so a last record of 255 means 256 records. Only the last cell is
// looked at, which needs the runs in ascending order; records that fall in holes are counted as
// well.
std::uint64_t EstimateMftRecordCount(const MftRunList& runs) { return runs.empty() ? 0 : runs.back().lastRecord + 1; }

std::optional<std::uint64_t> MftRecordOffset(const MftRunList& runs, const NtfsBootFields& boot, std::uint64_t record) {
    for (const MftRunCell& run : runs) {
        if (run.hole || record < run.firstRecord || record > run.lastRecord) continue;
        // With clusters of 4096 and records of 1024 bytes, take record 300 in a run at cluster
        // 1000 whose first VCN is 64: 4096000 + 307200 - 262144 = 4141056, which is 45056 bytes
        // into the run.
        return run.startCluster * boot.clusterBytes() + record * boot.fileRecordSize -
               run.firstVcn * boot.clusterBytes();
    }
    return std::nullopt;
}

// Gives -1 when the record cannot be read and 0 when it has no place in the runs or is damaged. 2
// also covers a record without the file mark, without data or with resident data, none of which
// adds runs. `nonResident` and `dataOffset` are written only once the attribute is found, so the
// caller must set them beforehand.
int ReadFileDataRunsFrom(ByteSource& source, std::uint64_t startOffset, DataRunList& dataRuns, std::uint64_t record,
                         std::uint8_t& nonResident, const MftRunList& runs, const NtfsBootFields& boot,
                         int& dataOffset) {
    const auto offset = MftRecordOffset(runs, boot, record);
    if (!offset) return 0;
    std::vector<std::uint8_t> bytes(boot.fileRecordSize);
    if (!ReadRecord(source, startOffset + *offset, bytes)) return -1;
    ntfs::RecordHeader header;
    const ntfs::Fault opened = ntfs::openFileRecord(bytes, header);
    if (opened == ntfs::Fault::BadMagic) return 2;
    if (opened != ntfs::Fault::None) return 0;
    ntfs::Fault walk = ntfs::Fault::None;
    const auto data = ntfs::findAttribute(bytes, header, ntfs::attr::kData, {}, &walk);
    // No attribute and no fault means that the record simply has no data; a fault means the search
    // broke off in a damaged record.
    if (!data) return walk == ntfs::Fault::None ? 2 : 0;
    dataOffset = static_cast<int>(data->offset);
    nonResident = data->nonResident ? 1 : 0;
    if (!data->nonResident) return 2;
    std::vector<ntfs::Run> decoded;
    if (ntfs::decodeRunList(*data, decoded) != ntfs::Fault::None) return 0;
    // The run list is decoded in full before this, so a broken one adds nothing. Holes are kept
    // with their length and cluster 0, because dropping them would shift all later data in the
    // file.
    for (const ntfs::Run& run : decoded) {
        dataRuns.push_back({run.isHole() ? 0 : static_cast<std::uint64_t>(run.lcn), run.length, run.isHole()});
    }
    return 2;
}

int ReadFileDataRunsFullScan(std::string_view devicePath, std::uint64_t startOffset, DataRunList& dataRuns,
                             std::uint64_t record, std::uint8_t& nonResident, const MftRunList& runs,
                             const NtfsBootFields& boot, int& dataOffset) {
    DeviceByteSource device(devicePath);
    if (!device.valid()) ExitOutOfMemory();
    return ReadFileDataRunsFrom(device, startOffset, dataRuns, record, nonResident, runs, boot, dataOffset);
}

int ReadFileDataRuns(std::string_view devicePath, DataRunList& dataRuns, std::uint64_t record,
                     std::uint8_t& nonResident, const MftRunList& runs, const NtfsBootFields& boot, int& dataOffset) {
    return ReadFileDataRunsFullScan(devicePath, 0, dataRuns, record, nonResident, runs, boot, dataOffset);
}

bool IsIndexBlockLost(ByteSource& source, std::uint64_t position) {
    std::vector<std::uint8_t> block(kIndexProbeBytes);
    // A block that cannot be read counts as lost.
    if (!source.read(position, block)) return true;
    return !StartsWithIndx(block);
}

bool IsIndexBlockLost(std::uint64_t position, std::string_view devicePath) {
    DeviceByteSource device(devicePath);
    if (!device.valid()) ExitOutOfMemory();
    return IsIndexBlockLost(device, position);
}
