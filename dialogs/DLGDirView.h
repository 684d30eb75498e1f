// The partition explorer ("View The Partition"): the folders and files of one
// found partition, read straight from its disk at its byte offset, one folder
// per click, so that the user can see it is the right one before it is
// written back. FAT partitions are read by the recovery engine into the
// explorer's own FAT tree, NTFS ones into the window's own NTFS explorer;
// neither touches the main window's scan results, and nothing is written.
#pragma once

#include <cstdint>
#include <string>

#include "afx/Afx.h"
#include "controls/SkinListCtrl.h"
#include "controls/XPButton.h"
#include "controls/xySplitterWnd.h"
#include "engine/recovery/NtfsExplorer.h"

class CDLGDirView : public CDialog {
public:
    explicit CDLGDirView(CWnd* parent = nullptr);
    ~CDLGDirView() override;
    // The partition to explore; called before DoModal.
    void SetPartition(int disk, std::uint64_t offset, CString fileSystem, CString label);
    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnCancel() override;
    void OnSelchangedDirTree(NMHDR*, LRESULT* result) { *result = 0; }
    void OnItemexpandedDirTree(NMHDR*, LRESULT* result) { *result = 0; }
    void OnButtonClose();
    void OnPaint();
    void OnClickDirTree(NMHDR* header, LRESULT* result);
    void OnClose();
    void OnDblclkDirTree(NMHDR*, LRESULT*) {}
    void OnDblclkFileList(NMHDR*, LRESULT* result) { *result = 0; }
    DECLARE_MESSAGE_MAP()

private:
    enum class Reader { None, Fat32, Fat16, Ntfs };
    Reader ReaderOfFileSystem() const;
    void SetUpFileList(int clientWidth);
    void SetUpTree();
    void PlaceControls(const CRect& client);
    void ReadRootFolder();
    // The clicked folder, read once (its placeholder replaced by what it
    // holds); false when its path leads to no folder of the model.
    bool ReadFolderOnce(HTREEITEM item, bool checked);
    void FillFileListOf(HTREEITEM item);
    void RunClosingSequence();

    CFont m_font;
    int m_nDisk = 0;
    std::uint64_t m_nOffset = 0;
    // Any length: the root item is named by it.
    std::string m_strLabel;
    CString m_strFileSystem;
    CxSplitterWnd m_splitter;
    CXPButton m_btnClose;
    CSkinListCtrl m_listFiles;
    CTreeCtrl m_treeFolders;
    CImageList m_imagesList;
    CImageList m_imagesTree;
    NtfsExplorer m_ntfsExplorer;
    bool m_bClosed = false;
};
