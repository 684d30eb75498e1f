// One MFT record as read from a disk: fix-up, attribute walk, and the decoding
// of every value and run list that a reader takes from it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "format/ntfs/NtfsAttribute.h"
#include "format/ntfs/NtfsAttributeValues.h"
#include "format/ntfs/NtfsBootSector.h"
#include "format/ntfs/NtfsRecord.h"
#include "format/ntfs/NtfsRunList.h"

namespace {

// Runs the decoder that fits the type of a resident value and drops its result; other types are
// passed over.
void decodeValue(const ntfs::Attribute& a) {
    switch (a.type) {
        case ntfs::attr::kStandardInformation: ntfs::decodeStandardInformation(a.value); break;
        case ntfs::attr::kFileName: ntfs::decodeFileName(a.value); break;
        case ntfs::attr::kVolumeName: ntfs::decodeVolumeName(a.value); break;
        case ntfs::attr::kVolumeInformation: ntfs::decodeVolumeInformation(a.value); break;
        case ntfs::attr::kAttributeList: {
            ntfs::AttributeListWalker list(a.value);
            // Entries are taken one per call, so the loop drains the walker to reach the whole
            // list.
            while (list.next()) {}
            break;
        }
        default: break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> record(data, data + size);
    // Tried on the bytes as they came, before opening the record fixes them up; the outcome does
    // not stop the record test.
    ntfs::checkBootSector(record);
    ntfs::RecordHeader header;
    if (ntfs::openFileRecord(record, header) != ntfs::Fault::None) return 0;
    ntfs::AttributeWalker walker(record, header);
    std::vector<ntfs::Run> runs;
    while (auto a = walker.next()) {
        if (a->nonResident) {
            // The vector is shared by all attributes of the record, so earlier runs are dropped
            // first.
            runs.clear();
            // The end VCN is exclusive: a last run covering VCNs 0 to 7 ends at 8, and 7 is looked
            // up. An empty list has no last run.
            if (ntfs::decodeRunList(*a, runs) == ntfs::Fault::None && !runs.empty())
                ntfs::lcnOf(runs, runs.back().endVcn() - 1);
        } else {
            decodeValue(*a);
        }
    }
    return 0;
}
