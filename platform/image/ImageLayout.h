// An image's partition tables as the drive-layout calls report them.
#pragma once

#include "platform/image/ImageDisk.h"
#include "platform/part/DiskLayout.h"

namespace platform::image {

using part::basicEntry;
using part::copyLayout;
using part::DiskLayout;

// The image as the partition-table decoders read it: whole sectors.
part::SectorDisk sectorDisk(ImageDisk& disk);

// A disk that holds a file system at sector 0 and no partition table (a
// "superfloppy": many USB sticks, an image of one partition copied with dd).
bool isSuperfloppy(ImageDisk& disk);

// The layout as Windows reports it; a superfloppy as one partition over the
// whole disk, which Windows mounts as one volume.
DiskLayout readDiskLayout(ImageDisk& disk);

}  // namespace platform::image
