// Whether a folder chosen for Save Files lies on the drive being recovered:
// new files there take free clusters, which may hold the very files the save
// is still to read. The folder is told by what it really lies on once opened
// (links, junctions, substituted drives, shares and folders a volume is
// mounted in followed), never by how its path is written.
#pragma once

#include <string_view>

enum class TargetPlace {
    Elsewhere,     // on a volume apart from the drive being recovered
    ScannedDrive,  // on the volume being recovered or, after a scan of a disk (whole or a stretch), on that disk
    CannotTell,    // the system does not say enough to tell either way
};

// `devicePath`: the scan target's device ("\\.\X:" or "\\.\PHYSICALDRIVEn");
// `folder`: the folder as the user chose it (UTF-8).
TargetPlace FindTargetPlace(std::string_view devicePath, std::string_view folder);
