// Size rule of compound (OLE2) files: doc, xls, ppt, max and msi.
#pragma once

#include "engine/carve/DeepScanSource.h"
#include "engine/carve/DeepScanWalkedLength.h"

#include <cstdint>
#include <functional>

namespace engine {

// The file's length from its allocation table: the header's count of table
// sectors, and how much of the last table sector is in use. Its own bytes
// reach as far as the sectors of its tables, its directory and the streams
// the directory lists, each chain followed through a table that marks its
// own sectors and ending where its size says: a table counts sectors that no
// stream reaches, and a table or directory written over by other files
// counts nothing. And a sector there that starts another file now, one of
// a stream's or one no stream reaches (as a deleted document's sectors do
// where a picture was written over them), ends what is the document's own
// for sure: the scan examines the sectors from there on, and finds that file
// whole.
using StartsFileTest = std::function<bool(platform::Bytes sector, std::uint64_t offset)>;
WalkedLength MeasureCompoundFile(DeepScanByteSource& device, std::uint64_t offset, const StartsFileTest& startsFile);
std::uint32_t GetCompoundFileSize(DeepScanByteSource& device, std::uint64_t offset);
// The number of entries (0 to 128) of the 512-byte table sector at a device
// offset up to and with its last used one; free entries after it do not count.
std::uint32_t CountCompoundFatEntries(DeepScanByteSource& device, std::uint64_t offset);

}  // namespace engine
