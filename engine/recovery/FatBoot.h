// The FAT boot-sector record the recovery engine works with.
#pragma once

#include "engine/recovery/FatScanTypes.h"
#include "format/ByteReader.h"
#include "format/fat/FatType.h"

// Decodes `sector` into `fields` for the variant the scan chose. The layout
// follows the cluster count when the fields agree with it (so a small volume
// the system calls "FAT" is read as FAT12), else the chosen variant.
// 0: usable; 1: too short to hold a boot sector; -1: bytes per sector 0 or
// not a multiple of 128, or no layout can be read from the fields (no sectors
// per cluster, no FAT, a root cluster outside the volume ...).
int DecodeFatBootFields(platform::Bytes sector, fat::FatType chosen, FatBootFields& fields);
