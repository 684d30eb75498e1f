// Helpers of the partition explorer's NTFS suite: the fixture volumes opened
// as disk 0, what ntfsls said about their folders, and a walk that clicks
// every folder of the explorer's tree as the window would.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "engine/recovery/NtfsExplorer.h"
#include "tests/support/ExplorerViewFakes.h"

namespace ntfsexplorertest {

// The explorer's volumes are in $VELMARIS_TEST_DATA/ntfs-explorer; those of
// large clusters in ntfs-clusters.
inline constexpr const char* kExplorerVolumes = "ntfs-explorer";
inline constexpr const char* kClusterVolumes = "ntfs-clusters";
std::string explorerFixture(const std::string& name, const char* folder = kExplorerVolumes);

// Makes `image` disk 0 with `sectorBytes`-byte sectors.
void useImage(const std::string& image, std::uint32_t sectorBytes = 512);

// A copy of `image` in a fresh temporary folder (removed by the caller).
std::string copyToTemp(const std::string& image);

// sha256sum's digest natively; under Wine, which cannot run it, the bytes.
std::string fingerprint(const std::string& path);

// One entry of a folder: record, kind, name, size text.
using Row = std::tuple<std::uint64_t, std::int64_t, std::string, std::string>;
// Folder record -> its entries, sorted.
using FolderRows = std::map<std::uint64_t, std::vector<Row>>;

FolderRows oracleOf(const std::string& name, const char* folder = kExplorerVolumes);  // NAME.ntfsls
// NAME.fls: folder record -> its (record, name) pairs, sorted.
std::map<std::uint64_t, std::vector<std::pair<std::uint64_t, std::string>>> sleuthOf(
    const std::string& name, const char* folder = kExplorerVolumes);
std::uint64_t recordOf(const std::string& name, const std::string& path);  // NAME.records

// The entries below `folder`, sorted.
std::vector<Row> rowsOf(const NtfsExplorerNode* folder);

// Clicks `item` as the window does: path, lookup, and a read when the first
// child is the placeholder. The found entry, or null.
const NtfsExplorerNode* click(NtfsExplorer& engine, explorertest::FakeTree& tree, explorer::Item item);

// Clicks every folder item, breadth first, from the root item down; the model
// of every folder that was read, by record.
FolderRows clickEverything(NtfsExplorer& engine, explorertest::FakeTree& tree);

// The child item of `item` with `text`, reached by clicking each name in turn.
explorer::Item clickPath(NtfsExplorer& engine, explorertest::FakeTree& tree, const std::vector<std::string>& names);

}  // namespace ntfsexplorertest
