// An image's partition tables as the drive-layout calls report them.
#pragma once

#include "platform/image/ImageDisk.h"
#include "platform/part/DiskLayout.h"

namespace platform::image {

using part::basicEntry;
using part::copyLayout;
using part::DiskLayout;

DiskLayout readDiskLayout(ImageDisk& disk);

}  // namespace platform::image
