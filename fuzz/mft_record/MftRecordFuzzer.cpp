// One MFT record of any content: update-sequence fix-up, the attribute walk,
// names, times, sizes and the runs of a deleted folder's index, as the MFT
// scan reads them; and the same bytes as the $MFT's own record, whose runs
// the scan follows.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/common/MemoryByteSource.h"
#include "engine/recovery/MftRecordParser.h"
#include "engine/recovery/MftRuns.h"
#include "engine/recovery/RecoveredFileData.h"

namespace {

class NoIndex final : public IndexBlockProbe {
public:
    bool isLost(std::uint64_t) override { return false; }
};

// The record as record 0 of a volume whose MFT starts at byte 0.
class RecordSource final : public ByteSource {
public:
    explicit RecordSource(const std::vector<std::uint8_t>& record) : record_(record) {}
    bool read(std::uint64_t offset, platform::MutableBytes out) override {
        if (offset != 0 || out.size() > record_.size()) return false;
        std::memcpy(out.data(), record_.data(), out.size());
        return true;
    }

private:
    const std::vector<std::uint8_t>& record_;
};

// The record as record 27 and 28 of a small volume whose MFT starts at
// cluster 0, located for a save: its data, in it or through an attribute
// list from extension records, never reaches past the volume.
void LocateAsFile(const std::vector<std::uint8_t>& input) {
    constexpr std::uint32_t kRecordBytes = 1024;
    constexpr std::uint64_t kRecords = 64;
    if (input.size() != kRecordBytes) return;
    std::vector<std::uint8_t> volume(kRecords * kRecordBytes * 2);
    for (std::uint64_t record : {27, 28}) std::copy(input.begin(), input.end(), volume.begin() + record * kRecordBytes);
    NtfsBootFields boot;
    boot.bytesPerSector = 512;
    boot.sectorsPerCluster = 8;
    boot.fileRecordSize = kRecordBytes;
    boot.totalSectors = volume.size() / 512;
    const MftRunList runs{MftRunCell{0, kRecords / 4, 0, 0, kRecords - 1, false}};
    MemoryByteSource source(std::move(volume));
    const RecoveredFileData file = LocateNtfsFile(source, 0, runs, boot, 27, 1 << 20);
    for (const FileExtent& extent : file.extents)
        if (!extent.zeros && extent.position + extent.length > source.bytes().size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    const std::vector<std::uint8_t> input(data, data + size);
    NoIndex probe;
    for (const bool fullScan : {false, true}) {
        std::vector<std::uint8_t> record = input;
        MftRecordContext context{27, fullScan, 0, 4096, 0, &probe};
        NtfsFileEntry entry;
        ParseMftRecord(record, context, entry);
    }
    NtfsBootFields boot;
    boot.bytesPerSector = 512;
    boot.sectorsPerCluster = 8;
    boot.fileRecordSize = static_cast<std::uint32_t>(size);
    RecordSource source(input);
    MftRunList runs;
    LoadMftRunList(source, boot, 0, runs);
    for (std::uint64_t r : {std::uint64_t{0}, std::uint64_t{27}, ~std::uint64_t{0}}) MftRecordOffset(runs, boot, r);
    LocateAsFile(input);
    return 0;
}
