// The image lists of the folder tree and the file list.
#include <initializer_list>

#include "app/KorvaneDlg.h"
#include "res/Resource.h"

namespace {

constexpr int kIconSize = 16;
constexpr int kStateImageWidth = 13;
constexpr COLORREF kStateMaskColour = 0xFFFFFF;

void AddIcons(CImageList& list, std::initializer_list<int> ids) {
    list.Create(kIconSize, kIconSize, ILC_COLOR8 | ILC_MASK, 4, 0);
    for (int id : ids) {
        const HICON icon = static_cast<HICON>(
            ::LoadImageA(AfxGetResourceHandle(), MAKEINTRESOURCEA(id), IMAGE_ICON, kIconSize, kIconSize, 0));
        list.Add(icon);
        if (icon) ::DestroyIcon(icon);
    }
}

}  // namespace

void CKorvaneDlg::SetUpImageLists() {
    // The list's cell images: a deleted file, then a file still in place.
    AddIcons(m_imgFileList, {IDI_FILE_DELETED, IDI_FILE});
    // The tree's: drive, closed folder, deleted closed folder, unknown folder,
    // open folder, deleted open folder, deleted file.
    AddIcons(m_imgTree, {IDI_TREE_DRIVE, IDI_TREE_FOLDER, IDI_TREE_FOLDER_DELETED, IDI_TREE_FOLDER_UNKNOWN,
                         IDI_TREE_FOLDER_OPEN, IDI_TREE_FOLDER_OPEN_DELETED, IDI_FILE_DELETED});
    m_imgTreeState.m_hImageList = ::ImageList_LoadImageA(AfxGetResourceHandle(), MAKEINTRESOURCEA(IDB_CHECK_STATES),
                                                         kStateImageWidth, 1, kStateMaskColour, IMAGE_BITMAP, 0);
    m_listFiles.SetImageList(&m_imgFileList, LVSIL_NORMAL);
    m_treeFolders.SetImageList(m_imgTree.GetSafeHandle(), TVSIL_NORMAL);
    m_treeFolders.SetImageList(m_imgTreeState.GetSafeHandle(), TVSIL_STATE);
}
