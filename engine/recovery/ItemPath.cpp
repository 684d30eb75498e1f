#include "engine/recovery/ItemPath.h"

namespace {

std::string_view Cut(std::string_view text) { return text.substr(0, kPathComponentChars); }

}  // namespace

void ItemPath::prepend(std::string_view text) { components_.insert(components_.begin(), std::string(Cut(text))); }

void ItemPath::append(std::string_view text) { components_.emplace_back(Cut(text)); }

int BuildItemPathFrom(const TreeItemSource& tree, TreeItemSource::Item item, ItemPath& path) {
    path.clear();
    if (item == 0) return 99;
    const TreeItemSource::Item root = tree.rootItem();
    TreeItemSource::Item current = item;
    // A handle that never reaches the root (a detached item) ends at a null parent.
    while (current != 0 && current != root) {
        path.prepend(tree.itemText(current));
        current = tree.parentItem(current);
    }
    if (current == root) path.prepend(tree.itemText(root));
    return 2;
}
