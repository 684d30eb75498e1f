// Volumes of 128 KiB, 512 KiB and 2 MiB clusters, as mkntfs makes them: Fast
// Scan lists every deleted file and Full Scan every file and folder, each
// under its own path, and Save Files writes them with the bytes they were
// written with; the disk that holds one as a partition gives it a letter.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "NtfsScanRun.h"
#include "RecoveryTestSupport.h"
#include "engine/common/ProgressState.h"
#include "engine/recovery/FileRecovery.h"
#include "engine/recovery/NodeStack.h"
#include "platform/DiskImages.h"
#include "platform/Volumes.h"
#include "tests/format/ntfs/NtfsTestSupport.h"
#include "tests/support/TempPath.h"

namespace fs = std::filesystem;

namespace {

using recoverytest::pathsBelow;

// "SHA-256<TAB>/path" lines: path (without its first slash) -> digest.
std::map<std::string, std::string> Digests(const std::string& listing) {
    std::map<std::string, std::string> digests;
    std::ifstream in(ntfstest::clusterFixture(listing));
    for (std::string line; std::getline(in, line);) {
        const std::size_t tab = line.find('\t');
        // tab + 2 steps over the tab and the slash, so every line must hold both. A path listed
        // twice keeps its last digest.
        digests[line.substr(tab + 2)] = line.substr(0, tab);
    }
    return digests;
}

// Drops the first character, the slash, so that the folders compare equal to the keys of
// pathsBelow. The listing must hold no blank line, as substr(1) throws on an empty string.
std::vector<std::string> Lines(const std::string& listing) {
    std::vector<std::string> lines;
    std::ifstream in(ntfstest::clusterFixture(listing));
    for (std::string line; std::getline(in, line);) lines.push_back(line.substr(1));
    return lines;
}

// sha256sum's digest of a file; natively only (under Wine the sizes are compared).
std::string Digest(const fs::path& file) {
#ifndef _WIN32
    // The quotes keep a path with spaces in one piece for the shell.
    if (FILE* pipe = ::popen(("sha256sum '" + file.string() + "'").c_str(), "r")) {
        // Room for the 64 hex digits of a SHA-256 and the closing null; %64s stops at the space
        // before the file name that sha256sum prints next.
        char digest[65] = "";
        const bool got = std::fscanf(pipe, "%64s", digest) == 1;
        ::pclose(pipe);
        if (got) return digest;
    }
#else
    (void)file;
#endif
    // Empty means that no digest could be had, and SaveAndCompare then leaves the digest check
    // out.
    return {};
}

// Each test gets one image on disk 0, an empty output folder of its own and a recorder for message
// boxes. The parameter is the stem of the fixture names: "c2m" leads to c2m.img, c2m.deleted,
// c2m.files and c2m.folders. Session and disk images are global, so TearDown has to put both back
// for the next test.
class LargeClusters : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        g_FileRecovery.InitSession();
        out_ = testsupport::uniqueTempPath(std::string("velmaris-clusters-") + GetParam());
        // Clears what an earlier run may have left, because SaveAndCompare counts every file it
        // finds in this folder.
        fs::remove_all(out_);
        fs::create_directories(out_);
        ASSERT_TRUE(platform::UseDiskImages(ntfstest::clusterFixture(std::string(GetParam()) + ".img")));
    }
    void TearDown() override {
        // The release of old results has to be over before the session is set up again, and the
        // images are taken away only after that.
        recoverytest::waitUntilClear(g_bReleasing, "the release of old results");
        g_FileRecovery.InitSession();
        platform::UseDiskImages("");
        fs::remove_all(out_);
    }
    // Looked up on each call, so it follows the latest scan; the tests check it for null before
    // they use it.
    const NtfsTreeNode* volume() const { return g_FileRecovery.GetNtfsRoot()->firstChild; }

    // Ticks the files of `wanted` and saves them; each saved file holds the
    // bytes written to it.
    void SaveAndCompare(bool fullScan, const std::map<std::string, std::string>& wanted) {
        const auto paths = pathsBelow(volume());
        std::set<const NtfsTreeNode*> ticked;
        // at() throws on a path that is not in the tree, so the tests check every wanted path
        // before they call this.
        for (const auto& [path, digest] : wanted) ticked.insert(paths.at(path));
        WalkTree(g_FileRecovery.GetNtfsRoot(), [&](NtfsTreeNode* node) {
            // Written for every node, not just the wanted ones, so that no tick from elsewhere can
            // add to the files saved.
            node->checked = ticked.count(node) ? 1 : 0;
            return true;
        });
        g_nWorkCounter = 0;
        g_bWorkerBusy = true;
        // The worker gets the address of this local, so the wait below must come before the
        // function returns.
        SharedText current;
        if (fullScan) {
            g_FileRecovery.StartSaveNtfsFilesFullScan(out_.string(), &current, &g_nWorkCounter, &g_bWorkerBusy);
        } else {
            g_FileRecovery.StartSaveNtfsFilesFastScan(out_.string(), &current, &g_nWorkCounter, &g_bWorkerBusy);
        }
        recoverytest::waitUntilClear(g_bWorkerBusy, "the save");
        const SaveReport report = g_FileRecovery.GetSaveReport();
        EXPECT_EQ(report.summary(), "Successful.");
        EXPECT_EQ(report.saved, wanted.size());
        std::size_t found = 0;
        for (const auto& entry : fs::recursive_directory_iterator(out_)) {
            if (!entry.is_regular_file()) continue;
            const std::string relative = fs::relative(entry.path(), out_).generic_string();
            // The first folder of the saved path is cut off, as `wanted` starts below it:
            // "X/Many/a" is looked up as "Many/a". A file with no folder keeps its whole name,
            // because npos + 1 wraps to 0.
            const auto it = wanted.find(relative.substr(relative.find('/') + 1));
            ASSERT_NE(it, wanted.end()) << relative;
            EXPECT_EQ(entry.file_size(), paths.at(it->first)->size) << relative;
            const std::string digest = Digest(entry.path());
            if (!digest.empty()) {
                EXPECT_EQ(digest, it->second) << relative;
            }
            ++found;
        }
        // Each file counted was found in `wanted`, so a lower number here means that one was not
        // written.
        EXPECT_EQ(found, wanted.size());
    }

    fs::path out_;
    recoverytest::BoxRecorder boxes_;
};

