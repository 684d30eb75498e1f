// Turning one MFT record into the entry that the MFT scan keeps.
#pragma once

#include <cstdint>

#include "engine/recovery/NtfsScanTypes.h"
#include "format/ByteReader.h"

// Answers whether the index block at a device position is gone.
class IndexBlockProbe {
public:
    virtual ~IndexBlockProbe() = default;
    virtual bool isLost(std::uint64_t position) = 0;
};

struct MftRecordContext {
    std::uint64_t recordNumber = 0;  // from the record's place in the MFT
    bool fullScan = false;           // Fast Scan passes over files in use
    std::uint64_t readPosition = 0;  // Full Scan: where the record's block was read
    std::uint64_t clusterBytes = 0;
    std::uint64_t startOffset = 0;  // added to every device position
    IndexBlockProbe* indexProbe = nullptr;
};

enum class RecordOutcome {
    Kept,        // `entry` describes the record
    PassedOver,  // not a record the scan lists (no "FILE", a system record, a file in use in Fast Scan)
    Damaged,     // its update sequence, header or attributes do not hold together
};

// Fixes up every 512-byte stride of `record` in place and reads its times,
// its last non-DOS name with its parent, its data size and, for a deleted
// folder, whether its index block is lost. Every field is bounded by the
// record and its attribute.
RecordOutcome ParseMftRecord(platform::MutableBytes record, const MftRecordContext& context, NtfsFileEntry& entry);
