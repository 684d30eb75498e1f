// The NTFS boot-sector values the recovery engine works with.
#pragma once

#include "engine/recovery/NtfsScanTypes.h"
#include "format/ByteReader.h"

// Decodes `sector` into `fields`. 0: usable; 1: too short to hold a boot
// sector; -1: a sector size, cluster size or record size that the readers
// cannot work with (sector size 0 or not a multiple of 128, no sectors per
// cluster, a record size of 0, not a multiple of 256 or beyond one
// 409,600-byte block).
int DecodeNtfsBootFields(platform::Bytes sector, NtfsBootFields& fields);
