// The Full Scan of a FAT file system, apart from its worker start, so it can
// run over any byte source.
#pragma once

#include <string>
#include <string_view>

#include "engine/common/ByteSource.h"
#include "engine/recovery/FatScanTypes.h"
#include "engine/recovery/FatVolumeReader.h"

// Empties the FAT tree below `root`, hangs the volume node named
// `volumeNodeName` below it and lists the root folder there: every file and
// folder, live or deleted, unfiltered. Returns 2.
int ListFatVolumeFullScan(FatVolumeReader& reader, FatTreeNode* root, const std::string& volumeNodeName);

// Reads every folder below the volume node once, depth first, with the size
// range and the search filter, reporting progress. A folder whose first
// cluster was read already (a second entry of one folder, a deleted folder
// whose cluster a newer one took) stays empty, so the walk is bounded by the
// volume's folders however its entries point. False when stopped.
bool ReadFatFoldersFullScan(FatVolumeReader& reader, FatTreeNode* volume, const FatScanThreadParams& params);

// The worker's whole job: the root listing, then every folder below it with
// the size range and the search filter, reporting progress; the volume node
// takes the volume name and `suffix`. 2 when complete, 0 when stopped (the
// tree keeps what was read).
int BuildFatTreeFullScan(ByteSource& source, const FatScanThreadParams& params, std::string_view suffix);
