// One NTFS Fast Scan (or Full Scan) of a volume image as the main window runs
// it, the MFT read and the result tree built, as one whole process; prints
// what it listed. bench/table.py times it against ntfsundelete --scan:
//   bench_fast_scan_volume IMAGE fast|full [DRIVE]
// IMAGE is the volume itself, or with DRIVE (such as D:) a disk whose
// volume of that letter is scanned, as the Windows program scans it
// (bench/winescan/run.sh).
#include <cstdio>
#include <string>
#include <string_view>

#include "bench/ImageArgument.h"
#include "bench/NtfsImageScan.h"
#include "engine/recovery/NodeStack.h"

int main(int argc, char** argv) {
    if (!bench::UseImageArgument(argc, argv, 2, "IMAGE fast|full [DRIVE]")) return 2;
    const std::string_view mode = argv[2];
    if (mode != "fast" && mode != "full") return 2;
    const bool full = mode == "full";
    if (!(argc > 3 ? bench::ScanNtfsImage(full, std::string("\\\\.\\") + argv[3]) : bench::ScanNtfsImage(full)))
        return 1;
    unsigned long long files = 0, deleted = 0;
    WalkTree(g_FileRecovery.GetNtfsRoot(), [&](NtfsTreeNode* node) {
        if (node->attribute == kAttrFile) {
            ++files;
            deleted += node->deleted;
        }
        return true;
    });
    std::printf("%llu files listed, %llu of them deleted\n", files, deleted);
    return 0;
}
