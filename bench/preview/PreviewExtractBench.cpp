// The extraction half of a click on a picture in the file list: the preview
// copies a deleted 2.9 MiB JPEG out of an NTFS volume (Fast Scan results)
// into its temporary file, against `cp` of the same bytes from the page
// cache. Run by run.sh, which makes the volume and also times the decoding
// half under Wine (PictureDecodeTimer.cpp); or by hand with
//   VELMARIS_PREVIEW_BENCH=FOLDER bench_preview_extract --benchmark_repetitions=9
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/common/ProgressState.h"
#include "engine/recovery/FileRecovery.h"
#include "platform/DiskImages.h"
#include "platform/System.h"

namespace fs = std::filesystem;

namespace {

fs::path Folder() {
    const char* folder = std::getenv("VELMARIS_PREVIEW_BENCH");
    if (!folder) {
        std::fprintf(stderr, "VELMARIS_PREVIEW_BENCH names the folder of make-image.sh\n");
        std::exit(2);
    }
    return folder;
}

std::string Bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WaitForWorker() {
    while (g_bWorkerBusy.load()) platform::Sleep(1);
}

const NtfsTreeNode* FindFile(const NtfsTreeNode* node, const std::string& name) {
    for (; node; node = node->next) {
        if (node->name == name && node->attribute == kAttrFile) return node;
        if (const NtfsTreeNode* found = FindFile(node->firstChild, name)) return found;
    }
    return nullptr;
}

// The deleted photo as a Fast Scan lists it: its MFT record and size.
const NtfsTreeNode& ScannedPhoto() {
    static const NtfsTreeNode* photo = [] {
        platform::UseDiskImages((Folder() / "volume.img").string());
        g_FileRecovery.InitSession();
        g_FileRecovery.SetScanTarget(platform::physicalDriveName(0), "Bench", 0, 0);
        g_FileRecovery.SetFileSystemName("NTFS");
        if (g_FileRecovery.ReadNtfsBootSectorFastScan() != 0) std::abort();
        g_bWorkerBusy = true;
        g_FileRecovery.StartReadMft(&g_nWorkCounter, &g_bWorkerBusy);
        WaitForWorker();
        g_nProgressTotal = g_FileRecovery.CountDeletedNtfsEntries();
        g_bWorkerBusy = true;
        g_FileRecovery.StartBuildNtfsTree(&g_nWorkCounter, &g_bWorkerBusy);
        WaitForWorker();
        const NtfsTreeNode* found = FindFile(g_FileRecovery.GetNtfsRoot(), "photo.jpg");
        if (!found) std::abort();
        return found;
    }();
    return *photo;
}

void BM_PreviewExtractDeletedJpeg(benchmark::State& state) {
    const NtfsTreeNode& photo = ScannedPhoto();
    const fs::path target = Folder() / "preview-copy.jpg";
    for (auto _ : state) {
        g_FileRecovery.ExtractNtfsFileFastScan(target.string(), photo.recordNumber, photo.size);
    }
    if (Bytes(target) != Bytes(Folder() / "photo.jpg")) state.SkipWithError("the copy differs from the photo");
    state.SetBytesProcessed(static_cast<std::int64_t>(photo.size * state.iterations()));
}

void BM_CopyJpegWithCp(benchmark::State& state) {
    const std::string command =
        "cp '" + (Folder() / "photo.jpg").string() + "' '" + (Folder() / "cp-copy.jpg").string() + "'";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("cp failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(fs::file_size(Folder() / "photo.jpg") * state.iterations()));
}

}  // namespace

BENCHMARK(BM_PreviewExtractDeletedJpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_CopyJpegWithCp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK_MAIN();
