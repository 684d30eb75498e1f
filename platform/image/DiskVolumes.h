// The volumes Windows makes of one disk: a basic disk's partitions, or the
// simple volumes of a dynamic disk.
#pragma once

#include <vector>

#include "platform/DiskStructures.h"
#include "platform/image/ImageDisk.h"

namespace platform::image {

struct DiskVolume {
    // A dynamic volume's extent on the disk, with partition number 0 and, on
    // an MBR disk, the type 0x42 of the partition that holds it.
    PartitionInformationEx info;
    bool dynamic = false;
    // Whether the mount manager gives it a letter: a partition of a
    // recognised MBR type, a GPT basic data partition, every simple volume.
    bool mountable = false;
    // The letter a dynamic volume's own database records ('A' to 'Z'), or 0.
    char storedLetter = 0;
};

// A basic disk's numbered partitions in layout order. A dynamic disk's
// partition table only holds the database's container, so its volumes come
// from the database: each volume made of one partition (a simple volume),
// in database order. Spanned, striped, mirrored and RAID-5 volumes, which
// need the other disks of their group, are left out, and so is every volume
// of a dynamic disk whose database cannot be read.
std::vector<DiskVolume> diskVolumes(ImageDisk& disk);

}  // namespace platform::image
