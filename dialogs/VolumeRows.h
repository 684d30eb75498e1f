// The rows of the "Devices" volume chooser, read from the recovery engine's
// drive table, and the texts and column widths they are shown with.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CFileRecovery;

struct VolumeRow {
    std::string volume;  // "C:"
    std::string name;    // the volume label
    std::string fileSystem;
    std::string capacity;  // the file system's size
};

// A volume's size as every list and map of the program shows a size
// (CMyPartition::FormatSize): the same volume reads the same here as in the
// copy wizards.
std::string VolumeCapacityText(std::uint64_t bytes);

// One row per drive-table entry, in table order; a count beyond the table's
// entries is cut to them.
std::vector<VolumeRow> ReadVolumeRows(const CFileRecovery& engine);

// Column widths from the width of the list's client area: a third, two
// fifths and the rest.
std::array<int, 4> VolumeColumnWidths(int clientWidth);
