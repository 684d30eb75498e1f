// One MFT record of any content: update-sequence fix-up, the attribute walk,
// names, times, sizes and the runs of a deleted folder's index, as the MFT
// scan reads them; and the same bytes as the $MFT's own record, whose runs
// the scan follows.
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/recovery/MftRecordParser.h"
#include "engine/recovery/MftRuns.h"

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
    return 0;
}
