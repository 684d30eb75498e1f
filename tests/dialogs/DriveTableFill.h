// Fills a recovery engine's drive table with every logical drive the disk
// images give, as the main window does before it runs the volume chooser.
#pragma once

#include "engine/recovery/FileRecovery.h"
#include "platform/Volumes.h"

#include <cstring>
#include <string>
#include <vector>

inline void FillDriveTableFromVolumes(CFileRecovery& engine) {
    engine.ResetDriveCount();
    engine.ClearDriveTable();
    std::vector<char> buffer(512);
    platform::GetLogicalDriveStringsA(buffer);
    for (const char* root = buffer.data(); *root; root += std::strlen(root) + 1) {
        engine.AddDrive(engine.GetDriveCount(), std::string("\\\\.\\") + root[0] + ":", root);
        engine.IncrementDriveCount();
    }
}
