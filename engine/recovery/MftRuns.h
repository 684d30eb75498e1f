// The runs of the master file table, and reading one record by its number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/common/ByteSource.h"
#include "engine/recovery/NtfsScanTypes.h"

// Rebuilds `runs` from the $MFT's own record (record 0) of the volume that
// starts at byte `startOffset` of `source`, or from its copy in $MFTMirr when
// the first copy cannot be used. 1: rebuilt; 0: neither copy can be read or
// used (the list is left empty then, and `why`, when given, says why).
int LoadMftRunList(ByteSource& source, const NtfsBootFields& boot, std::uint64_t startOffset, MftRunList& runs,
                   std::string* why = nullptr);

// The number of records the runs hold.
std::uint64_t EstimateMftRecordCount(const MftRunList& runs);

// The byte offset of record `record` from the volume's start; nullopt when no
// run holds it.
std::optional<std::uint64_t> MftRecordOffset(const MftRunList& runs, const NtfsBootFields& boot, std::uint64_t record);

// Appends the runs of the record's unnamed $DATA attribute to `dataRuns`, sets
// `nonResident` and `dataOffset` (the attribute's offset in the record) when
// there is one. 2: read (also a record without "FILE", which reports nothing);
// 0: no run holds the record, or the record is damaged; -1: nothing could be read.
int ReadFileDataRunsFrom(ByteSource& source, std::uint64_t startOffset, DataRunList& dataRuns, std::uint64_t record,
                         std::uint8_t& nonResident, const MftRunList& runs, const NtfsBootFields& boot,
                         int& dataOffset);

// The same on a device opened for reading: a volume (Fast Scan) and a disk
// whose range starts at `startOffset` (Full Scan).
int ReadFileDataRuns(std::string_view devicePath, DataRunList& dataRuns, std::uint64_t record,
                     std::uint8_t& nonResident, const MftRunList& runs, const NtfsBootFields& boot, int& dataOffset);
int ReadFileDataRunsFullScan(std::string_view devicePath, std::uint64_t startOffset, DataRunList& dataRuns,
                             std::uint64_t record, std::uint8_t& nonResident, const MftRunList& runs,
                             const NtfsBootFields& boot, int& dataOffset);

// True when the 1,024 bytes at `position` do not begin with "INDX" (in any
// letter case) or cannot be read.
bool IsIndexBlockLost(ByteSource& source, std::uint64_t position);
bool IsIndexBlockLost(std::uint64_t position, std::string_view devicePath);
