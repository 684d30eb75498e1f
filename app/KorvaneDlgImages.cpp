// The image lists of the folder tree, the file list and the menu.
#include <initializer_list>

#include "app/KorvaneDlg.h"
#include "controls/MenuXP.h"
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

void CKorvaneDlg::SetUpMenuImages() {
    m_imgMenu.Create(16, 16, ILC_COLOR32 | ILC_MASK, 4, 0);
    for (int id : {234, 227, 229, 232, 233, 238, IDI_APP, 240}) {
        HICON icon = ::LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(id));
        if (!icon) icon = m_hIcon;  // keeps the image indexes of the menu in place
        m_imgMenu.Add(icon);
    }
    CMenuXP::SetMenuItemImage(ID_MENU_HELP, m_imgMenu.GetSafeHandle(), 1);
    CMenuXP::SetMenuItemImage(ID_MENU_ABOUT, m_imgMenu.GetSafeHandle(), 2);
    CMenuXP::SetMenuItemImage(ID_MENU_EXIT, m_imgMenu.GetSafeHandle(), 3);
    CMenuXP::SetMenuItemImage(ID_MENU_DOWNLOAD, m_imgMenu.GetSafeHandle(), 5);
    CMenuXP::SetMenuItemImage(ID_MENU_PRODUCT_PAGE, m_imgMenu.GetSafeHandle(), 6);
}
