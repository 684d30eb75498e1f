/*
 * Supplies the NTFS library tests with volumes to open and with expected values read from text
 * files beside them. A test usually turns a fixture name into a path, copies the image if it means
 * to change it, and opens the result as physical drive 0, which stands for the image set last.
 * Expected run lists are parsed from a text dump and merged by coalesce, so that lists split
 * differently can be compared. Text files that cannot be opened give empty results, not errors, so
 * callers must check for them.
 */
#include "NtfsLibTestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/DiskImages.h"
#include "tests/support/TempPath.h"

namespace ntfslibtest {

std::string libraryFixture(const std::string& name) {
    const char* root = std::getenv("VELMARIS_TEST_DATA");
    return std::string(root ? root : "") + "/ntfs-library/" + name;
}

platform::DeviceHandle openImageAsDisk(const std::string& image, std::uint32_t sectorBytes) {
    // A sector size other than 512 is passed on as a suffix to the path, such as "disk.img@4096".
    platform::UseDiskImages(sectorBytes == 512 ? image : image + "@" + std::to_string(sectorBytes));
    return platform::OpenDevice(platform::physicalDriveName(0), platform::kGenericRead);
}

std::string copyToTemp(const std::string& image, const std::string& name) {
    namespace fs = std::filesystem;
    // Each copy has a folder of its own, so a caller can remove the copy's parent folder without
    // touching anything else.
    const fs::path dir = testsupport::uniqueTempPath("ntfslib-" + name);
    fs::create_directories(dir);
    const fs::path target = dir / name;
    fs::copy_file(image, target, fs::copy_options::overwrite_existing);
    return target.string();
}

std::string infoValue(const std::string& path, const std::string& key) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const auto at = line.find(key + ":");
        // The key must be the first thing on the line after blanks, so "length" does not match
        // "Name length: 0".
        if (at == std::string::npos || line.find_first_not_of(" \t") != at) continue;
        std::string value = line.substr(at + key.size() + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        return value;
    }
    return "";
}

// Walks the dump with three flags: inside a $DATA attribute, that attribute is unnamed, and its
// run list has begun. A new attribute header clears the last two, so the runs of named streams are
// left out.
std::vector<ntfs::runlist_element> dataRunsFromInfo(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    bool inData = false, unnamed = false, inRuns = false;
    ntfs::runlist runs;
    while (std::getline(in, line)) {
        if (line.rfind("Dumping attribute", 0) == 0) {
            inData = line.find("$DATA (0x80)") != std::string::npos;
            unnamed = false;
            inRuns = false;
            continue;
        }
        if (inData && line.find("Name length:") != std::string::npos)
            unnamed = line.find(" 0 (0x0)") != std::string::npos;
        if (inData && unnamed && line.find("Runlist:") != std::string::npos) {
            inRuns = true;
            continue;
        }
        std::istringstream fields(line);
        std::string vcn, lcn, length, extra;
        // A run has exactly three fields, with hexadecimal VCN and length. The first line of
        // another shape ends the list.
        const bool isRun = static_cast<bool>(fields >> vcn >> lcn >> length) && !(fields >> extra) &&
                           vcn.rfind("0x", 0) == 0 && length.rfind("0x", 0) == 0;
        if (inRuns && isRun) {
            const std::int64_t at = lcn == "<HOLE>" ? ntfs::LCN_HOLE : std::stoll(lcn, nullptr, 16);
            runs.push_back({std::stoll(vcn, nullptr, 16), at, std::stoll(length, nullptr, 16)});
        } else {
            inRuns = false;
        }
    }
    return coalesce(runs);
}

std::vector<ntfs::runlist_element> coalesce(const ntfs::runlist& runs) {
    std::vector<ntfs::runlist_element> out;
    for (const auto& r : runs) {
        // Drops end elements and the special markers below LCN_HOLE, which describe no clusters.
        if (r.length == 0 || r.lcn < ntfs::LCN_HOLE) continue;
        if (!out.empty()) {
            auto& last = out.back();
            // Runs merge only if they follow on in the file and on the disk, or are both holes.
            // {0, 100, 8} and {8, 108, 4} become {0, 100, 12}; with 200 in place of 108 they stay
            // apart.
            const bool touching = last.vcn + last.length == r.vcn;
            const bool both_holes = last.lcn == ntfs::LCN_HOLE && r.lcn == ntfs::LCN_HOLE;
            const bool contiguous = last.lcn >= 0 && r.lcn == last.lcn + last.length;
            if (touching && (both_holes || contiguous)) {
                last.length += r.length;
                continue;
            }
        }
        out.push_back(r);
    }
    return out;
}

std::vector<std::pair<std::uint64_t, std::string>> filesOf(const std::string& name) {
    std::ifstream in(libraryFixture(name + ".files"));
    std::vector<std::pair<std::uint64_t, std::string>> files;
    std::uint64_t inode = 0;
    std::string file;
    while (in >> inode >> file) files.emplace_back(inode, file);
    return files;
}

}  // namespace ntfslibtest
