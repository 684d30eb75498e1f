/*
 * Attaches fixture images as disks, loads the reference listings stored beside them and drives the
 * explorer through a fake tree the way a user's clicks would. Listings and engine nodes are both
 * brought into sorted rows keyed by folder record, so tests can compare them directly. The click
 * helpers build on one another: a single click reads a folder on its first visit, and the walks
 * repeat it along a path or over the whole tree. The engine remembers the folder found last, which
 * tests read after a click.
 */
#include "NtfsExplorerTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "fs/ntfs/NtfsResize.h"
#include "platform/DiskImages.h"
#include "tests/support/FileBytes.h"
#include "tests/support/TempPath.h"

namespace ntfsexplorertest {

std::string explorerFixture(const std::string& name, const char* folder) {
    const char* root = std::getenv("VELMARIS_TEST_DATA");
    return std::string(root ? root : "") + "/" + folder + "/" + name;
}

// 512 is the plain case and passes the path alone; other sizes are appended, so 4096 gives
// path@4096. The new image replaces the one attached before.
void useImage(const std::string& image, std::uint32_t sectorBytes) {
    platform::UseDiskImages(sectorBytes == 512 ? image : image + "@" + std::to_string(sectorBytes));
}

// The copy gets a directory of its own and keeps its file name, so a test can clean up by removing
// the parent directory.
std::string copyToTemp(const std::string& image) {
    namespace fs = std::filesystem;
    const fs::path dir = testsupport::uniqueTempPath("ntfsexplorer");
    fs::create_directories(dir);
    const fs::path target = dir / fs::path(image).filename();
    fs::copy_file(image, target, fs::copy_options::overwrite_existing);
    return target.string();
}

// Uses the SHA-256 digest where the tool can be run, which keeps failure messages short. Otherwise
// the file's whole content serves, which compares just as strictly.
std::string fingerprint(const std::string& path) {
#ifndef _WIN32
    if (FILE* pipe = ::popen(("sha256sum '" + path + "'").c_str(), "r")) {
        // Room for 64 hex digits and the terminator, matching the width in the scan format.
        char digest[65] = "";
        const bool got = std::fscanf(pipe, "%64s", digest) == 1;
        ::pclose(pipe);
        if (got) return digest;
    }
#endif
    return testsupport::fileBytes(path);
}

FolderRows oracleOf(const std::string& name, const char* folder) {
    // Binary mode keeps the bytes of the names as they are on all platforms.
    std::ifstream in(explorerFixture(name + ".ntfsls", folder), std::ios::binary);
    FolderRows rows;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string folder, record, kind, size, entry;
        std::getline(fields, folder, '\t');
        std::getline(fields, record, '\t');
        std::getline(fields, kind, '\t');
        std::getline(fields, size, '\t');
        // The name comes last and is read to the end of the line, so a tab inside it would
        // survive.
        std::getline(fields, entry);
        char sizeText[256] = "";
        // The listing holds plain byte counts; they are formatted here because the nodes carry the
        // size as text.
        ntfs::ntfs_format_size(std::stod(size), sizeText);
        rows[std::stoull(folder)].emplace_back(std::stoull(record), std::stoll(kind), entry, sizeText);
    }
    for (auto& [folder, entries] : rows) std::sort(entries.begin(), entries.end());
    return rows;
}

std::map<std::uint64_t, std::vector<std::pair<std::uint64_t, std::string>>> sleuthOf(const std::string& name,
                                                                                     const char* folder) {
    std::ifstream in(explorerFixture(name + ".fls", folder), std::ios::binary);
    std::map<std::uint64_t, std::vector<std::pair<std::uint64_t, std::string>>> rows;
    for (std::string line; std::getline(in, line);) {
        // For a line of 5, tab, 64, tab, name, the tabs are at 1 and 4: the record is the two
        // characters from 2, and the name starts at 5.
        const auto first = line.find('\t'), second = line.find('\t', first + 1);
        rows[std::stoull(line.substr(0, first))].emplace_back(std::stoull(line.substr(first + 1, second - first - 1)),
                                                              line.substr(second + 1));
    }
    for (auto& [folder, entries] : rows) std::sort(entries.begin(), entries.end());
    return rows;
}

// Compares paths exactly, so /Case/Alpha and /Case/alpha give different records. A path not listed
// fails the test and gives 0.
std::uint64_t recordOf(const std::string& name, const std::string& path) {
    std::ifstream in(explorerFixture(name + ".records"));
    for (std::string line; std::getline(in, line);) {
        const auto tab = line.find('\t');
        if (line.substr(0, tab) == path) return std::stoull(line.substr(tab + 1));
    }
    ADD_FAILURE() << path << " is not in " << name << ".records";
    return 0;
}

std::vector<Row> rowsOf(const NtfsExplorerNode* folder) {
    std::vector<Row> rows;
    for (const NtfsExplorerNode* e = folder->firstChild; e != nullptr; e = e->next)
        rows.emplace_back(e->mftRecord, e->kind, e->name, e->sizeText);
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Returns null when the item leads to no entry. The placeholder is present only until the first
// visit, so a second click finds the folder without reading it again, and its nodes stay where
// they are.
const NtfsExplorerNode* click(NtfsExplorer& engine, explorertest::FakeTree& tree, explorer::Item item) {
    if (engine.BuildItemPath(tree, item) != 2 || engine.FindFolderEntry() != 1) return nullptr;
    const explorer::Item first = tree.GetChildItem(item);
    if (first != 0 && tree.GetItemText(first) == explorer::kPlaceholderText) {
        // Removed before expanding, so that only real sub-folders remain below the item.
        tree.DeleteItem(first);
        EXPECT_EQ(engine.ExpandFolder(0, 0, tree, item), 1);
    }
    return engine.GetFoundEntry();
}

FolderRows clickEverything(NtfsExplorer& engine, explorertest::FakeTree& tree) {
    FolderRows model;
    const NtfsExplorerNode* root = engine.GetTopEntry()->firstChild;
    // The root was read when the volume was opened and needs no click; 5 is its fixed record
    // number in NTFS.
    model[5] = rowsOf(root);
    std::deque<explorer::Item> todo(tree.at(tree.GetRootItem()).children.begin(),
                                    tree.at(tree.GetRootItem()).children.end());
    while (!todo.empty()) {
        const explorer::Item item = todo.front();
        todo.pop_front();
        const NtfsExplorerNode* folder = click(engine, tree, item);
        if (folder == nullptr) {
            ADD_FAILURE() << "no entry for " << tree.GetItemText(item);
            continue;
        }
        EXPECT_EQ(explorer::IdOf(folder), tree.GetItemData(item));
        model[folder->mftRecord] = rowsOf(folder);
        // Queued after the click, because the sub-folders' items do not exist until then.
        for (explorer::Item child : tree.at(item).children) todo.push_back(child);
    }
    return model;
}

// Clicks level by level, since a folder's items appear only once its parent was clicked. Gives 0
// at the first name that is missing or leads to no entry; on success the engine's found entry is
// the last folder named.
explorer::Item clickPath(NtfsExplorer& engine, explorertest::FakeTree& tree, const std::vector<std::string>& names) {
    explorer::Item item = tree.GetRootItem();
    for (const std::string& name : names) {
        item = tree.childNamed(item, name);
        if (item == 0 || click(engine, tree, item) == nullptr) return 0;
    }
    return item;
}

}  // namespace ntfsexplorertest
