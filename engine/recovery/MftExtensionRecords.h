// A file whose attributes do not fit one MFT record keeps the rest in
// extension records (many hard links, a long run list). The scan meets the
// base record and its extension records in any order; this joins them, so the
// file is one entry with its names and data, and no extension record is ever
// listed as a file of its own.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "engine/recovery/MftRecordParser.h"
#include "engine/recovery/NtfsScanTypes.h"

// The sequence number a record takes when it is freed: references made
// while it was in use carry the number before.
std::uint16_t NextSequence(std::uint16_t sequence);

// True when a reference that expects `expected` still names a record whose
// sequence number is `actual`: the same, or, for a record freed since (a
// deleted file or folder), the number it took when it was freed.
bool ReferenceHolds(std::uint16_t expected, std::uint16_t actual, bool recordDeleted);

class ExtensionRecords {
public:
    // What extension record `record` adds to its base record.
    void add(std::uint64_t record, const MftRecordLinks& links, const NtfsFileEntry& entry);
    // Keeps the entry of base record `record`, which has an attribute list,
    // until every extension record has been met.
    void hold(std::uint64_t record, NtfsFileEntry&& entry);
    // The held entries, each with the names and data its extension records
    // add (those that still belong to it); empties the holder.
    std::vector<NtfsFileEntry> release();

private:
    struct Addition {
        std::uint16_t baseSequence = 0;
        NtfsFileEntry entry;  // its name (if any) and data size (if it holds the first extent)
    };
    void join(std::uint64_t record, NtfsFileEntry& base) const;

    std::map<std::uint64_t, std::map<std::uint64_t, Addition>> additions_;  // base -> extension -> what it adds
    std::map<std::uint64_t, NtfsFileEntry> held_;
};
