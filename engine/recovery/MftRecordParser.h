// Turning one MFT record into the entry that the MFT scan keeps.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/recovery/LocalTimeCache.h"
#include "engine/recovery/NtfsScanTypes.h"
#include "format/ByteReader.h"
#include "format/ntfs/NtfsRunList.h"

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
    std::uint64_t volumeClusters = 0;      // 0: not known, sizes are not judged
    LocalTimeCache* localTimes = nullptr;  // the scan's; without one every time is turned afresh
    std::vector<ntfs::Run>* runs = nullptr;  // the scan's, for every record's runs; without it, one of their own
};

// How a record ties to others: an extension record names its base record, and
// a base record with an attribute list has extension records of its own.
struct MftRecordLinks {
    std::uint64_t baseRecord = 0;  // 0 for a base record
    std::uint16_t baseSequence = 0;
    bool attributeList = false;
};

enum class RecordOutcome {
    Kept,        // `entry` describes the record
    PassedOver,  // not a record the scan lists (no "FILE", a system record, a file in use in Fast Scan)
    Damaged,     // its update sequence, header or attributes do not hold together
    Extension,   // an extension record: `entry` holds the names and data it adds to its base record
};

// Fixes up every 512-byte stride of `record` in place and reads its times,
// its last non-DOS name with its parent, its data size (whether it fits the
// volume) and, for a deleted folder, whether its index block is lost. Every
// field is bounded by the record and its attribute. `links`, when given,
// receives how the record ties to others.
RecordOutcome ParseMftRecord(platform::MutableBytes record, const MftRecordContext& context, NtfsFileEntry& entry,
                             MftRecordLinks* links = nullptr);
