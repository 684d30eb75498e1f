// The device the progress dialog names for what a scan reads, from the
// engine's scan target: the same for the scan and for the save of its
// results, whatever road the scan took.
#pragma once

#include <string>
#include <string_view>

// A volume ("\\.\E:") by its letter: "E:\". A stretch of a disk
// ("\\.\PHYSICALDRIVE0") by the letter of the volume it begins where the
// disk engine names it by one ("E: Data"), else by its disk: "Hard disk 0".
// Empty for any other path (no target).
std::string ScanDeviceText(std::string_view devicePath, std::string_view rangeName);
