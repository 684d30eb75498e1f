// Sweeps of the NTFS write operations over their writes: one recorded run
// gives the disk of a stop before any write, a device that refuses every
// write from one on gives the disk of a failure, and each is judged by the
// tools: ntfsfix -n, and sleuthkit's tsk_recover reading every file back
// against its SHA-256.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/Device.h"
#include "tests/support/SparseFiles.h"
#include "tests/support/WriteSweep.h"

namespace ntfssweep {

// The tools' view of one volume.
struct Verdict {
    bool clean = false;       // ntfsfix -n finds nothing to fix
    bool filesEqual = false;  // tsk_recover reads every file with its hash
    // ntfsfix mounts the volume and finds the MFT and its mirror sound; its
    // only finding is a backup boot sector that differs from the boot sector.
    bool backupBootOnly = false;
    std::map<std::string, std::string> read;  // path -> SHA-256 of what tsk_recover read
    std::string detail;                       // what the tools said, when not sound
    bool sound() const { return clean && filesEqual; }
    bool mountsWithEveryFile() const { return filesEqual && (clean || backupBootOnly); }
};

// The volume whose boot sector lies at byte `at` of `image`, cut out to the
// size its boot sector gives and its backup sector, judged against `hashes`
// (path -> SHA-256). One shell runs the tools.
Verdict judgeVolume(const std::string& image, std::uint64_t at, const std::map<std::string, std::string>& hashes);

// How many points of a sweep were sound, and which were not.
struct Tally {
    std::size_t points = 0, sound = 0;
    std::vector<std::size_t> unsound;
    std::string firstDetail;
    void add(std::size_t point, const Verdict& v);
    std::string summary(const std::string& what) const;  // printed with the test's output
};

// A scratch folder of its own, removed with everything in it.
class Scratch {
public:
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    std::string path(const std::string& name) const;

private:
    std::string dir_;
};

// Runs `operation` on `image`, opened as disk 0 of `sector_bytes` sectors for
// reading and writing, and closes it again.
using Operation = std::function<void(const platform::DeviceHandle* disk)>;
void runOn(const std::string& image, const Operation& operation, std::uint32_t sector_bytes = 512);

// The writes of one whole run of `operation` on a copy of `original`.
std::vector<writesweep::Write> recordWrites(const std::string& original, const std::string& copy,
                                            const Operation& operation);

using sparsefiles::sameBytes;

// `count` bytes of a file from byte `at` (zeros past its end).
std::vector<std::uint8_t> readAt(const std::string& path, std::uint64_t at, std::size_t count);

}  // namespace ntfssweep
