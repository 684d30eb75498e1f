/*
 * Puts FAT disk images through the engine's scans and turns both the resulting tree and the
 * recorded text of fls and istat into values a test can compare. Both scans work on the global
 * g_FileRecovery and pass through the same reset, which names the target and reads the boot sector
 * before any listing starts. The Fast Scan helpers read the tree as soon as the listing call
 * returns, while the Full Scan helper starts a worker and waits for its end. Nodes handed back are
 * pointers into the tree g_FileRecovery holds, and the path helpers build their names by climbing
 * parent links.
 */
#include "FatScanTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "RecoveryTestSupport.h"
#include "engine/common/ProgressState.h"
#include "engine/recovery/FileRecovery.h"
#include "engine/recovery/NodeStack.h"
#include "platform/Device.h"
#include "platform/System.h"
#include "platform/Utf.h"
#include "platform/Volumes.h"
#include "tests/support/ProgressWatch.h"
#include "tests/support/WorkerEnd.h"

namespace fatscantest {

namespace {

using platform::Utf8ToUtf16;

// Empty parts between separators are kept, but a separator at the end adds none: "a//b" gives "a",
// "", "b", and "a/" gives just "a". An empty line gives an empty vector, so callers check the size
// before they index.
std::vector<std::string> split(const std::string& line, char separator) {
    std::vector<std::string> parts;
    std::stringstream stream(line);
    for (std::string part; std::getline(stream, part, separator);) parts.push_back(part);
    return parts;
}

// The wait comes first, so that the reset does not run while earlier results are still being
// released, and the target is set before the boot sector is read from it. ASSERT_EQ needs a
// function that returns void, which is why the boot result is checked here; a failure leaves this
// function only, not its caller.
void prepare(const std::string& device, const std::string& volumeName, std::uint64_t start, bool fat32, bool fullScan) {
    recoverytest::waitUntilReleasable();
    g_FileRecovery.ResetSession();
    g_FileRecovery.ClearScanTarget();
    g_FileRecovery.SetScanTarget(device, volumeName, start, 0);
    g_FileRecovery.SetFileSystemName(fat32 ? "FAT32" : "FAT16");
    g_FileRecovery.ClearBootSectorFields();
    int boot = 0;
    if (fullScan) {
        boot = fat32 ? g_FileRecovery.ReadFat32BootSectorFullScan() : g_FileRecovery.ReadFat16BootSectorFullScan();
    } else {
        boot = fat32 ? g_FileRecovery.ReadFat32BootSectorFastScan() : g_FileRecovery.ReadFat16BootSectorFastScan();
    }
    ASSERT_EQ(boot, 0);
}

}  // namespace

std::string fixture(const std::string& folder, const std::string& name) {
    // getenv gives null when the variable is unset, and a std::string must not be built from null,
    // so the current folder stands in: "fat" and "a.img" then give "./fat/a.img".
    const char* root = std::getenv("VELMARIS_TEST_DATA");
    return std::string(root ? root : ".") + "/" + folder + "/" + name;
}

std::vector<FlsEntry> readFls(const std::string& path) {
    std::vector<FlsEntry> entries;
    std::ifstream in(path);
    // A file that cannot be opened ends the loop at once and gives an empty list, not an error.
    for (std::string line; std::getline(in, line);) {
        const auto fields = split(line, '\t');
        if (fields.size() < 2) continue;
        // For "r/r * 29:" the parts are "r/r", "*" and "29:". The first must be three characters
        // long because its third one is read as the type below.
        const auto head = split(fields[0], ' ');
        if (head.empty() || head[0].size() != 3 || head[0][0] == '-' || head[0][0] == 'v' || head[0][0] == 'V')
            continue;
        // The "$" test looks at the start of the whole path, so "$MBR" is dropped while "Docs/$x"
        // stays.
        if (fields[1].starts_with("$") || fields[1].find("(Volume Label Entry)") != std::string::npos) continue;
        FlsEntry entry;
        entry.type = head[0][2];
        entry.deleted = fields[0].find('*') != std::string::npos;
        // The number is the last part of the head, with or without a "*" before it; stoull stops
        // at the colon, so "29:" gives 29.
        entry.inode = std::stoull(head.back());
        entry.path = platform::Utf16ToAnsi(Utf8ToUtf16(fields[1]));
        // At least two fields are certain here, so begin() + 2 is at most end(); a line with
        // nothing after its path gets no columns.
        entry.columns.assign(fields.begin() + 2, fields.end());
        entries.push_back(entry);
    }
    return entries;
}

DateTime6 flsTime(const std::string& column) {
    DateTime6 t{};
    // Reading stops at the first part that does not fit, and what was not read keeps the zero from
    // t{}. The "(UTC)" at the end is never looked at, and %hd stores 16-bit numbers, so the
    // elements must have that width.
    std::sscanf(column.c_str(), "%hd-%hd-%hd %hd:%hd:%hd", &t[0], &t[1], &t[2], &t[3], &t[4], &t[5]);
    return t;
}

std::vector<std::uint64_t> istatSectors(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::uint64_t> sectors;
    bool inSectors = false;
    for (std::string word; in >> word;) {
        // Everything before this word is ignored and everything after it is taken as a number, so
        // "Sectors: 120 121 0 0" gives 120 and 121. The sector list has to be the last thing in
        // the listing, since stoull throws on a word that is no number.
        if (word == "Sectors:") {
            inSectors = true;
        } else if (inSectors && word != "0") {
            sectors.push_back(std::stoull(word));
        }
    }
    return sectors;
}

char volumeLetter(const std::string& fileSystem) {
    for (char letter = 'C'; letter <= 'Z'; ++letter) {
        // Made anew for each letter, so the name read from one volume cannot match for the next.
        platform::VolumeInformation info;
        if (platform::GetVolumeInformationA(std::string(1, letter) + ":\\", info) && info.FileSystemName == fileSystem)
            return letter;
    }
    return 0;
}

FatTreeNode* fastScan(const std::string& device, bool fat32) {
    prepare(device, "", 0, fat32, false);
    if (fat32) {
        g_FileRecovery.ListFat32VolumeFastScan();
    } else {
        g_FileRecovery.ListFat16VolumeFastScan();
    }
    return g_FileRecovery.GetFatRoot()->firstChild;
}

FatTreeNode* fastScanAll(const std::string& device, bool fat32) {
    FatTreeNode* volume = fastScan(device, fat32);
    // A folder is read when the walk reaches it, before the walk goes below it, so one pass can
    // also open the folders that this reading adds. The volume node is left out because fastScan
    // has already listed it.
    WalkTree(volume, [&](FatTreeNode* node) {
        std::uint64_t checked = 0;
        if (node != volume && node->attribute == kAttrFolder && !node->contentLost)
            g_FileRecovery.ReadFatFolderFastScan(node, 0, checked);
        return true;
    });
    return volume;
}

FatTreeNode* fullScan(const std::string& device, const std::string& volumeName, std::uint64_t start, bool fat32,
                      const std::function<void()>& beforeStart, bool stopBeforeStart) {
    prepare(device, volumeName, start, fat32, true);
    if (beforeStart) beforeStart();
    // The range the disk range dialog leaves: the disk from the volume on.
    std::uint64_t length = 0;
    {
        // The inner block ends the life of this handle before the worker is started.
        const platform::DeviceHandle disk = platform::OpenDevice(device, platform::kGenericRead);
        // A start beyond the end of the disk is refused because the unsigned subtraction below
        // would wrap to a huge range. ADD_FAILURE is used since an ASSERT cannot return a pointer.
        if (!disk.valid() || !platform::DiskGetLengthInfo(disk, length) || length < start) {
            ADD_FAILURE() << "no length of " << device;
            return nullptr;
        }
    }
    // Progress is counted in 512-byte sectors: a disk of 10,485,760 bytes scanned from 1,048,576
    // gives 18,432.
    g_nProgressTotal = (length - start) / 512;
    g_nProgressRange = g_nProgressTotal.load();
    g_nProgressDone = 0;
    g_nWorkCounter = 0;
    // Raised before the start, since a short scan could otherwise clear the flag first and have it
    // raised again, with nobody left to clear it.
    g_bWorkerBusy = true;
    testsupport::ProgressWatch watch("the FAT Full Scan");
    const auto go = [fat32] {
        if (fat32) {
            g_FileRecovery.StartBuildFat32TreeFullScan(&g_nWorkCounter, &g_bWorkerBusy);
        } else {
            g_FileRecovery.StartBuildFat16TreeFullScan(&g_nWorkCounter, &g_bWorkerBusy);
        }
    };
    if (stopBeforeStart) {
        testsupport::startHeld(go, [] { g_bStopRequested = true; });
    } else {
        go();
    }
    // Counts the nodes from the root down; the callback's result is always true, as the count is
    // at least 1 by then.
    const auto nodes = [] {
        std::size_t count = 0;
        WalkTree(g_FileRecovery.GetFatRoot(), [&](FatTreeNode*) { return ++count != 0; });
        return count;
    };
    std::size_t nodesAtEnd = 0;
    // The first count is taken at the moment the end is seen and the second after the helper
    // returns, so a worker that still adds or removes nodes shows up as a difference.
    testsupport::expectSingleEnd("the FAT Full Scan", g_bWorkerBusy, [&] { nodesAtEnd = nodes(); });
    EXPECT_EQ(nodesAtEnd, nodes()) << "the tree was complete when the scan said it had ended";
    return g_FileRecovery.GetFatRoot()->firstChild;
}

bool samePath(const std::string& ours, const std::string& theirs) {
    const auto a = split(ours, '/'), b = split(theirs, '/');
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && !a[i].starts_with("$Dir")) return false;
    return true;
}

