// The independent tools that check what the partition writers wrote: sfdisk,
// sgdisk, cmp, fsck.fat, ntfsinfo, ntfsfix and file. They run natively only; on Windows
// builds every check answers nullopt and the tests rely on their own reading.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>

namespace diskengine::testing {

struct ToolRun {
    int status = -1;
    std::string output;  // standard output and standard error
};
std::optional<ToolRun> runTool(const std::string& command);

// The partition lines of an sfdisk --dump text, as sfdiskEntries gives them.
std::string dumpEntryLines(std::istream& dump);

// sfdisk --dump's partition lines without their device names and blanks,
// one "start=S,size=C,type=T" per line, in partition-number order.
std::optional<std::string> sfdiskEntries(const std::string& image);

// Whether sgdisk -v finds a whole GPT copy on the image: a header and its
// table that both check out, the primary or the backup.
std::optional<bool> sgdiskFindsAWholeGptCopy(const std::string& image);

// cmp over the sectors [start, start + count) of two images.
std::optional<bool> sameSectors(const std::string& a, const std::string& b, std::uint64_t start, std::uint64_t count);

// fsck.fat -n (FAT) or ntfsinfo -m and ntfsfix -n (NTFS) over the volume in
// those sectors.
std::optional<bool> volumeChecksClean(const std::string& image, std::uint64_t start, std::uint64_t count, bool ntfs);

// What file(1) makes of one sector of the image (of a boot sector: its
// fields, "hidden sectors N" among them).
std::optional<std::string> fileDescription(const std::string& image, std::uint64_t sector);

}  // namespace diskengine::testing
