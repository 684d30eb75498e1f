// Names of Latin, Cyrillic, Greek and CJK letters, after a Fast Scan of NTFS
// and of FAT: the file list shows each as the ANSI code page holds it, Search
// finds it by that text, and a save writes the name's own letters.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "app/FileListRows.h"
#include "app/SearchRows.h"
#include "engine/common/ProgressState.h"
#include "engine/recovery/FileRecovery.h"
#include "engine/recovery/NodeStack.h"
#include "platform/Device.h"
#include "platform/DiskImages.h"
#include "tests/engine/recovery/FatScanTestSupport.h"
#include "tests/engine/recovery/NtfsScanRun.h"
#include "tests/engine/recovery/RecoveryTestSupport.h"
#include "tests/support/FileBytes.h"
#include "tests/support/TempPath.h"

namespace fs = std::filesystem;

namespace {

using recoverytest::utf8ToAnsi;

std::string NamesFixture(const std::string& name) { return fatscantest::fixture("names", name); }

// A deleted file, by its folder and name below the volume (UTF-8), with what
// it holds.
struct DeletedFile {
    std::string folder, name, bytes;
    std::string savedPath() const { return (folder.empty() ? "" : folder + "/") + name; }
};

std::vector<DeletedFile> DeletedFiles(bool ntfs) {
    std::vector<DeletedFile> files;
    std::ifstream list(NamesFixture("names.list"));
    for (std::string path; std::getline(list, path);) {
        const std::size_t slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash);
        files.push_back({folder, path.substr(slash == std::string::npos ? 0 : slash + 1), path + "\n"});
    }
    // A deleted FAT entry without a long name lost its first letter, which the
    // list and the save show as "_"; its "ï" was written in the OEM code page.
    if (!ntfs) files.push_back({"", "_aïve.txt", "short\n"});
    return files;
}

template <typename Node>
const Node* ChildNamed(const Node* parent, const std::string& name) {
    for (const Node* child = parent->firstChild; child; child = child->next)
        if (child->name == name) return child;
    return nullptr;
}

// The file list of a click on `folder` (ANSI, below `volume`; empty: the volume).
template <typename Node>
std::vector<filelist::FileListRow> RowsOf(const Node* volume, const std::string& folder) {
    const Node* node = folder.empty() ? volume : ChildNamed(volume, folder);
    if (!node) return {};
    if constexpr (std::is_same_v<Node, NtfsTreeNode>) return filelist::QuickNtfsRows(node, node->attribute);
    else return filelist::QuickFatRows(node, node->attribute);
}

// Every file below the save's volume folder, by its path there (UTF-8).
std::map<std::string, std::string> SavedBelowVolume(const fs::path& out) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(out)) {
        if (!entry.is_regular_file()) continue;
        const std::u8string relative = fs::relative(entry.path(), out).generic_u8string();
        const std::string path(relative.begin(), relative.end());
        files[path.substr(path.find('/') + 1)] = testsupport::fileBytes(entry.path());
    }
    return files;
}

class NameLettersTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        g_FileRecovery.InitSession();
        out_ = testsupport::uniqueTempPath("velmaris-names");
        fs::remove_all(out_);
        fs::create_directories(out_);
    }
    void TearDown() override {
        platform::UseDiskImages("");
        recoverytest::waitUntilClear(g_bReleasing, "the release of old results");
        g_FileRecovery.InitSession();
        fs::remove_all(out_);
    }

    // Each file's row shows its name as the ANSI code page holds it, and
    // Search finds that row by that text.
    template <typename Node>
    void ExpectShownAndFound(const Node* volume, const std::vector<DeletedFile>& files) {
        for (const DeletedFile& file : files) {
            const std::string shown = utf8ToAnsi(file.name);
            const auto rows = RowsOf(volume, utf8ToAnsi(file.folder));
            const auto nameOf = [&](int row) -> std::optional<std::string> { return rows[row].texts[0]; };
            const auto found = FindNameRow(static_cast<int>(rows.size()), 0, shown, nameOf);
            ASSERT_TRUE(found.has_value()) << file.savedPath();
            EXPECT_EQ(rows[*found].texts[0], shown) << file.savedPath();
        }
    }

    template <typename Start>
    void ExpectSavedWhole(Start start, const std::vector<DeletedFile>& files) {
        g_bWorkerBusy = true;
        (g_FileRecovery.*start)(out_.string(), &current_, &g_nWorkCounter, &g_bWorkerBusy);
        recoverytest::waitUntilClear(g_bWorkerBusy, "the save");
        EXPECT_EQ(g_FileRecovery.GetSaveReport().summary(), "Successful.");
        const auto saved = SavedBelowVolume(out_);
        for (const DeletedFile& file : files) {
            const auto it = saved.find(file.savedPath());
            ASSERT_NE(it, saved.end()) << file.savedPath();
            EXPECT_EQ(it->second, file.bytes) << file.savedPath();
        }
        EXPECT_EQ(saved.size(), files.size());
    }

    fs::path out_;
    SharedText current_;
    recoverytest::BoxRecorder boxes_;
};

template <typename Node>
void TickAll(Node* root) {
    WalkTree(root, [](Node* node) {
        node->checked = 1;
        return true;
    });
}

TEST_P(NameLettersTest, EveryNameIsShownAndFoundAsTheAnsiPageHoldsItAndSavedWhole) {
    const bool ntfs = GetParam();
    const std::vector<DeletedFile> files = DeletedFiles(ntfs);
    ASSERT_TRUE(platform::UseDiskImages(NamesFixture(ntfs ? "names.img" : "names32.img")));
    const std::string device = platform::physicalDriveName(0);
    if (ntfs) {
        recoverytest::runNtfsScan(false, device, "Disk 0", 0);
        NtfsTreeNode* root = g_FileRecovery.GetNtfsRoot();
        ASSERT_NE(root->firstChild, nullptr);
        ExpectShownAndFound<NtfsTreeNode>(root->firstChild, files);
        TickAll(root);
        ExpectSavedWhole(&CFileRecovery::StartSaveNtfsFilesFastScan, files);
    } else {
        const FatTreeNode* volume = fatscantest::fastScanAll(device, true);
        ASSERT_NE(volume, nullptr);
        ExpectShownAndFound(volume, files);
        TickAll(g_FileRecovery.GetFatRoot());
        ExpectSavedWhole(&CFileRecovery::StartSaveFat32FilesFastScan, files);
    }
}

INSTANTIATE_TEST_SUITE_P(BothFileSystems, NameLettersTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Ntfs" : "Fat32"; });

}  // namespace
