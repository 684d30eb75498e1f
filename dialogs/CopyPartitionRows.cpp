/*
 * Builds the wizard's list as rows of cell text, which Text then serves by row and column.
 * FillCopyPartitionRows visits the disk slots in order, moves the engine's own list cursor through
 * the partitions of the disks present, and notes where their heading rows landed. A partition row
 * that reads FAT16 is checked against its boot sector, so filling the table can read from the
 * disks themselves.
 */
#include "dialogs/CopyPartitionRows.h"

#include "engine/disk/DiskIo.h"
#include "engine/disk/DiskRecords.h"
#include "engine/disk/StartupFacts.h"

namespace {

// The disk engine names FAT12 volumes FAT16, as its lists show them; the
// wizard, which copies them, names them as they are.
void nameFat12(const platform::DeviceHandle& device, int disk, const PartitionRecord& record, std::string& text) {
    // Without an open device the engine's name stays, so a disk that cannot be opened still lists
    // its volumes as FAT16.
    if (text != "FAT16" || !device) return;
    const std::uint32_t bytesPerSector = g_DiskGeometry[disk].bytesPerSector;
    const auto boot = diskengine::readSector(device, bytesPerSector, record.startSector);
    if (boot && diskengine::isFat12BootSector(*boot)) text = "FAT12";
}

}  // namespace

const std::string& CopyPartitionRows::Text(int row, int column) const {
    // Static, because the function returns a reference that must outlive the call.
    static const std::string kEmpty;
    if (row < 0 || static_cast<std::size_t>(row) >= rows.size() || column < 0 || column >= kCopyPartitionColumns)
        return kEmpty;
    return rows[static_cast<std::size_t>(row)].texts[static_cast<std::size_t>(column)];
}

void FillCopyPartitionRows(CMyPartition& engine, CopyPartitionRows& table) {
    table.rows.clear();
    table.blankRow.fill(-1);
    table.nameRow.fill(-1);
    table.separatorRow.fill(-1);
    const auto next = [&table]() {
        table.rows.emplace_back();
        return static_cast<int>(table.rows.size()) - 1;
    };
    for (int disk = 0; disk < kDiskSlots; ++disk) {
        if (!engine.IsDiskPresent(disk)) continue;
        table.blankRow[disk] = next();
        engine.FirstListPartition(disk);
        // Kept as an index, since adding a row can move the vector's storage. The first present
        // disk gets rows 0, 1 and 2, and its partitions start at row 3.
        const int name = next();
        engine.CopyDiskName(disk, table.rows[static_cast<std::size_t>(name)].texts[0]);
        table.rows[static_cast<std::size_t>(name)].bold = true;
        table.nameRow[disk] = name;
        table.separatorRow[disk] = next();
        // Opened at the disk's first FAT16 row and reused for its later ones; a disk without such
        // a row is not opened here.
        platform::DeviceHandle device;
        for (; !engine.IsListCursorEnd(); engine.NextListPartition()) {
            CopyPartitionRow& row = table.rows[static_cast<std::size_t>(next())];
            for (int column = 0; column < kCopyPartitionColumns; ++column)
                engine.AddPartitionRow(disk, column, row.texts[static_cast<std::size_t>(column)]);
            if (row.texts[1] != "FAT16") continue;
            if (!device) device = diskengine::openDiskForReading(disk);
            nameFat12(device, disk, *engine.ListCursor(), row.texts[1]);
        }
    }
}
