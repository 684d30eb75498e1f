// The image lists of the folder tree and the file list.
#include <initializer_list>

#include "app/KorvaneDlg.h"
#include "dialogs/SmallIconList.h"
#include "res/Resource.h"

namespace {

constexpr int kStateImageWidth = 13;
constexpr COLORREF kStateMaskColour = 0xFFFFFF;

}  // namespace

void CKorvaneDlg::SetUpImageLists() {
    // The list's cell images: a deleted file, then a file still in place.
    MakeSmallIconList(m_imgFileList, {IDI_FILE_DELETED, IDI_FILE});
    // The tree's: drive, closed folder, deleted closed folder, unknown folder,
    // open folder, deleted open folder, deleted file.
    MakeSmallIconList(m_imgTree, {IDI_TREE_DRIVE, IDI_TREE_FOLDER, IDI_TREE_FOLDER_DELETED, IDI_TREE_FOLDER_UNKNOWN,
                                  IDI_TREE_FOLDER_OPEN, IDI_TREE_FOLDER_OPEN_DELETED, IDI_FILE_DELETED});
    m_imgTreeState.m_hImageList = ::ImageList_LoadImageA(AfxGetResourceHandle(), MAKEINTRESOURCEA(IDB_CHECK_STATES),
                                                         kStateImageWidth, 1, kStateMaskColour, IMAGE_BITMAP, 0);
    m_listFiles.SetImageList(&m_imgFileList, LVSIL_NORMAL);
    m_treeFolders.SetImageList(m_imgTree.GetSafeHandle(), TVSIL_NORMAL);
    m_treeFolders.SetImageList(m_imgTreeState.GetSafeHandle(), TVSIL_STATE);
}
