// One disk listing, as the program makes it at start-up, after every
// operation and when a device arrives, of the disk images given (the
// VELMARIS_DISK_IMAGES form, "IMAGE;IMAGE"); prints every partition it
// lists with its sizes and problem, then what the listing read of the
// images: bytes, reads, distinct bytes and the bytes it read more than once.
//   bench_listing IMAGES [--each]
// --each prints every read too (disk, byte offset, bytes), in the order made.
// bench/table.py's listing jobs time this whole process beside ntfsresize
// --info (or fsck.fat -n) of the same volume.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/disk/DiskRecords.h"
#include "engine/disk/MyPartition.h"
#include "platform/DiskImages.h"

namespace {

struct Reads {
    std::mutex lock;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;  // (disk << 56 | offset, end)
    std::uint64_t bytes = 0, calls = 0;
};

// Distinct bytes among the ranges read.
std::uint64_t distinctBytes(std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges) {
    std::sort(ranges.begin(), ranges.end());
    std::uint64_t distinct = 0, reached = 0;
    for (const auto& [start, end] : ranges) {
        const std::uint64_t from = std::max(start, reached);
        if (end > from) distinct += end - from;
        reached = std::max(reached, end);
    }
    return distinct;
}

}  // namespace

int main(int argc, char** argv) {
    const bool each = argc == 3 && std::string_view(argv[2]) == "--each";
    if (argc != 2 && !each) {
        std::fprintf(stderr, "usage: %s IMAGE[;IMAGE...] [--each]\n", argv[0]);
        return 2;
    }
    if (!platform::UseDiskImages(argv[1])) return 1;
    Reads reads;
    platform::ObserveDiskImageReadsForTest([&reads, each](int disk, std::uint64_t offset, std::size_t bytes) {
        const std::lock_guard<std::mutex> hold(reads.lock);
        if (each)
            std::printf("read disk %d at %llu: %zu bytes\n", disk, static_cast<unsigned long long>(offset), bytes);
        const std::uint64_t at = static_cast<std::uint64_t>(disk) << 56 | offset;
        reads.ranges.emplace_back(at, at + bytes);
        reads.bytes += bytes;
        ++reads.calls;
    });
    g_MyPartition.Init();
    DiskScanParams params{g_MyPartition.BaseBlock()};
    g_MyPartition.ScanDisksThread(&params);
    platform::ObserveDiskImageReadsForTest(nullptr);
    for (int disk = 0; disk < kDiskSlots; ++disk) {
        const PartitionRecord* head = g_MyPartition.BaseBlock()->disks[disk].partitionList.get();
        for (const PartitionRecord* r = head ? head->next : nullptr; r != nullptr; r = r->next)
            std::printf("disk %d: %llu+%llu %s [%s] used %llu free %llu%s%s\n", disk,
                        static_cast<unsigned long long>(r->startSector),
                        static_cast<unsigned long long>(r->sectorCount), r->displayName.c_str(),
                        r->fileSystemName.c_str(), static_cast<unsigned long long>(r->usedBytes),
                        static_cast<unsigned long long>(r->freeBytes), r->problem ? " problem: " : "",
                        r->problemText.c_str());
    }
    const std::uint64_t distinct = distinctBytes(reads.ranges);
    std::printf("listing read: %llu bytes in %llu reads, %llu distinct, %llu read again\n",
                static_cast<unsigned long long>(reads.bytes), static_cast<unsigned long long>(reads.calls),
                static_cast<unsigned long long>(distinct), static_cast<unsigned long long>(reads.bytes - distinct));
    return 0;
}
