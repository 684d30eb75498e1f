// The unnamed data stream of an NTFS file as its MFT records describe it: in
// its base record, or, for a file whose attributes spill into extension
// records, gathered through the base record's attribute list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/common/ByteSource.h"
#include "engine/recovery/NtfsScanTypes.h"
#include "format/ntfs/NtfsRecord.h"
#include "format/ntfs/NtfsRunList.h"

struct NtfsDataStream {
    bool resident = false;
    std::vector<std::uint8_t> value;  // resident data
    // Non-resident: the sizes and flags of the first extent, the runs of all.
    std::uint64_t dataSize = 0;
    std::uint64_t initializedSize = 0;
    std::uint64_t allocatedSize = 0;
    std::uint64_t compressedSize = 0;
    bool sparse = false;
    bool compressed = false;
    bool encrypted = false;
    std::vector<ntfs::Run> runs;
};

// Reads record `record` and puts its update sequence in place; the reason
// when that cannot be done (empty when it could).
std::string ReadMftRecord(ByteSource& device, std::uint64_t start, const MftRunList& mftRuns,
                          const NtfsBootFields& boot, std::uint64_t record, std::vector<std::uint8_t>& bytes,
                          ntfs::RecordHeader& header);

// The data of the file whose base record `record` is `base` (already opened);
// the reason when it cannot be had (empty when it could).
std::string ReadDataStream(ByteSource& device, std::uint64_t start, const MftRunList& mftRuns,
                           const NtfsBootFields& boot, std::uint64_t record, platform::Bytes base,
                           const ntfs::RecordHeader& header, NtfsDataStream& stream);
