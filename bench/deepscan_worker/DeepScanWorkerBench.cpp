// One Disk Deep Scan of a whole image with all 41 types, as the main window
// runs it, as one whole process; prints how many files it carved and a
// checksum of the carved tree (every folder's and file's name, offset and
// size, in tree order), so that two builds can be shown to find the same.
// bench/table.py times it against `cat IMAGE`:
//   bench_deepscan_worker IMAGE [LIST]
// With LIST it also writes there one line per carved file, "TYPE OFFSET
// SIZE" (bench/deepscan_worker/recall.py sets them beside what was placed).
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "bench/ImageArgument.h"
#include "engine/carve/DeepScanTypes.h"
#include "engine/common/ProgressState.h"
#include "engine/recovery/FileRecovery.h"
#include "engine/recovery/ResultNodes.h"
#include "platform/DiskImages.h"
#include "platform/System.h"

namespace {

// FNV-1a, 64 bits: enough to tell two trees apart, and the same on every build.
class TreeChecksum {
public:
    void Add(const std::string& text) {
        for (unsigned char c : text) hash_ = (hash_ ^ c) * 0x100000001b3ULL;
    }
    std::uint64_t value() const { return hash_; }

private:
    std::uint64_t hash_ = 0xcbf29ce484222325ULL;
};

// Depth first, children in their order; the tree is a few levels deep.
void AddTree(TreeChecksum& sum, const CarvedFileNode* node, unsigned long long& files) {
    for (; node; node = node->next) {
        sum.Add(node->name + ' ' + std::to_string(node->location) + ' ' + std::to_string(node->size) + '\n');
        if (node->attribute == kAttrFile) ++files;
        AddTree(sum, node->firstChild, files);
    }
}

void ListFiles(std::ofstream& out, const CarvedFileNode* node) {
    for (; node; node = node->next) {
        if (node->attribute == kAttrFile) out << node->type << ' ' << node->location << ' ' << node->size << '\n';
        ListFiles(out, node->firstChild);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const auto bytes = bench::UseImageArgument(argc, argv, 1, "IMAGE");
    if (!bytes) return 2;
    const std::uint64_t sectors = *bytes / 512;
    CFileRecovery engine;
    engine.InitSession();
    engine.SetScanTarget(platform::physicalDriveName(0), "", 0, sectors);
    int types[engine::kDeepScanTypeSlots] = {};
    for (int t = 1; t <= engine::kDeepScanTypeCount; ++t) types[t] = 1;
    engine.SetDeepScanTypes(types);
    std::atomic<std::uint64_t> progress{0};
    std::atomic<bool> busy{true};
    std::atomic<bool> openFailed{false};
    g_nProgressTotal = sectors;
    if (engine.StartDeepScan(0, sectors, &progress, &busy, &openFailed) != 0) return 1;
    while (busy) platform::Sleep(10);  // as the progress dialog polls
    if (openFailed) return 1;
    TreeChecksum sum;
    unsigned long long files = 0;
    AddTree(sum, engine.GetCarvedRoot(), files);
    std::printf("%llu files carved\ncarved tree: %llu files, checksum %016llx\n",
                static_cast<unsigned long long>(g_nFilesFound.load()), files,
                static_cast<unsigned long long>(sum.value()));
    if (argc > 2) {
        std::ofstream list(argv[2]);
        ListFiles(list, engine.GetCarvedRoot());
        if (!list) return 1;
    }
    return 0;
}
