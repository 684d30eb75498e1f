// The consistency check of one MFT record as read from a disk: arbitrary
// bytes of any length, checked as a record of that length.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fs/ntfs/NtfsEngine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static ntfs::CNtfsEngine engine;
    std::vector<std::uint8_t> record(data, data + size);
    engine.check_record = size;
    engine.ntfs_check_record(record);
    return 0;
}
