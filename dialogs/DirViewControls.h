// The partition explorer's two controls as the folder readers see them: the
// tree's items carry their folder node's id in their data, the list's rows
// are plain report rows with the file image.
#pragma once

#include "afx/Afx.h"
#include "engine/recovery/ExplorerViews.h"

// Adapts a tree control to the folder tree interface. It holds only a reference, so the control
// must outlive the view. Item ids are the tree's own handles in another type, so an id is valid
// only while its item exists.
class CTreeCtrlFolderView final : public explorer::FolderTreeView {
public:
    explicit CTreeCtrlFolderView(CTreeCtrl& tree) : m_tree(tree) {}
    bool DeleteAllItems() override { return m_tree.DeleteAllItems() != FALSE; }
    explorer::Item InsertItem(std::string_view text, explorer::Images images, explorer::Item parent,
                              explorer::NodeId node) override;
    bool DeleteItem(explorer::Item item) override { return m_tree.DeleteItem(Handle(item)) != FALSE; }
    explorer::Item GetRootItem() const override { return Id(m_tree.GetRootItem()); }
    // When there is no child the control returns a null handle, which becomes item 0; the sibling,
    // parent and root lookups report "none" the same way.
    explorer::Item GetChildItem(explorer::Item item) const override { return Id(m_tree.GetChildItem(Handle(item))); }
    explorer::Item GetNextSiblingItem(explorer::Item item) const override {
        return Id(m_tree.GetNextSiblingItem(Handle(item)));
    }
    explorer::Item GetParentItem(explorer::Item item) const override { return Id(m_tree.GetParentItem(Handle(item))); }
    std::string GetItemText(explorer::Item item) const override;
    explorer::NodeId GetItemData(explorer::Item item) const override { return m_tree.GetItemData(Handle(item)); }
    bool Expand(explorer::Item item) override { return m_tree.Expand(Handle(item), TVE_EXPAND) != FALSE; }
    void SetCheck(explorer::Item item, bool checked) override { m_tree.SetCheck(Handle(item), checked); }
    void Invalidate() override { m_tree.Invalidate(); }

    // The two casts are exact inverses, and a null handle maps to 0, the value InsertItem takes as
    // "no parent".
    static HTREEITEM Handle(explorer::Item item) { return reinterpret_cast<HTREEITEM>(item); }
    static explorer::Item Id(HTREEITEM item) { return reinterpret_cast<explorer::Item>(item); }

private:
    CTreeCtrl& m_tree;
};

// Adapts a report list to the file list interface, again by a reference that must not outlive the
// control.
class CListCtrlFileView final : public explorer::FileListView {
public:
    explicit CListCtrlFileView(CListCtrl& list) : m_list(list) {}
    int GetItemCount() const override { return m_list.GetItemCount(); }
    bool DeleteAllItems() override { return m_list.DeleteAllItems() != FALSE; }
    int InsertItem(int row, std::string_view text, int image) override {
        // The temporary string supplies the terminating null and lives until the call returns.
        return m_list.InsertItem(row, std::string(text).c_str(), image);
    }
    bool SetItemText(int row, int column, std::string_view text) override {
        return m_list.SetItemText(row, column, std::string(text).c_str()) != FALSE;
    }

private:
    CListCtrl& m_list;
};
