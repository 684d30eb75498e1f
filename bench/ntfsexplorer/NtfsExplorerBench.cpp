// Lists one folder of an NTFS volume in an image file as the partition
// explorer does on a click: the root folder read, the folder's item found by
// its path, the folder read and its files put into a list, then everything
// freed. Prints the files listed:
//   bench_ntfs_explorer IMAGE FOLDER
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/recovery/NtfsExplorer.h"
#include "platform/DiskImages.h"
#include "tests/support/ExplorerViewFakes.h"

namespace {

// The list control's cost without its drawing: every cell's text kept, packed
// one after another as a list control keeps its items' texts.
class ListSink : public explorer::FileListView {
public:
    int GetItemCount() const override { return rows_; }
    bool DeleteAllItems() override {
        rows_ = 0;
        texts_.clear();
        return true;
    }
    int InsertItem(int, std::string_view text, int) override {
        keep(0, text);
        return rows_++;
    }
    bool SetItemText(int, int column, std::string_view text) override {
        keep(column, text);
        return true;
    }

private:
    void keep(int column, std::string_view text) {
        constexpr std::size_t kChunkBytes = 1 << 20;
        if (texts_.empty() || texts_.back().size() + text.size() + 1 > kChunkBytes) {
            texts_.emplace_back();
            texts_.back().reserve(kChunkBytes);
        }
        texts_.back().push_back(static_cast<char>(column));
        texts_.back().append(text);
    }

    int rows_ = 0;
    std::vector<std::string> texts_;  // in chunks, so that growing never copies
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s IMAGE FOLDER\n", argv[0]);
        return 2;
    }
    platform::UseDiskImages(argv[1]);
    NtfsExplorer engine;
    explorertest::FakeTree tree;
    ListSink list;
    if (engine.OpenRootFolder(0, 0, "Benchmark") != 1) return 1;
    engine.FillFolderTree(tree);
    const explorer::Item item = tree.childNamed(tree.GetRootItem(), argv[2]);
    if (item == 0 || engine.BuildItemPath(tree, item) != 2 || engine.FindFolderEntry() != 1) return 1;
    tree.DeleteItem(tree.GetChildItem(item));
    if (engine.ExpandFolder(0, 0, tree, item) != 1) return 1;
    engine.FillFileList(list);
    std::printf("%d files\n", list.GetItemCount());
    engine.FreeFolderTree();
    return 0;
}
