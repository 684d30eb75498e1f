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

DiskLayout readDiskLayout(ImageDisk& disk);

}  // namespace platform::image