// Two listings split the volume's files: those in ".deleted" must each appear once, those in
// ".files" not at all. The deleted ones are then saved, which checks their content as well as
// their names.
TEST_P(LargeClusters, FastScanListsEveryDeletedFileUnderItsPathAndSavesIt) {
    recoverytest::runNtfsScan(false, platform::physicalDriveName(0), "", 0);
    ASSERT_NE(volume(), nullptr);
    EXPECT_TRUE(boxes_.boxes().empty());
    const auto paths = pathsBelow(volume());
    const auto deleted = Digests(std::string(GetParam()) + ".deleted");
    for (const auto& [path, digest] : deleted) {
        // Asserted, not just expected, because at() on the next line throws when the path is
        // absent.
        ASSERT_EQ(paths.count(path), 1u) << path;
        EXPECT_TRUE(paths.at(path)->deleted && paths.at(path)->listed) << path;
    }
    // Files in use are not part of a Fast Scan.
    for (const auto& [path, digest] : Digests(std::string(GetParam()) + ".files")) {
        EXPECT_EQ(paths.count(path), 0u) << path;
    }
    SaveAndCompare(false, deleted);
}

// Here the files in use are what is wanted, so the ".files" listing that had to be absent from a
// Fast Scan must now be present, not marked deleted, and saved whole.
TEST_P(LargeClusters, FullScanListsEveryFileAndFolderAndSavesThem) {
    recoverytest::runNtfsScan(true, platform::physicalDriveName(0), "Disk 0", 0);
    ASSERT_NE(volume(), nullptr);
    EXPECT_TRUE(boxes_.boxes().empty());
    const auto paths = pathsBelow(volume());
    for (const std::string& folder : Lines(std::string(GetParam()) + ".folders")) {
        ASSERT_EQ(paths.count(folder), 1u) << folder;
        EXPECT_EQ(paths.at(folder)->attribute, kAttrFolder) << folder;
    }
    std::size_t many = 0;
    // Follows the sibling links only, so it counts the direct entries of the folder and nothing
    // below them.
    for (const NtfsTreeNode* entry = paths.at("Many")->firstChild; entry; entry = entry->next) ++many;
    EXPECT_EQ(many, 150u);
    const auto files = Digests(std::string(GetParam()) + ".files");
    for (const auto& [path, digest] : files) {
        ASSERT_EQ(paths.count(path), 1u) << path;
        EXPECT_FALSE(paths.at(path)->deleted) << path;
    }
    SaveAndCompare(true, files);
}

// Three volumes and two tests make six runs, each with its own SetUp and TearDown.
INSTANTIATE_TEST_SUITE_P(Volumes, LargeClusters, ::testing::Values("c128k", "c512k", "c2m"));

// The volume as a partition of a disk gets a letter, and Fast Scan through
// that letter lists its deleted files.
TEST(LargeClusterDisk, FastScanThroughTheVolumesLetter) {
    // This test does not use the fixture class, so it sets up the session and the images itself
    // and puts them back at its end.
    g_FileRecovery.InitSession();
    recoverytest::BoxRecorder boxes;
    ASSERT_TRUE(platform::UseDiskImages(ntfstest::clusterFixture("disk.img")));
    const char letter = recoverytest::ntfsVolumeLetter();
    ASSERT_NE(letter, 0);
    platform::VolumeInformation info;
    ASSERT_TRUE(platform::GetVolumeInformationA(std::string(1, letter) + ":\\", info));
    // The label shows that the letter leads to the volume that the c512k listing below describes.
    EXPECT_EQ(info.VolumeName, "Clusters c512k");
    // The device is the volume itself and not the disk, so the scan starts at 0 although the
    // volume lies in a partition.
    recoverytest::runNtfsScan(false, platform::volumeDeviceName(letter), "", 0);
    const NtfsTreeNode* volume = g_FileRecovery.GetNtfsRoot()->firstChild;
    ASSERT_NE(volume, nullptr);
    const auto paths = pathsBelow(volume);
    for (const auto& [path, digest] : Digests("c512k.deleted")) EXPECT_EQ(paths.count(path), 1u) << path;
    EXPECT_TRUE(boxes.boxes().empty());
    recoverytest::waitUntilClear(g_bReleasing, "the release of old results");
    g_FileRecovery.InitSession();
    platform::UseDiskImages("");
}

}  // namespace