std::string unmatched(std::vector<Listed> ours, const std::vector<Listed>& theirs) {
    std::string out;
    for (const Listed& t : theirs) {
        // An exact match goes before a loose one. With "$Dir1" and "A" against "A" and "B", a
        // loose search would give "$Dir1" to "A" and leave "B" without a partner; this way both
        // pairs are found.
        auto it = std::find_if(ours.begin(), ours.end(),
                               [&](const Listed& o) { return o.type == t.type && o.path == t.path; });
        if (it == ours.end())
            it = std::find_if(ours.begin(), ours.end(),
                              [&](const Listed& o) { return o.type == t.type && samePath(o.path, t.path); });
        if (it == ours.end()) {
            out += "- " + t.path + "\n";
        } else {
            // A matched entry is used up, so a path listed twice needs two entries of ours; `ours`
            // is taken by value for this.
            ours.erase(it);
        }
    }
    for (const Listed& o : ours) out += "+ " + o.path + "\n";
    return out;
}

std::multimap<std::string, const FatTreeNode*> pathsBelow(const FatTreeNode* top) {
    std::multimap<std::string, const FatTreeNode*> paths;
    if (!top || !top->firstChild) return paths;
    WalkTree(top->firstChild, [&](FatTreeNode* node) {
        std::string path = node->name;
        // Climbs to `top` and leaves its name out: TWO.BIN becomes "Deeper/TWO.BIN", then
        // "Docs/Deeper/TWO.BIN".
        for (const FatTreeNode* up = node->parent; up && up != top; up = up->parent) path = up->name + "/" + path;
        paths.emplace(path, node);
        return true;
    });
    return paths;
}

const FatTreeNode* nodeAt(const FatTreeNode* top, const std::string& path) {
    if (path.empty()) return top;
    const auto paths = pathsBelow(top);
    // Equal keys of a multimap stay in the order they were added, so lower_bound gives the first
    // one the walk met; find could give another. With no such key it gives the next larger one,
    // hence the comparison below.
    const auto found = paths.lower_bound(path);
    return found == paths.end() || found->first != path ? nullptr : found->second;
}

}  // namespace fatscantest
