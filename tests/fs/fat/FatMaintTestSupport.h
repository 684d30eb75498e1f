// Writable FAT images in a temporary folder, opened as disk 0 for the
// maintenance operations, and (natively) the independent tools that check
// what they wrote: fsck.fat, minfo, fatlabel, mcopy and sha256sum.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

#include "fs/fat/FatLibIo.h"
#include "platform/Device.h"
#include "platform/DiskImages.h"
#include "tests/support/TempFolderRemoval.h"

namespace fatmainttest {

// A fresh folder under the system's temporary folder, removed with its files.
class TempFolder {
public:
    TempFolder() {
        std::random_device random;
        const auto base = std::filesystem::temp_directory_path();
        for (;;) {
            path_ = base / ("velmaris-fat-" + std::to_string(random()));
            if (std::filesystem::create_directory(path_)) break;
        }
    }
    ~TempFolder() { testsupport::removeTempFolder(path_); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// The exit status and output of a shell command; nullopt where the Linux
// tools cannot run (the Windows builds).
struct ToolRun {
    int status = -1;
    std::string output;
};

inline std::optional<ToolRun> runTool(const std::string& command) {
#if defined(_WIN32)
    (void)command;
    return std::nullopt;
#else
    ToolRun run;
    FILE* pipe = popen(("MTOOLS_SKIP_CHECK=1 LC_ALL=C " + command + " 2>&1").c_str(), "r");
    if (!pipe) return std::nullopt;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) run.output += buffer;
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
#endif
}

inline bool toolsAvailable() { return runTool("true").has_value(); }

inline void makeSparseFile(const std::string& path, std::uint64_t bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).close();
    std::filesystem::resize_file(path, bytes);
}

// A copy of an image; natively a sparse one, as the fixtures are mostly holes.
inline void copyImage(const std::string& from, const std::string& to) {
    if (const auto cp = runTool("cp --sparse=always '" + from + "' '" + to + "'"); cp && cp->status == 0) return;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

// Sectors [start, start + count) of an image as a file of their own, for the
// tools that take no offset (natively only).
inline bool sliceImage(const std::string& image, std::uint64_t start, std::uint64_t count, int sector_size,
                       const std::string& out) {
    const auto dd = runTool("dd if='" + image + "' of='" + out + "' bs=" + std::to_string(sector_size) + " skip=" +
                            std::to_string(start) + " count=" + std::to_string(count) + " conv=sparse status=none");
    return dd && dd->status == 0;
}

// sha256sum of every file of the file system, sorted by path as
// "HASH  ./path" lines (the fixtures' .sha256 form).
inline std::optional<std::string> fileHashes(const std::string& image, const std::string& folder) {
    const auto copied = runTool("mkdir -p '" + folder + "' && mcopy -s -n -i '" + image + "' '::/*' '" + folder + "/'");
    if (!copied || copied->status != 0) return std::nullopt;
    const auto sums =
        runTool("cd '" + folder + "' && find . -type f -print0 | sort -z | xargs -0 sha256sum | sort -k2");
    if (!sums || sums->status != 0) return std::nullopt;
    return sums->output;
}

// An image file opened for reading and writing as disk 0, with the FAT
// device record the maintenance operations take.
struct WritableDisk {
    platform::DeviceHandle handle;
    fat::FatDevice device;

    WritableDisk(const std::string& path, int sector_size) {
        platform::UseDiskImages(path + "@" + std::to_string(sector_size));
        handle = platform::OpenDevice(platform::physicalDriveName(0), platform::kGenericRead | platform::kGenericWrite);
        device.handle = &handle;
        device.name = "Disk 0";
        device.sector_size = sector_size;
        device.length = std::filesystem::file_size(path) / static_cast<std::uint64_t>(sector_size);
        device.heads = 255;
        device.sectors_per_track = 63;
    }
    WritableDisk(const WritableDisk&) = delete;
    WritableDisk& operator=(const WritableDisk&) = delete;
    ~WritableDisk() { handle.close(); }

    fat::FatRange range(std::uint64_t start, std::uint64_t length) {
        fat::FatRange r;
        fat::fat_range_init(&r, &device, static_cast<std::int64_t>(start), static_cast<std::int64_t>(length));
        return r;
    }
};

// Fails flush `first` (counted from 0) and, when `all`, every later one.
class FailFlushes {
public:
    FailFlushes(std::size_t first, bool all) {
        platform::InjectDeviceFlushFaultsForTest([this, first, all] {
            const std::size_t n = flushes_++;
            return n == first || (all && n > first) ? platform::kErrorIoDevice : platform::kErrorSuccess;
        });
    }
    ~FailFlushes() { platform::InjectDeviceFlushFaultsForTest(nullptr); }
    FailFlushes(const FailFlushes&) = delete;
    FailFlushes& operator=(const FailFlushes&) = delete;

private:
    std::size_t flushes_ = 0;
};

// The bytes of a whole file.
inline std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text(static_cast<std::size_t>(std::filesystem::file_size(path)), '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    return text;
}

}  // namespace fatmainttest
